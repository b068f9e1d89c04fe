/*
 * Signs in to Dropbox with an authorization code, and lists, downloads, uploads and creates
 * entries over its HTTP API. Calls to the drive first get a bearer token from m_session, which
 * holds the credentials and the grant that renews them. Calls that exchange only JSON go through
 * authedPost() to the API host; file bodies and thumbnails go to the content host with their
 * arguments in a header. Most failures come back as CloudResult errors, while a missing link or
 * thumbnail is an empty value. During uploads and downloads the progress callback can end the work
 * by returning an error.
 */
#include "cloud/dropbox_provider.h"

#include <algorithm>
#include <filesystem>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "cloud/cloud_download.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_network_access.h"
#include "cloud/dropbox_entries.h"
#include "cloud/http_file_transfer.h"
#include "utils/json_read.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcDropbox, "vantrel.cloud.dropbox")

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

QByteArray bearer(const std::string& token) {
    return "Bearer " + QByteArray::fromStdString(token);
}

std::string statusText(int status) {
    return std::to_string(status);
}

} // namespace

// One answer of a content call: its status (nothing when none came), body, and the body as text for
// messages, or the network failure.
DropboxProvider::DropboxProvider(TokenProviderContext context, std::string accountId,
                                 std::optional<OAuthTokenCredentials> credentials)
    : m_context(std::move(context)),
      m_session(m_context, sessionProfile(), std::move(accountId), std::move(credentials)) {}

DropboxProvider::~DropboxProvider() = default;

// The provider is built without credentials and then filled by restore(), so the caller gets an
// object even when nothing could be restored; isSignedIn() tells the difference.
QCoro::Task<std::unique_ptr<DropboxProvider>> DropboxProvider::fromAccount(TokenProviderContext context,
                                                                           CloudAccount account) {
    auto provider = std::make_unique<DropboxProvider>(std::move(context), std::move(account.id), std::nullopt);
    // A keyring that cannot be read now is met again, and reported, by the first silent sign-in.
    static_cast<void>(co_await provider->m_session.restore());
    co_return provider;
}

bool DropboxProvider::isSignedIn() const {
    return m_session.isSignedIn();
}

std::optional<std::string> DropboxProvider::signedInEmail() const {
    return m_session.accountEmail();
}

std::string DropboxProvider::tokenUrl() const {
    return m_context.config.dropboxApiHost + "/oauth2/token";
}

// The constructor calls this while it initializes m_session, so m_context has to be declared
// before m_session, or the configuration would be read before it exists.
TokenSessionProfile DropboxProvider::sessionProfile() const {
    const std::string appKey = m_context.config.dropboxAppKey;
    const std::string appSecret = m_context.config.dropboxAppSecret;
    // The key and secret are captured by copy, because the session keeps this function and calls
    // it long after these locals are gone.
    TokenRefreshGrant grant{tokenUrl(),
                            [appKey, appSecret](const std::string& refreshToken) {
                                OAuthForm form{{"grant_type", "refresh_token"},
                                               {"refresh_token", refreshToken},
                                               {"client_id", appKey}};
                                CloudOAuthHelper::addClientSecret(form, appSecret);
                                return form;
                            },
                            "Dropbox refresh token missing; please reauthorize"};
    return TokenSessionProfile{"Dropbox", lcDropbox, std::move(grant)};
}

