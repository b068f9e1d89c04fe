/*
 * Gives access to a OneDrive account through Microsoft Graph: sign-in, listing, stream links,
 * downloads and new folders, while uploads are turned down. m_session holds the tokens and the
 * account's e-mail. Calls to Graph go through graphRequest(), which obtains a fresh token and
 * builds the request, and mostly on through send(), which awaits the answer and logs failures. The
 * calling method then turns a missing status, a refusal or unreadable JSON into its own result.
 * Downloads stream to disk instead of using send().
 */
#include "cloud/onedrive_provider.h"

#include <algorithm>
#include <filesystem>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "cloud/cloud_download.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_listings.h"
#include "utils/json_read.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcOneDrive, "vantrel.cloud.onedrive")

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

// Paths built on this are appended to the configured Graph host as plain text, so that host is
// expected without a trailing slash.
constexpr std::string_view kGraphBase = "/v1.0";

// Valid JSON that is not an object, such as a list or a bare number, counts as nothing too, so
// callers can look up fields without checking the type again.
std::optional<Json> jsonObject(const QByteArray& body) {
    std::optional<Json> parsed = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    return parsed && parsed->is_object() ? parsed : std::nullopt;
}

// A missing time is not an error: the item is simply left without one.
std::optional<DateTime> modifiedTime(const Json& entry) {
    const std::optional<std::string> text = textIfString(entry, "lastModifiedDateTime");
    return text ? DateTime::parseIso8601(*text) : std::nullopt;
}

} // namespace

// One Graph answer: its status (nothing when none came), body, and the body as text for messages, or
// the network failure.
OneDriveProvider::OneDriveProvider(TokenProviderContext context, std::string accountId,
                                   std::optional<OAuthTokenCredentials> credentials)
    : m_context(std::move(context)),
      m_session(m_context, sessionProfile(), std::move(accountId), std::move(credentials)) {}

OneDriveProvider::~OneDriveProvider() = default;

QCoro::Task<std::unique_ptr<OneDriveProvider>> OneDriveProvider::fromAccount(TokenProviderContext context,
                                                                             CloudAccount account) {
    // The provider starts without credentials, and restore() is awaited before it is handed out,
    // so the caller's first isSignedIn() already reflects what was stored.
    auto provider = std::make_unique<OneDriveProvider>(std::move(context), std::move(account.id), std::nullopt);
    // A keyring that cannot be read now is met again, and reported, by the first silent sign-in.
    static_cast<void>(co_await provider->m_session.restore());
    co_return provider;
}

bool OneDriveProvider::isSignedIn() const {
    return m_session.isSignedIn();
}

std::optional<std::string> OneDriveProvider::signedInEmail() const {
    return m_session.accountEmail();
}

// The same address serves the code exchange in signIn() and the later refreshes set up in
// sessionProfile().
std::string OneDriveProvider::tokenUrl() const {
    return m_context.config.oneDriveIdentityHost + "/common/oauth2/v2.0/token";
}

// The constructor calls this while m_session is still being built, so it may use m_context, which
// must be initialised first, but not m_session.
TokenSessionProfile OneDriveProvider::sessionProfile() const {
    // The lambda below outlives this call, so it keeps its own copies of the id and secret instead
    // of references to locals.
    const std::string clientId = m_context.config.oneDriveClientId;
    const std::string clientSecret = m_context.config.oneDriveClientSecret;
    TokenRefreshGrant grant{tokenUrl(),
                            [clientId, clientSecret](const std::string& refreshToken) {
                                OAuthForm form{{"client_id", clientId},
                                               {"grant_type", "refresh_token"},
                                               {"refresh_token", refreshToken},
                                               {"scope", std::string(kScope)}};
                                CloudOAuthHelper::addClientSecret(form, clientSecret);
                                return form;
                            },
                            "OneDrive refresh token missing"};
    return TokenSessionProfile{"OneDrive", lcOneDrive, std::move(grant)};
}

// No id, an empty one and "root" all mean the top folder; an id such as A1 gives
// /v1.0/me/drive/items/A1/children. The same path lists a folder with GET and creates one in it
// with POST.
std::string OneDriveProvider::childrenPath(const std::optional<std::string>& folderId) const {
    if (!folderId || folderId->empty() || *folderId == "root") {
        return std::string(kGraphBase) + "/me/drive/root/children";
    }
    return std::string(kGraphBase) + "/me/drive/items/" + *folderId + "/children";
}

