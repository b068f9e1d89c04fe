/*
 * Builds the HTTP requests for one Drive account, sends them and turns the answers into JSON
 * objects, files on disk or plain bytes. A JSON call goes from its public method through request
 * or jsonRequest to sendJson, which has send do the exchange and sorts the answer into a value or
 * an error. An upload uses send only for its opening and hands the file to uploadFileBody;
 * downloads go straight to downloadToFile. The methods here remember nothing from one call to the
 * next, so they need no set order, and following a listing's pages is left to the caller.
 */
#include "cloud/google_drive_api.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "cloud/cloud_http.h"
#include "cloud/http_file_transfer.h"
#include "platform/google_sign_in_client.h"
#include "utils/json_read.h"

Q_LOGGING_CATEGORY(lcGoogleDriveApi, "vantrel.cloud.googledrive.api")

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFilesPath = "/drive/v3/files";
constexpr std::string_view kUploadPath = "/upload/drive/v3/files";
// Google's host of thumbnails and other content the API links to.
constexpr std::string_view kContentDomain = ".googleusercontent.com";

// A successful answer with an unusable body still counts as success and gives an empty object, so
// callers must check that a field is there before reading it.
Json objectOrEmpty(const QByteArray& body) {
    std::optional<Json> parsed =
        parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// Compares scheme, host and port. A port that is left out counts as -1, so an address that spells
// out its port differs from one that does not, even if both reach the same server.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// Only the id is encoded; `rest` is appended as it stands and must be a ready path suffix. The id
// "a/b" with "/copy" gives "/drive/v3/files/a%2Fb/copy".
std::string withFileId(const std::string& fileId, std::string_view rest = {}) {
    // An id is Drive's own token; one that would leave its path segment is encoded.
    return std::string(kFilesPath) + "/" +
           QUrl::toPercentEncoding(QString::fromStdString(fileId)).toStdString() + std::string(rest);
}

std::string returnedFields() {
    return std::string(GoogleDriveApi::kFileFields);
}

} // namespace

// One answer: its status (nothing when none came), body, the body as text for messages, the Location
// field, or the network failure.
// An answer with its Location, where a resumable upload's opening names the address to send to.
struct GoogleDriveApi::Answer : cloud_http::Answer {
    // Empty when the answer had no such field or when no answer came.
    QByteArray location;
};

std::string googleDriveFailure(std::string_view call, int status, const std::string& body) {
    return "Google Drive " + std::string(call) + " failed (" + std::to_string(status) + "): " + body;
}

GoogleDriveApi::GoogleDriveApi(QNetworkAccessManager& network, std::string apiHost,
                               std::shared_ptr<GoogleAuthenticatedHttpClient> client)
    : m_network(network), m_apiHost(std::move(apiHost)), m_client(std::move(client)) {}

GoogleDriveApi::~GoogleDriveApi() = default;

