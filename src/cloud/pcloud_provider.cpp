/*
 * Talks to pCloud by sending its listing, folder creation and link requests through one helper,
 * call, which adds the session's token and turns transport, HTTP, JSON and API failures into a
 * CloudResult. File contents take a second step: call fetches a link, fileLink builds the address
 * from it, and the bytes are then read from that address. Sign-in leaves the token in m_session,
 * which later calls read it from, so a token must be held, by sign-in, restore or the constructor,
 * before any API call can succeed. Hosts, client settings and the network manager come from
 * m_context.
 */
#include "cloud/pcloud_provider.h"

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

Q_LOGGING_CATEGORY(lcPCloud, "vantrel.cloud.pcloud")

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

// A missing id, an empty one and "root" all mean the top folder, which is sent as "0"; any other
// id, such as "1234", goes through unchanged. Both listFolder and createFolder rely on this, so
// callers need not know pCloud's root id.
std::string folderOrRoot(const std::optional<std::string>& folderId) {
    return !folderId || folderId->empty() || *folderId == "root" ? std::string("0") : *folderId;
}

} // namespace

// The session is built from m_context, not from the parameter, because the parameter has already
// been moved from; this needs m_context to stay declared before m_session. The empty third profile
// field means there is no refresh grant, so the session's refreshIfExpired returns at once and a
// held token is used as it is.
PCloudProvider::PCloudProvider(TokenProviderContext context, std::string accountId,
                               std::optional<OAuthTokenCredentials> credentials)
    : m_context(std::move(context)),
      m_session(m_context, TokenSessionProfile{"pCloud", lcPCloud, std::nullopt}, std::move(accountId),
                std::move(credentials)) {}

PCloudProvider::~PCloudProvider() = default;

QCoro::Task<std::unique_ptr<PCloudProvider>> PCloudProvider::fromAccount(TokenProviderContext context,
                                                                         CloudAccount account) {
    // Starts without credentials and lets restore fill them in. The provider sits on the heap, so
    // its address stays the same when the pointer is handed to the caller.
    auto provider = std::make_unique<PCloudProvider>(std::move(context), std::move(account.id), std::nullopt);
    // A keyring that cannot be read now is met again, and reported, by the first silent sign-in.
    static_cast<void>(co_await provider->m_session.restore());
    co_return provider;
}

bool PCloudProvider::isSignedIn() const {
    return m_session.isSignedIn();
}

std::optional<std::string> PCloudProvider::signedInEmail() const {
    return m_session.accountEmail();
}

// Gives true once the token is held and stored, false when the user granted no access, and an
// error for everything else. Nothing held before is replaced until a usable token has arrived.
OwnedTask<CloudResult<bool>> PCloudProvider::signIn() {
    const CloudOAuthConfig& config = m_context.config;
    if (!config.hasPCloud()) {
        co_return cloudError(CloudFailure::pCloudNotConfigured,
                             "no pCloud client id is set (CloudOAuthConfig.pCloudClientId)");
    }
    // A new random state is made for each attempt. It goes both into the page address and into the
    // grant, so that the redirect can be matched with this sign-in.
    const std::string state = CloudOAuthHelper::randomString(24);
    const std::string redirectUri(CloudOAuthConfig::kRedirectUri);
    // The callback captures by reference, which works because it is called while this coroutine
    // waits below, with its frame and m_context still alive. It must not be kept beyond that. The
    // client secret appears only in this token form, not in the page address the browser opens.
    AuthorizationCodeGrant grant{config.pCloudWebSite + "/oauth2/authorize?" +
                                     CloudOAuthHelper::formEncode({{"client_id", config.pCloudClientId},
                                                                   {"response_type", "code"},
                                                                   {"redirect_uri", redirectUri},
                                                                   {"state", state}}),
                                 state, config.pCloudApiHost + "/oauth2_token", [&](const std::string& code) {
                                     return OAuthForm{{"client_id", config.pCloudClientId},
                                                      {"client_secret", config.pCloudClientSecret},
                                                      {"code", code}};
                                 }};
    CloudResult<std::optional<Json>> answer =
        co_await exchangeAuthorizationCode(m_context.oauth, std::move(grant), "pCloud");
    if (!answer) {
        co_return answer.error();
    }
    // An answer without a value means the redirect came back without a code. That is the user's
    // choice and not a failure, so it ends as false.
    if (!answer.value()) {
        co_return false;
    }
    // The token has been seen under a key with a trailing blank; it is taken from there when the
    // proper key is missing.
    const Json* token = valueOrNull(*answer.value(), "access_token");
    if (token == nullptr) {
        token = valueOrNull(*answer.value(), "access_token ");
    }
    // A token of another JSON type or an empty text is refused here, because isSignedIn counts an
    // empty token as signed out and the sign-in would seem to succeed without effect.
    if (token == nullptr || !token->is_string() || token->get<std::string>().empty()) {
        qCWarning(lcPCloud, "the token answer carried no access token");
        co_return cloudError("pCloud token missing in response");
    }
    // Expiry and refresh token stay unset, as nothing in this provider would use them. The email
    // stays empty when the answer has none as text.
    OAuthTokenCredentials credentials;
    credentials.accessToken = token->get<std::string>();
    credentials.accountEmail = textIfString(*answer.value(), "email");
    // Holding comes first because storeHeld saves what the session holds and fails when it holds
    // nothing.
    m_session.hold(std::move(credentials));
    CloudResult<> stored = co_await m_session.storeHeld();
    if (!stored) {
        co_return stored.error();
    }
    qCInfo(lcPCloud, "signed in");
    co_return true;
}