// The result has three outcomes: an error, false when the exchange ended with neither an error nor
// an answer, and true once the credentials are stored.
OwnedTask<CloudResult<bool>> OneDriveProvider::signIn() {
    const CloudOAuthConfig& config = m_context.config;
    if (!config.hasOneDrive()) {
        co_return cloudError(CloudFailure::oneDriveNotConfigured,
                             "no OneDrive client id is set (CloudOAuthConfig.oneDriveClientId)");
    }
    // Only a hash of the verifier goes into the sign-in address; the verifier itself is sent later
    // with the code, which proves that both requests come from the same client.
    const std::string verifier = CloudOAuthHelper::randomString(64);
    // The state travels in the sign-in address and is also given to the grant, so that the
    // redirect can be matched to this attempt.
    const std::string state = CloudOAuthHelper::randomString(24);
    const std::string redirectUri(CloudOAuthConfig::kRedirectUri);
    const std::string scope(kScope);
    AuthorizationCodeGrant grant{
        config.oneDriveIdentityHost + "/common/oauth2/v2.0/authorize?" +
            CloudOAuthHelper::formEncode({{"client_id", config.oneDriveClientId},
                                          {"response_type", "code"},
                                          {"redirect_uri", redirectUri},
                                          {"response_mode", "query"},
                                          {"scope", scope},
                                          {"code_challenge", CloudOAuthHelper::codeChallenge(verifier)},
                                          {"code_challenge_method", "S256"},
                                          {"state", state}}),
        state, tokenUrl(), [&](const std::string& code) {
            // The lambda refers to locals of this coroutine, which stay alive because the exchange
            // is awaited here; the grant must not be kept beyond that. The redirect address and
            // the verifier have to match the ones behind the sign-in address, or the server
            // rejects the code.
            OAuthForm form{{"client_id", config.oneDriveClientId},
                           {"grant_type", "authorization_code"},
                           {"code", code},
                           {"redirect_uri", redirectUri},
                           {"code_verifier", verifier},
                           {"scope", scope}};
            CloudOAuthHelper::addClientSecret(form, config.oneDriveClientSecret);
            return form;
        }};
    CloudResult<std::optional<Json>> answer =
        co_await exchangeAuthorizationCode(m_context.oauth, std::move(grant), "OneDrive");
    if (!answer) {
        co_return answer.error();
    }
    // The outer result carries failures, the inner optional says whether there was an answer at
    // all.
    if (!answer.value()) {
        co_return false;
    }
    CloudResult<OAuthTokenCredentials> credentials = m_session.grantedCredentials(*answer.value());
    if (!credentials) {
        co_return credentials.error();
    }
    // The order matters: fetchAccountEmail() needs the held token for its request, and storing
    // comes last so that the e-mail is already in the session by then.
    m_session.hold(credentials.take());
    co_await fetchAccountEmail();
    CloudResult<> stored = co_await m_session.storeHeld();
    if (!stored) {
        co_return stored.error();
    }
    qCInfo(lcOneDrive, "signed in");
    co_return true;
}

// The e-mail is a nicety: without a token, an answer or a readable profile this returns quietly,
// and the sign-in goes on without it.
OwnedTask<> OneDriveProvider::fetchAccountEmail() {
    CloudResult<QNetworkRequest> request = co_await graphRequest(std::string(kGraphBase) + "/me");
    if (!request) {
        co_return;
    }
    const Answer answer = co_await send(request.take(), "GET");
    const std::optional<Json> profile = answer.ok() ? jsonObject(answer.body) : std::nullopt;
    if (!profile) {
        qCInfo(lcOneDrive, "account e-mail not read");
        co_return;
    }
    std::optional<std::string> email = textIfString(*profile, "mail");
    // Some accounts have no mail value, so the sign-in name, which usually looks like an address,
    // takes its place.
    if (!email) {
        email = textIfString(*profile, "userPrincipalName");
    }
    if (email) {
        m_session.holdAccountEmail(std::move(*email));
    }
}

OwnedTask<CloudResult<bool>> OneDriveProvider::signInSilently() {
    co_return co_await m_session.resume();
}

OwnedTask<> OneDriveProvider::signOut() {
    m_session.clear();
    co_return;
}

OwnedTask<CloudResult<>> OneDriveProvider::refreshTokenIfNeeded() {
    co_return co_await m_session.refreshIfExpired();
}