QNetworkRequest GoogleDriveApi::request(const std::string& path, const OAuthForm& query) const {
    QUrl url(QString::fromStdString(m_apiHost + path));
    if (!query.empty()) {
        // The query is already encoded, so strict mode has Qt take it as it is instead of
        // repairing it.
        url.setQuery(QString::fromStdString(CloudOAuthHelper::formEncode(query)), QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    // The authorization is asked of the client for each request and not kept here, so a value the
    // client has changed since the last call is picked up.
    cloud_http::setCredential(request, m_client->authorization());
    return request;
}

QNetworkRequest GoogleDriveApi::jsonRequest(const std::string& path, bool resumable) const {
    OAuthForm query;
    if (resumable) {
        query.emplace_back("uploadType", "resumable");
    }
    // Naming the fields makes the answer carry the same record whichever call created, renamed or
    // copied the file.
    query.emplace_back("fields", returnedFields());
    query.emplace_back("supportsAllDrives", "true");
    QNetworkRequest made = request(path, query);
    made.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=UTF-8"));
    return made;
}

OwnedTask<GoogleDriveApi::Answer> GoogleDriveApi::send(QNetworkRequest request, QByteArray verb,
                                                       QByteArray body, CloudProgress transfer) {
    // The owner holds the reply for the whole coroutine, because its headers are still read after
    // the body has arrived.
    cloud_http::ReplyOwner owner(m_network.sendCustomRequest(request, verb, body));
    // Tied to the reply before the first wait, so that a stop can end the request while the answer
    // is still awaited. Calls that are not transfers pass the default, empty progress.
    transfer.endWhenStopped(owner.reply);
    cloud_http::Answer read = co_await cloud_http::readAnswer(owner.reply);
    Answer answer{std::move(read)};
    if (!answer.status) {
        qCWarning(lcGoogleDriveApi, "%s failed: %s", verb.constData(), answer.networkFailure.c_str());
        co_return answer;
    }
    answer.location = owner.reply->rawHeader("Location");
    co_return answer;
}

OwnedTask<CloudResult<Json>> GoogleDriveApi::sendJson(std::string call, QNetworkRequest request,
                                                      QByteArray verb, QByteArray body) {
    // Two kinds of failure leave here: without a status the network's own failure kind is passed
    // on, while a refused call carries its status only in the message text.
    const Answer answer = co_await send(std::move(request), std::move(verb), std::move(body));
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!cloud_http::isSuccess(*answer.status)) {
        qCWarning(lcGoogleDriveApi, "%s answered %d", call.c_str(), *answer.status);
        co_return cloudError(googleDriveFailure(call, *answer.status, answer.bodyText));
    }
    co_return objectOrEmpty(answer.body);
}

// Fetches one page. For the next one the caller passes the returned token among the parameters of
// a new call.
OwnedTask<CloudResult<Json>> GoogleDriveApi::listFiles(OAuthForm parameters, std::string call) {
    QNetworkRequest made = request(std::string(kFilesPath), parameters);
    co_return co_await sendJson(std::move(call), std::move(made), "GET");
}

OwnedTask<CloudResult<Json>> GoogleDriveApi::getFile(std::string fileId, std::string fields) {
    const OAuthForm query{{"fields", std::move(fields)}, {"supportsAllDrives", "true"}};
    QNetworkRequest made = request(withFileId(fileId), query);
    co_return co_await sendJson("files.get", std::move(made), "GET");
}

OwnedTask<CloudResult<Json>> GoogleDriveApi::createFile(Json metadata) {
    QNetworkRequest made = jsonRequest(std::string(kFilesPath));
    QByteArray body = QByteArray::fromStdString(compactJsonText(metadata));
    co_return co_await sendJson("files.create", std::move(made), "POST", std::move(body));
}

OwnedTask<CloudResult<Json>> GoogleDriveApi::updateName(std::string fileId, std::string name) {
    QNetworkRequest made = jsonRequest(withFileId(fileId));
    Json metadata = Json::object();
    metadata["name"] = std::move(name);
    QByteArray body = QByteArray::fromStdString(compactJsonText(metadata));
    co_return co_await sendJson("files.update", std::move(made), "PATCH", std::move(body));
}

OwnedTask<CloudResult<Json>> GoogleDriveApi::copyFile(std::string fileId, Json metadata) {
    QNetworkRequest made = jsonRequest(withFileId(fileId, "/copy"));
    QByteArray body = QByteArray::fromStdString(compactJsonText(metadata));
    co_return co_await sendJson("files.copy", std::move(made), "POST", std::move(body));
}

// Runs in two requests, the opening with the metadata and then the bytes. `media` is held by
// reference across the waits, so the caller must keep the file alive until the task ends.
OwnedTask<CloudResult<Json>> GoogleDriveApi::uploadFile(Json metadata, QFile& media,
                                                        std::string contentType, CloudProgress onProgress) {
    const qint64 length = media.size();
    QNetworkRequest opening = jsonRequest(std::string(kUploadPath), true);
    opening.setRawHeader("X-Upload-Content-Type", QByteArray::fromStdString(contentType));
    opening.setRawHeader("X-Upload-Content-Length", QByteArray::number(length));
    QByteArray body = QByteArray::fromStdString(compactJsonText(metadata));
    const Answer opened = co_await send(std::move(opening), "POST", std::move(body), onProgress);
    // Checked before the status: an opening ended by a stop has no status and would otherwise be
    // reported as a network failure.
    if (std::optional<CloudError> stop = onProgress.stopped()) {
        co_return *stop;
    }
    if (!opened.status) {
        co_return cloudError(opened.networkFailureKind, opened.networkFailure);
    }
    if (!cloud_http::isSuccess(*opened.status)) {
        qCWarning(lcGoogleDriveApi, "opening an upload answered %d", *opened.status);
        co_return cloudError(googleDriveFailure("upload", *opened.status, opened.bodyText));
    }
    const QUrl api(QString::fromStdString(m_apiHost));
    // A relative address such as "/upload/x" resolves onto the API host, and an absolute one keeps
    // its own host. An empty one would resolve to the API address itself and pass the origin
    // check, which is why emptiness is tested separately below.
    const QUrl session = api.resolved(QUrl::fromEncoded(opened.location.trimmed()));
    // The bytes go with the credential, so only to the host that holds the account.
    if (opened.location.isEmpty() || !session.isValid() || !sameOrigin(session, api)) {
        qCWarning(lcGoogleDriveApi, "the upload address is missing or on another host");
        co_return cloudError(
            "Google Drive upload failed: the service gave no upload address on its own host");
    }
    QNetworkRequest sending(session);
    // This is a new request that inherits nothing from the opening, so the credential and content
    // type are set again.
    cloud_http::setCredential(sending, m_client->authorization());
    sending.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(contentType));
    CloudResult<HttpUploadAnswer> sent =
        co_await uploadFileBody(std::move(sending), "PUT", media, onProgress);
    // An error here comes from the transfer itself; a transfer that ran through can still lack a
    // status or hold a refusal, so both are checked next.
    if (!sent) {
        co_return sent.error();
    }
    const HttpUploadAnswer& answer = sent.value();
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!cloud_http::isSuccess(*answer.status)) {
        qCWarning(lcGoogleDriveApi, "the upload answered %d", *answer.status);
        co_return cloudError(googleDriveFailure("upload", *answer.status,
                                                cloud_http::bodyText(answer.contentType, answer.body)));
    }
    // The full length is reported only once the service has accepted the file. A stop returned by
    // this last report still becomes the result, although the upload is complete by then.
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(length, length)) {
            co_return *stop;
        }
    }
    co_return objectOrEmpty(answer.body);
}