OwnedTask<CloudResult<bool>> PCloudProvider::signInSilently() {
    // With a token already held this gives true without reading the store or using the network;
    // otherwise the stored tokens are read first, and false means there were none.
    co_return co_await m_session.resume();
}

OwnedTask<> PCloudProvider::signOut() {
    // Drops only the copy in memory. The account store is not touched here, so a later silent
    // sign-in reads whatever is still stored there.
    m_session.clear();
    co_return;
}

// Checks the answer in layers, and the order matters: a status must exist before it can be judged,
// the body must be a JSON object before its fields are read, and only then does the API's own
// "result" count. Callers can therefore take a successful value as an object that reported no
// error, though the fields they want may still be missing.
OwnedTask<CloudResult<Json>> PCloudProvider::call(std::string method, Parameters parameters) {
    CloudResult<std::string> token = co_await m_session.freshAccessToken();
    if (!token) {
        co_return token.error();
    }
    QUrl url(QString::fromStdString(m_context.config.pCloudApiHost + "/" + method));
    url.setQuery(QString::fromStdString(CloudOAuthHelper::formEncode(parameters)));
    // The token goes in a header, never in the address (which servers and proxies log).
    QNetworkRequest request(url);
    cloud_http::setCredential(request, "Bearer " + QByteArray::fromStdString(token.value()));
    cloud_http::ReplyOwner owner(m_context.network.get(request));
    QPointer<QNetworkReply> reply = owner.reply;
    const QByteArray body = co_await cloud_http::readWhole(reply);
    const std::optional<int> status = cloud_http::status(*reply);
    // No status means that no HTTP answer came at all, for instance when the host could not be
    // reached, so the error is taken from the reply's network failure.
    if (!status) {
        CloudError failure = cloud_http::networkError(*reply);
        qCWarning(lcPCloud, "%s failed: %s", method.c_str(), failure.message.c_str());
        co_return failure;
    }
    if (!cloud_http::isSuccess(*status)) {
        const std::string message = "pCloud " + method + " failed (" + std::to_string(*status) +
                                    "): " + cloud_http::bodyText(*reply, body);
        qCWarning(lcPCloud, "%s", message.c_str());
        co_return cloudError(message);
    }
    std::optional<Json> answer = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!answer || !answer->is_object()) {
        qCWarning(lcPCloud, "%s answered something that is not a JSON object", method.c_str());
        co_return cloudError("pCloud " + method + " answer is not a JSON object");
    }
    // An HTTP success can still carry an API failure. A "result" of 0 or none at all passes; with
    // 2005 and the error text "x" the listfolder message ends in "error: x", and without that text
    // it ends in "error: 2005".
    const Json* result = valueOrNull(*answer, "result");
    if (result != nullptr && *result != Json(0)) {
        const std::optional<std::string> error = textIfString(*answer, "error");
        const std::string message = "pCloud " + method + " error: " + error.value_or(result->dump());
        qCWarning(lcPCloud, "%s", message.c_str());
        co_return cloudError(message);
    }
    co_return std::move(*answer);
}

OwnedTask<CloudResult<std::vector<CloudDriveItem>>> PCloudProvider::listFolder(std::optional<std::string> folderId) {
    Parameters parameters{{"folderid", folderOrRoot(folderId)}};
    CloudResult<Json> answer = co_await call("listfolder", std::move(parameters));
    if (!answer) {
        co_return answer.error();
    }
    std::vector<CloudDriveItem> items = cloud_listings::pCloudEntries(answer.value());
    // Sorted here with the shared comparison, so the order shown does not depend on the order of
    // pCloud's answer.
    std::sort(items.begin(), items.end(), cloudItemLess);
    co_return items;
}