// Has three outcomes: an error, false when the exchange ended without an answer and without an
// error, and true once the credentials are held and stored.
OwnedTask<CloudResult<bool>> DropboxProvider::signIn() {
    const CloudOAuthConfig& config = m_context.config;
    if (!config.hasDropbox()) {
        co_return cloudError(CloudFailure::dropboxNotConfigured,
                             "no Dropbox app key is set (CloudOAuthConfig.dropboxAppKey)");
    }
    // The page address carries only the challenge made from the verifier. The verifier itself goes
    // out with the code exchange, which ties that exchange to this sign-in.
    const std::string verifier = CloudOAuthHelper::randomString(64);
    const std::string state = CloudOAuthHelper::randomString(24);
    const std::string redirectUri(CloudOAuthConfig::kRedirectUri);
    // The state is given twice, in the address and in the grant, so that the redirect can be
    // matched to this request. The function below captures by reference, which holds because these
    // locals live in the coroutine until the exchange has been awaited.
    AuthorizationCodeGrant grant{
        config.dropboxWebSite + "/oauth2/authorize?" +
            CloudOAuthHelper::formEncode({{"client_id", config.dropboxAppKey},
                                          {"response_type", "code"},
                                          {"token_access_type", "offline"},
                                          {"code_challenge", CloudOAuthHelper::codeChallenge(verifier)},
                                          {"code_challenge_method", "S256"},
                                          {"redirect_uri", redirectUri},
                                          {"state", state}}),
        state, tokenUrl(), [&](const std::string& code) {
            OAuthForm form{{"code", code},
                           {"grant_type", "authorization_code"},
                           {"client_id", config.dropboxAppKey},
                           {"code_verifier", verifier},
                           {"redirect_uri", redirectUri}};
            CloudOAuthHelper::addClientSecret(form, config.dropboxAppSecret);
            return form;
        }};
    CloudResult<std::optional<Json>> answer =
        co_await exchangeAuthorizationCode(m_context.oauth, std::move(grant), "Dropbox");
    if (!answer) {
        co_return answer.error();
    }
    if (!answer.value()) {
        co_return false;
    }
    CloudResult<OAuthTokenCredentials> credentials = m_session.grantedCredentials(*answer.value());
    if (!credentials) {
        co_return credentials.error();
    }
    credentials.value().accountId = textIfString(*answer.value(), "account_id");
    // The order matters: the e-mail request needs a token, so the credentials are held first, and
    // they are stored last so that the e-mail is already in the session by then.
    m_session.hold(credentials.take());
    co_await fetchAccountEmail();
    CloudResult<> stored = co_await m_session.storeHeld();
    if (!stored) {
        co_return stored.error();
    }
    qCInfo(lcDropbox, "signed in");
    co_return true;
}

// Needs credentials already held by the session. A failure is only logged, so a sign-in goes
// through without an e-mail address.
OwnedTask<> DropboxProvider::fetchAccountEmail() {
    CloudResult<Json> account = co_await authedPost("/2/users/get_current_account", Json::object());
    if (!account) {
        qCInfo(lcDropbox, "account e-mail not read: %s", account.message().c_str());
        co_return;
    }
    if (std::optional<std::string> email = textIfString(account.value(), "email")) {
        m_session.holdAccountEmail(std::move(*email));
    }
}

OwnedTask<CloudResult<bool>> DropboxProvider::signInSilently() {
    co_return co_await m_session.resume();
}

// Only the local session is cleared; no request to revoke the token is made here.
OwnedTask<> DropboxProvider::signOut() {
    m_session.clear();
    co_return;
}

OwnedTask<CloudResult<>> DropboxProvider::refreshTokenIfNeeded() {
    co_return co_await m_session.refreshIfExpired();
}