// The token is asked for anew for each request, since an earlier one may have expired. The path is
// taken by value because it is used after the wait, when a caller's temporary could be gone.
OwnedTask<CloudResult<QNetworkRequest>> OneDriveProvider::graphRequest(std::string path) {
    CloudResult<std::string> token = co_await m_session.freshAccessToken();
    if (!token) {
        co_return token.error();
    }
    QNetworkRequest request(QUrl(QString::fromStdString(m_context.config.oneDriveGraphHost + path)));
    cloud_http::setCredential(request, "Bearer " + QByteArray::fromStdString(token.value()));
    request.setRawHeader("Accept", "application/json");
    co_return request;
}

// The owner keeps the reply for the length of the wait. Failures are only logged here, by verb and
// status; an empty status means that no HTTP answer came, and callers must test for it before they
// read the number.
OwnedTask<OneDriveProvider::Answer> OneDriveProvider::send(QNetworkRequest request, QByteArray verb,
                                                           QByteArray body) {
    cloud_http::ReplyOwner owner(m_context.network.sendCustomRequest(request, verb, body));
    Answer answer = co_await cloud_http::readAnswer(owner.reply);
    if (!answer.status) {
        qCWarning(lcOneDrive, "%s failed: %s", verb.constData(), answer.networkFailure.c_str());
    } else if (!answer.ok()) {
        qCWarning(lcOneDrive, "%s answered %d", verb.constData(), *answer.status);
    }
    co_return answer;
}

OwnedTask<CloudResult<std::vector<CloudDriveItem>>> OneDriveProvider::listFolder(std::optional<std::string> folderId) {
    CloudResult<QNetworkRequest> request = co_await graphRequest(childrenPath(folderId));
    if (!request) {
        co_return request.error();
    }
    const Answer answer = co_await send(request.take(), "GET");
    // A connection failure keeps its own kind, so the caller can tell it from a refusal by the
    // server, which is reported below with its status and text.
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!answer.ok()) {
        co_return cloudError("OneDrive list failed (" + std::to_string(*answer.status) + "): " + answer.bodyText);
    }
    const std::optional<Json> page = jsonObject(answer.body);
    if (!page) {
        qCWarning(lcOneDrive, "a listing answered something that is not a JSON object");
        co_return cloudError("OneDrive list answer is not a JSON object");
    }
    std::vector<CloudDriveItem> items = cloud_listings::oneDriveEntries(*page);
    // The entries are put into the app's own order, whatever order the server sent them in.
    std::sort(items.begin(), items.end(), cloudItemLess);
    co_return items;
}

OwnedTask<CloudResult<std::optional<std::string>>> OneDriveProvider::resolveStreamUrl(CloudDriveItem item) {
    // An item that already carries a link is answered without a request.
    if (item.downloadUrl && !item.downloadUrl->empty()) {
        co_return item.downloadUrl;
    }
    CloudResult<QNetworkRequest> request = co_await graphRequest(std::string(kGraphBase) + "/me/drive/items/" + item.id);
    if (!request) {
        co_return request.error();
    }
    const Answer answer = co_await send(request.take(), "GET");
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    // A refusal or an answer without the link is a success holding nothing. Only a missing token
    // or a missing answer is an error, so callers must check both layers of the result.
    const std::optional<Json> metadata = answer.ok() ? jsonObject(answer.body) : std::nullopt;
    co_return metadata ? textIfString(*metadata, "@microsoft.graph.downloadUrl") : std::nullopt;
}