OwnedTask<cloud_http::StreamedDownload>
GoogleDriveApi::downloadMedia(std::string fileId, std::string target, CloudProgress onProgress) {
    // "alt=media" makes the address that otherwise answers with the file's record answer with its
    // bytes.
    const OAuthForm query{{"alt", "media"}, {"supportsAllDrives", "true"}};
    QNetworkRequest made = request(withFileId(fileId), query);
    co_return co_await downloadToFile(std::move(made), std::move(target), std::move(onProgress));
}

// Serves Google's own document types, which have no bytes to download and must be converted to
// `mimeType` first.
OwnedTask<cloud_http::StreamedDownload> GoogleDriveApi::exportFile(std::string fileId, std::string mimeType,
                                                                   std::string target,
                                                                   CloudProgress onProgress) {
    const OAuthForm query{{"mimeType", std::move(mimeType)}};
    QNetworkRequest made = request(withFileId(fileId, "/export"), query);
    co_return co_await downloadToFile(std::move(made), std::move(target), std::move(onProgress));
}

OwnedTask<std::optional<QByteArray>> GoogleDriveApi::fetchBytes(std::string url) {
    const QUrl address(QString::fromStdString(url));
    // A relative address names no host to ask, so it ends here without a request.
    if (!address.isValid() || address.isRelative()) {
        co_return std::nullopt;
    }
    QNetworkRequest fetching(address);
    // The leading dot in the domain makes the match stop at a label boundary:
    // "lh3.googleusercontent.com" matches, "notgoogleusercontent.com" does not.
    const bool contentHost = address.scheme() == QLatin1String("https") &&
                             address.host().endsWith(QString::fromUtf8(
                                 kContentDomain.data(), static_cast<qsizetype>(kContentDomain.size())));
    if (contentHost || sameOrigin(address, QUrl(QString::fromStdString(m_apiHost)))) {
        cloud_http::setCredential(fetching, m_client->authorization());
    }
    // Other hosts are still asked, only without the credential.
    const Answer answer = co_await send(std::move(fetching), "GET");
    if (!answer.status || !cloud_http::isSuccess(*answer.status) || answer.body.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answer.body;
}

} // namespace vantrel