// On success the result is a JSON object, so callers can look up keys without checking the type
// first. The path and arguments are taken by value because they are used after the wait for a
// token.
OwnedTask<CloudResult<Json>> DropboxProvider::authedPost(std::string path, Json arguments) {
    CloudResult<std::string> token = co_await m_session.freshAccessToken();
    if (!token) {
        co_return token.error();
    }
    QNetworkRequest request(QUrl(QString::fromStdString(m_context.config.dropboxApiHost + path)));
    cloud_http::setCredential(request, bearer(token.value()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    cloud_http::ReplyOwner owner(
        m_context.network.post(request, QByteArray::fromStdString(compactJsonText(arguments))));
    QPointer<QNetworkReply> reply = owner.reply;
    // The body is read to its end before the status is looked at, since a refusal's text is needed
    // for the message.
    const QByteArray body = co_await cloud_http::readWhole(reply);
    const std::optional<int> status = cloud_http::status(*reply);
    // No status means that no HTTP answer came at all; this error keeps the kind of the network
    // failure, unlike the refusal below, which has only a text.
    if (!status) {
        CloudError failure = cloud_http::networkError(*reply);
        qCWarning(lcDropbox, "%s failed: %s", path.c_str(), failure.message.c_str());
        co_return failure;
    }
    if (!cloud_http::isSuccess(*status)) {
        const std::string message =
            "Dropbox API failed (" + statusText(*status) + "): " + cloud_http::bodyText(*reply, body);
        qCWarning(lcDropbox, "%s: %s", path.c_str(), message.c_str());
        co_return cloudError(message);
    }
    // An empty body on success counts as an object without keys, not as unreadable JSON.
    if (body.isEmpty()) {
        co_return Json::object();
    }
    std::optional<Json> answer = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!answer || !answer->is_object()) {
        qCWarning(lcDropbox, "%s answered something that is not a JSON object", path.c_str());
        co_return cloudError("Dropbox API answer of " + path + " is not a JSON object");
    }
    co_return std::move(*answer);
}

// The body is left free for file bytes, so the arguments travel in a header. They have to go
// through encodeApiArg(), because a file name may hold characters that a header cannot carry.
QNetworkRequest DropboxProvider::contentRequest(const std::string& path, const std::string& token,
                                                const Json& arguments) const {
    QNetworkRequest request(QUrl(QString::fromStdString(m_context.config.dropboxContentHost + path)));
    cloud_http::setCredential(request, bearer(token));
    request.setRawHeader("Dropbox-API-Arg", QByteArray::fromStdString(dropbox_entries::encodeApiArg(arguments)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    return request;
}

// The arguments are taken by reference, so the caller has to keep them alive until the request is
// built; the callers here do so by awaiting the call directly. The result is an Answer even on
// failure: no status stands for a network failure, and ok() has to be checked besides.
OwnedTask<DropboxProvider::Answer> DropboxProvider::contentPost(std::string path, std::string token,
                                                                const Json& arguments, QByteArray body) {
    cloud_http::ReplyOwner owner(m_context.network.post(contentRequest(path, token, arguments), body));
    Answer answer = co_await cloud_http::readAnswer(owner.reply);
    if (!answer.status) {
        qCWarning(lcDropbox, "%s failed: %s", path.c_str(), answer.networkFailure.c_str());
    } else if (!answer.ok()) {
        qCWarning(lcDropbox, "%s answered %d", path.c_str(), *answer.status);
    }
    co_return answer;
}

// Sends `length` bytes of the open file, so the caller sets the read position first. File and
// arguments are references and have to outlive the call. Callers check three things in turn: an
// error result, an answer without a status (a network failure), and an answer that is not ok().
OwnedTask<CloudResult<DropboxProvider::Answer>> DropboxProvider::contentUpload(std::string path, std::string token,
                                                                               const Json& arguments, QFile& file,
                                                                               std::int64_t length,
                                                                               CloudProgress onProgress) {
    CloudResult<HttpUploadAnswer> sent =
        co_await uploadFileBody(contentRequest(path, token, arguments), "POST", file, std::move(onProgress),
                                cloudSilenceLimit(m_context.network), length);
    // A transfer that ended with an error of its own, such as a stop, is passed on unchanged and
    // logged as information, not as a warning.
    if (!sent) {
        qCInfo(lcDropbox, "%s ended: %s", path.c_str(), sent.message().c_str());
        co_return sent.error();
    }
    Answer answer;
    answer.status = sent.value().status;
    answer.body = std::move(sent.value().body);
    // The failure's kind is copied with its text, so that uploadFile() and uploadSession() can
    // return an error of the same kind.
    if (!answer.status) {
        answer.networkFailure = sent.value().networkFailure;
        answer.networkFailureKind = sent.value().networkFailureKind;
        qCWarning(lcDropbox, "%s failed: %s", path.c_str(), answer.networkFailure.c_str());
    } else {
        answer.bodyText = cloud_http::bodyText(sent.value().contentType, answer.body);
        if (!answer.ok()) {
            qCWarning(lcDropbox, "%s answered %d", path.c_str(), *answer.status);
        }
    }
    co_return answer;
}

// Collects the pages into one list and sorts it at the end, because the order has to hold across
// pages. An error on a later page drops what was read before it, so a caller does not take part of
// a folder for the whole.
OwnedTask<CloudResult<std::vector<CloudDriveItem>>> DropboxProvider::listFolder(std::optional<std::string> folderId) {
    const std::string path = dropbox_entries::listingPath(folderId);
    const Json arguments{
        {"path", path}, {"recursive", false}, {"include_media_info", false}, {"include_deleted", false}};
    CloudResult<Json> page = co_await authedPost("/2/files/list_folder", arguments);
    std::vector<CloudDriveItem> items;
    // A large folder comes in pages; each names the cursor of the next while more follow.
    for (int pages = 1;; ++pages) {
        if (!page) {
            co_return page.error();
        }
        if (const Json* entries = listOrNull(page.value(), "entries")) {
            for (const Json& entry : *entries) {
                if (std::optional<CloudDriveItem> item = dropbox_entries::listEntry(entry, path)) {
                    items.push_back(std::move(*item));
                }
            }
        }
        const std::optional<std::string> cursor = textIfString(page.value(), "cursor");
        // Going on takes both has_more and a cursor that is not empty; without the cursor there is
        // nothing to ask the next page with.
        if (!isTrue(page.value(), "has_more") || !cursor || cursor->empty()) {
            break;
        }
        // Keeps a listing that never ends from looping forever. The pages read so far are still
        // returned, and only the log tells that the list is incomplete. With a limit of 3, the
        // third page is read and no fourth is asked for.
        if (pages >= kMaxListingPages) {
            qCWarning(lcDropbox, "a listing was cut after %d pages", pages);
            break;
        }
        const Json next{{"cursor", *cursor}};
        page = co_await authedPost("/2/files/list_folder/continue", next);
    }
    std::sort(items.begin(), items.end(), cloudItemLess);
    co_return items;
}

// Returns the path of the saved file, which can differ from `name` when the strategy picks another
// one for a file that exists.
OwnedTask<CloudResult<std::string>> DropboxProvider::downloadFile(CloudConflictStrategy strategy,
                                                                  std::string remoteId, std::string name,
                                                                  [[maybe_unused]] std::optional<std::string> mimeType,
                                                                  std::string saveDirectory,
                                                                  CloudProgress onProgress) {
    std::error_code error;
    std::filesystem::create_directories(saveDirectory, error);
    // The target is settled before a token is asked for, so a download that is to be skipped ends
    // without a request.
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    if (!target) {
        co_return cloudError("File already exists and conflict strategy is skip");
    }
    CloudResult<std::string> token = co_await m_session.freshHeldToken(onProgress);
    if (!token) {
        co_return token.error();
    }
    QNetworkRequest request(QUrl(QString::fromStdString(m_context.config.dropboxContentHost + "/2/files/download")));
    cloud_http::setCredential(request, bearer(token.value()));
    request.setRawHeader("Dropbox-API-Arg",
                         QByteArray::fromStdString(dropbox_entries::encodeApiArg(Json{{"path", remoteId}})));
    // A POST without a body: the file to fetch is named in the header alone.
    cloud_http::ReplyOwner owner(m_context.network.sendCustomRequest(request, "POST"));
    QPointer<QNetworkReply> reply = owner.reply;
    const cloud_http::StreamedDownload streamed = co_await cloud_http::streamToFile(reply, *target, onProgress);
    // The refusal is looked at before `failure`, so the message carries the server's status and
    // text. The text comes from refusedBody, where the stream put the body of the refusal.
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        const std::string message = "Dropbox download failed (" + statusText(*streamed.status) +
                                    "): " + cloud_http::bodyText(*reply, streamed.refusedBody);
        qCWarning(lcDropbox, "%s", message.c_str());
        co_return cloudError(message);
    }
    // Returned as it is, so that a stop or a network failure keeps its kind for the caller.
    if (streamed.failure) {
        qCWarning(lcDropbox, "download ended: %s", streamed.failure->message.c_str());
        co_return *streamed.failure;
    }
    co_return *target;
}

// Sends a file of up to kUploadChunkBytes in one request and hands a larger one to
// uploadSession(). The checks run from cheap to costly, so a missing local file is told without a
// token being fetched.
OwnedTask<CloudResult<CloudDriveItem>> DropboxProvider::uploadFile(CloudConflictStrategy strategy, std::string name,
                                                                   std::optional<std::string> folderId,
                                                                   std::string localPath,
                                                                   [[maybe_unused]] std::optional<std::string> mimeType,
                                                                   CloudProgress onProgress) {
    if (!QFileInfo(QString::fromStdString(localPath)).isFile()) {
        co_return cloudError("Local file not found: " + localPath);
    }
    const std::string target = dropbox_entries::targetPath(folderId, name);
    // The strategy becomes two settings. Overwrite gives mode "overwrite" without autorename;
    // rename gives "add" with autorename, so the service picks a free name; anything else gives
    // "add" alone, and a name taken by other content is then refused by the service and ends as a
    // failed upload.
    const Json commit{{"path", target},
                      {"mode", strategy == CloudConflictStrategy::overwrite ? "overwrite" : "add"},
                      {"autorename", strategy == CloudConflictStrategy::rename},
                      {"mute", false}};
    CloudResult<std::string> token = co_await m_session.freshHeldToken(onProgress);
    if (!token) {
        co_return token.error();
    }
    QFile file(QString::fromStdString(localPath));
    if (!file.open(QIODevice::ReadOnly)) {
        co_return cloudError("Local file not readable: " + localPath + " (" + file.errorString().toStdString() + ")");
    }
    const std::int64_t total = file.size();
    // A file of exactly kUploadChunkBytes, or an empty one, stays on the single request.
    // uploadSession() relies on this: its first piece is never also its last.
    if (total > kUploadChunkBytes) {
        co_return co_await uploadSession(file, commit, token.take(), std::move(onProgress));
    }
    // Reports the start and gives a stop asked for while the token was fetched its chance before
    // any bytes leave.
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(0, total)) {
            co_return *stop;
        }
    }
    // The transfer gets only the stop part of the callback; the byte counts are reported here,
    // before and after it.
    CloudResult<Answer> sent =
        co_await contentUpload("/2/files/upload", token.value(), commit, file, total, onProgress.stopOnly());
    if (!sent) {
        co_return sent.error();
    }
    const Answer& answer = sent.value();
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!answer.ok()) {
        co_return cloudError("Dropbox upload failed (" + statusText(*answer.status) + "): " + answer.bodyText);
    }
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(total, total)) {
            co_return *stop;
        }
    }
    // A success whose body cannot be parsed still counts as an upload, since the service accepted
    // the file; the item is then empty.
    co_return dropbox_entries::fileMetadata(
        parseJson(std::string_view(answer.body.constData(), static_cast<std::size_t>(answer.body.size())))
            .value_or(Json::object()));
}