OwnedTask<CloudResult<std::string>> OneDriveProvider::downloadFile(CloudConflictStrategy strategy,
                                                                   std::string remoteId, std::string name,
                                                                   [[maybe_unused]] std::optional<std::string> mimeType,
                                                                   std::string saveDirectory,
                                                                   CloudProgress onProgress) {
    std::error_code error;
    // This form reports trouble through the code instead of throwing, and a folder that already
    // exists is no error.
    std::filesystem::create_directories(saveDirectory, error);
    // The target is settled before anything is requested, so a file skipped because of its name
    // costs no traffic.
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    if (!target) {
        co_return cloudError("File already exists and conflict strategy is skip");
    }
    // Only id and name are filled in, so resolveStreamUrl() has no link to hand back and asks the
    // server for a current one.
    CloudDriveItem item;
    item.id = remoteId;
    item.name = name;
    CloudResult<std::optional<std::string>> link = co_await resolveStreamUrl(std::move(item));
    QNetworkRequest request;
    if (link && link.value()) {
        // The direct link carries its own authorisation: no bearer token goes to its host.
        request.setUrl(QUrl(QString::fromStdString(*link.value())));
    } else {
        // This path is taken both when no link was given and when the lookup itself failed, so an
        // error in the lookup does not end the download.
        CloudResult<QNetworkRequest> content =
            co_await graphRequest(std::string(kGraphBase) + "/me/drive/items/" + remoteId + "/content");
        if (!content) {
            co_return content.error();
        }
        request = content.take();
    }
    cloud_http::StreamedDownload streamed;
    // With a limit of 2, the turns counted 0 and 1 may follow a redirect and the third request is
    // the last. A redirect beyond that is left to the status check after the loop.
    for (int redirects = 0;; ++redirects) {
        cloud_http::ReplyOwner owner(m_context.network.get(request));
        // The pointer turns null if the reply is deleted during the wait, which is why it is
        // tested before the redirect is read from it.
        QPointer<QNetworkReply> reply = owner.reply;
        streamed = co_await cloud_http::streamToFile(reply, *target, onProgress);
        // The content address answers with the bytes' address on another host: that one is asked
        // without the token.
        std::optional<QNetworkRequest> next;
        // The next request has to be worked out inside the loop body, because the owner releases
        // the reply at the end of each turn.
        if (reply && redirects < cloud_http::kMaxRedirects) {
            next = cloud_http::redirectedRequest(request, *reply);
        }
        if (!next) {
            break;
        }
        request = std::move(*next);
    }
    // The status is looked at before the failure, so a refusal is reported with its number even if
    // streaming also noted an error. What remains below is a lost connection or trouble after a
    // good status, such as a failed write.
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        const std::string message = "OneDrive download failed (" + std::to_string(*streamed.status) + ")";
        qCWarning(lcOneDrive, "%s", message.c_str());
        co_return cloudError(message);
    }
    if (streamed.failure) {
        qCWarning(lcOneDrive, "download ended: %s", streamed.failure->message.c_str());
        co_return *streamed.failure;
    }
    // The path returned may differ from the name asked for, because the conflict strategy can
    // choose another.
    co_return *target;
}

// The parameters are there for the call's signature only; nothing is read from disk or sent, and
// the caller gets a failure kind of its own to recognise this case.
OwnedTask<CloudResult<CloudDriveItem>> OneDriveProvider::uploadFile(
    [[maybe_unused]] CloudConflictStrategy strategy, [[maybe_unused]] std::string name,
    [[maybe_unused]] std::optional<std::string> folderId, [[maybe_unused]] std::string localPath,
    [[maybe_unused]] std::optional<std::string> mimeType, [[maybe_unused]] CloudProgress onProgress) {
    qCWarning(lcOneDrive, "an upload was asked for; OneDrive uploads are not offered");
    co_return cloudError(CloudFailure::uploadUnsupported, "OneDrive uploads are not offered", "OneDrive");
}

OwnedTask<CloudResult<CloudDriveItem>> OneDriveProvider::createFolder(std::string name,
                                                                      std::optional<std::string> parentId) {
    // The cleaned name is what gets sent, and it also stands in below if the answer names no
    // folder.
    const std::string cleanName = sanitizeCloudFileName(name);
    CloudResult<QNetworkRequest> request = co_await graphRequest(childrenPath(parentId));
    if (!request) {
        co_return request.error();
    }
    request.value().setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The empty "folder" object is what marks the new item as a folder. With "rename" the server
    // picks a free name instead of refusing, so "Photos" may come back as "Photos 1".
    const Json body{{"name", cleanName}, {"folder", Json::object()}, {"@microsoft.graph.conflictBehavior", "rename"}};
    const Answer answer = co_await send(request.take(), "POST", QByteArray::fromStdString(compactJsonText(body)));
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!answer.ok()) {
        co_return cloudError("OneDrive createFolder failed (" + std::to_string(*answer.status) +
                             "): " + answer.bodyText);
    }
    // The server has already accepted the request here, so an unreadable body is not turned into
    // an error: the item then has an empty id and the cleaned name.
    const Json made = jsonObject(answer.body).value_or(Json::object());
    CloudDriveItem item;
    item.id = textIfString(made, "id").value_or("");
    // The server's name comes first, since it may have renamed the folder.
    item.name = textIfString(made, "name").value_or(cleanName);
    item.isFolder = true;
    item.modifiedTime = modifiedTime(made);
    co_return item;
}

} // namespace vantrel