// Uses only the first host and joins the path straight onto it, without adding a slash: hosts "h1"
// and "h2" with the path "/d/a.mp4" give an https address made of "h1/d/a.mp4". An empty host
// list, a first host that is not text or a missing path gives nothing.
std::optional<std::string> PCloudProvider::fileLink(const Json& answer) {
    const Json* hosts = listOrNull(answer, "hosts");
    const std::optional<std::string> path = textIfString(answer, "path");
    if (hosts == nullptr || hosts->empty() || !hosts->front().is_string() || !path) {
        return std::nullopt;
    }
    return "https://" + hosts->front().get<std::string>() + *path;
}

OwnedTask<CloudResult<std::string>> PCloudProvider::downloadFile(CloudConflictStrategy strategy,
                                                                 std::string remoteId, std::string name,
                                                                 [[maybe_unused]] std::optional<std::string> mimeType,
                                                                 std::string saveDirectory,
                                                                 CloudProgress onProgress) {
    std::error_code error;
    std::filesystem::create_directories(saveDirectory, error);
    // The local name is settled before any request, so a skipped file costs no API call. The
    // resolved path may differ from the plain name, which is why it is also what the method
    // returns.
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    if (!target) {
        co_return cloudError("File already exists and conflict strategy is skip");
    }
    Parameters parameters{{"fileid", remoteId}, {"forcedownload", "1"}};
    CloudResult<Json> answer = co_await call("getfilelink", std::move(parameters));
    if (!answer) {
        co_return answer.error();
    }
    const std::optional<std::string> link = fileLink(answer.value());
    if (!link) {
        qCWarning(lcPCloud, "the file link answer named no host or path");
        co_return cloudError("pCloud getfilelink returned empty");
    }
    // The link carries its own authorisation: no token goes with it.
    cloud_http::ReplyOwner owner(m_context.network.get(QNetworkRequest(QUrl(QString::fromStdString(*link)))));
    QPointer<QNetworkReply> reply = owner.reply;
    const cloud_http::StreamedDownload streamed = co_await cloud_http::streamToFile(reply, *target, onProgress);
    // The status is judged before the general failure, so a refused request is reported by its
    // number, such as 404. A transfer that breaks off after a success status, or never gets one,
    // falls to the check below.
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        const std::string message = "pCloud download failed (" + std::to_string(*streamed.status) + ")";
        qCWarning(lcPCloud, "%s", message.c_str());
        co_return cloudError(message);
    }
    if (streamed.failure) {
        qCWarning(lcPCloud, "download ended: %s", streamed.failure->message.c_str());
        co_return *streamed.failure;
    }
    co_return *target;
}

OwnedTask<CloudResult<CloudDriveItem>> PCloudProvider::uploadFile(
    [[maybe_unused]] CloudConflictStrategy strategy, [[maybe_unused]] std::string name,
    [[maybe_unused]] std::optional<std::string> folderId, [[maybe_unused]] std::string localPath,
    [[maybe_unused]] std::optional<std::string> mimeType, [[maybe_unused]] CloudProgress onProgress) {
    // Refuses without touching the network or the local file, in line with supportsUpload, for a
    // caller that did not ask that first.
    qCWarning(lcPCloud, "an upload was asked for; pCloud uploads are not offered");
    co_return cloudError(CloudFailure::uploadUnsupported, "pCloud uploads are not offered", "pCloud");
}

OwnedTask<CloudResult<CloudDriveItem>> PCloudProvider::createFolder(std::string name,
                                                                    std::optional<std::string> parentId) {
    const std::string cleanName = sanitizeCloudFileName(name);
    const std::string parent = folderOrRoot(parentId);
    Parameters parameters{{"folderid", parent}, {"name", cleanName}};
    CloudResult<Json> answer = co_await call("createfolder", std::move(parameters));
    if (!answer) {
        co_return answer.error();
    }
    const Json* found = valueOrNull(answer.value(), "metadata");
    // An answer without a usable "metadata" object is treated as an empty one, so the lookups
    // below find nothing and the name falls back to the cleaned name that was sent, while the path
    // stays unset.
    const Json metadata = found != nullptr && found->is_object() ? *found : Json::object();
    CloudDriveItem item;
    item.id = cloud_listings::pCloudId(metadata, "folderid").value_or(parent);
    item.name = textIfString(metadata, "name").value_or(cleanName);
    item.isFolder = true;
    item.path = textIfString(metadata, "path");
    co_return item;
}

// Does not report errors to the caller: a folder, a failed call and an answer without a usable
// link all give an empty value, which means that there is nothing to stream.
OwnedTask<CloudResult<std::optional<std::string>>> PCloudProvider::resolveStreamUrl(CloudDriveItem item) {
    if (item.isFolder) {
        co_return std::optional<std::string>();
    }
    Parameters parameters{{"fileid", item.id}, {"forcedownload", "0"}};
    CloudResult<Json> answer = co_await call("getfilelink", std::move(parameters));
    if (!answer) {
        co_return std::optional<std::string>();
    }
    co_return fileLink(answer.value());
}

} // namespace vantrel