// Expects a file larger than kUploadChunkBytes. The file is the caller's and stays open until this
// has been awaited, while `commit` goes out only with the last piece, which is when the file gets
// its name in the drive.
OwnedTask<CloudResult<CloudDriveItem>> DropboxProvider::uploadSession(QFile& file, Json commit, std::string token,
                                                                      CloudProgress onProgress) {
    const std::int64_t total = file.size();
    std::string sessionId;
    // One chunk at a time is read and sent; a failed session is abandoned, never resumed.
    for (std::int64_t offset = 0; offset < total;) {
        const std::int64_t end = std::min(offset + kUploadChunkBytes, total);
        Json arguments;
        std::string step;
        // With pieces of size C, a file of 2.5 C goes out as start (0 to C), append (C to 2 C) and
        // finish (2 C to 2.5 C); one of exactly 2 C needs only start and finish. The offset sent
        // is the number of bytes the service already has.
        if (offset == 0) {
            step = "start";
            arguments = Json{{"close", false}};
        } else if (end == total) {
            step = "finish";
            arguments = Json{{"cursor", {{"session_id", sessionId}, {"offset", offset}}}, {"commit", commit}};
        } else {
            step = "append";
            arguments = Json{{"cursor", {{"session_id", sessionId}, {"offset", offset}}}, {"close", false}};
        }
        // Only the append call has a version in its address; `step` stays without it for the
        // messages below.
        const std::string call = "/2/files/upload_session/" + (step == "append" ? std::string("append_v2") : step);
        // Each piece is read from where the session's cursor says it starts, not from wherever the last
        // piece's sending left the file.
        if (!file.seek(offset)) {
            co_return cloudError("Could not read the local file: " + file.errorString().toStdString());
        }
        // The length is end - offset, not the chunk size, because the last piece may be shorter.
        CloudResult<Answer> sent =
            co_await contentUpload(call, token, arguments, file, end - offset, onProgress.stopOnly());
        if (!sent) {
            co_return sent.error();
        }
        const Answer& answer = sent.value();
        if (!answer.status) {
            co_return cloudError(answer.networkFailureKind, answer.networkFailure);
        }
        if (offset == 0) {
            if (!answer.ok()) {
                co_return cloudError("Dropbox upload_session/start failed (" + statusText(*answer.status) + ")");
            }
            const std::optional<Json> started =
                parseJson(std::string_view(answer.body.constData(), static_cast<std::size_t>(answer.body.size())));
            sessionId = started ? textIfString(*started, "session_id").value_or("") : "";
            // The pieces after the first name the session by this id, so going on without one
            // would only send bytes that belong nowhere.
            if (sessionId.empty()) {
                qCWarning(lcDropbox, "upload session started without a session id");
                co_return cloudError("Dropbox upload_session/start answered without a session id");
            }
        } else if (!answer.ok()) {
            co_return cloudError("Dropbox upload_session/" + step + " failed (" + statusText(*answer.status) +
                                 "): " + answer.bodyText);
        }
        if (onProgress) {
            if (std::optional<CloudError> stop = onProgress(end, total)) {
                co_return *stop;
            }
        }
        if (end == total) {
            // Only the finish call answers with the file's metadata, so the item is read here and
            // not from earlier pieces.
            co_return dropbox_entries::fileMetadata(
                parseJson(std::string_view(answer.body.constData(), static_cast<std::size_t>(answer.body.size())))
                    .value_or(Json::object()));
        }
        offset = end;
    }
    // The loop returns at its last piece, so this is reached only when the file is empty and no
    // pass was made.
    co_return cloudError("Dropbox upload session ended unexpectedly");
}

// The cleaned name is kept apart from the path because createdFolder() falls back on it when the
// answer has no name. With autorename a taken name is no error: the service makes the folder under
// another one, and the item shows that name.
OwnedTask<CloudResult<CloudDriveItem>> DropboxProvider::createFolder(std::string name,
                                                                     std::optional<std::string> parentId) {
    const std::string cleanName = sanitizeCloudFileName(name);
    const std::string target = dropbox_entries::targetPath(parentId, cleanName);
    const Json arguments{{"path", target}, {"autorename", true}};
    CloudResult<Json> answer = co_await authedPost("/2/files/create_folder_v2", arguments);
    if (!answer) {
        co_return answer.error();
    }
    co_return dropbox_entries::createdFolder(answer.value(), target, cleanName);
}

// Asks for a temporary link, which is not stored here, so each call makes a new request.
OwnedTask<CloudResult<std::optional<std::string>>> DropboxProvider::resolveStreamUrl(CloudDriveItem item) {
    const std::string reference = dropbox_entries::itemReference(item);
    if (reference.empty()) {
        co_return std::optional<std::string>();
    }
    const Json arguments{{"path", reference}};
    CloudResult<Json> answer = co_await authedPost("/2/files/get_temporary_link", arguments);
    // A failed request also gives a success without a link, so callers see "no link" and not the
    // reason.
    if (!answer) {
        co_return std::optional<std::string>();
    }
    std::optional<std::string> link = textIfString(answer.value(), "link");
    co_return link && !link->empty() ? link : std::nullopt;
}

// Gives nothing for whatever goes wrong, so a caller can show a placeholder without handling
// errors.
OwnedTask<std::optional<QByteArray>> DropboxProvider::fetchThumbnailBytes(CloudDriveItem item) {
    const CloudItemKind kind = item.kind();
    const std::string reference = dropbox_entries::itemReference(item);
    // Items that cannot have a thumbnail are turned away before a token is fetched, which saves
    // requests in folders full of other files.
    if (item.isFolder || (kind != CloudItemKind::image && kind != CloudItemKind::video) || reference.empty()) {
        co_return std::nullopt;
    }
    CloudResult<std::string> token = co_await m_session.freshAccessToken();
    if (!token) {
        co_return std::nullopt;
    }
    const Json arguments{{"path", reference}, {"format", "jpeg"}, {"size", "w128h128"}, {"mode", "strict"}};
    const Answer answer = co_await contentPost("/2/files/get_thumbnail", token.value(), arguments, QByteArray());
    // An empty body with a good status counts as no thumbnail, so bytes that are returned are
    // never empty.
    if (!answer.ok() || answer.body.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answer.body;
}

} // namespace vantrel
