#include "cloud/webdav_provider.h"

#include <filesystem>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include "cloud/cloud_download.h"
#include "cloud/cloud_http.h"
#include "cloud/http_file_transfer.h"
#include "cloud/webdav_listing.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcWebDav, "vantrel.cloud.webdav")

namespace vantrel {

namespace {

// As many redirects as a download follows: a server moving its files elsewhere needs one or two; a
// longer chain is a loop.
constexpr int kMaxDownloadRedirects = 5;

std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

WebDavProvider::WebDavProvider(WebDavAccountConfig config, QNetworkAccessManager* network)
    : m_config(std::move(config)),
      m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_network(network ? network : m_ownNetwork.get()) {}

WebDavProvider::~WebDavProvider() = default;

bool WebDavProvider::isSignedIn() const {
    return !QString::fromStdString(m_config.baseUrl).trimmed().isEmpty() &&
           !QString::fromStdString(m_config.username).trimmed().isEmpty();
}

std::string WebDavProvider::root() const {
    return webDavRoot(m_config.rootPath);
}

QNetworkRequest WebDavProvider::request(const std::string& path) const {
    // User information typed into the address never travels in the URL: the header carries it.
    const QUrl url = QUrl(QString::fromStdString(webDavRequestUrl(m_config.baseUrl, path)), QUrl::StrictMode)
                         .adjusted(QUrl::RemoveUserInfo);
    QNetworkRequest request(url);
    const QByteArray credentials = QByteArray::fromStdString(m_config.username + ":" + m_config.password);
    cloud_http::setCredential(request, "Basic " + credentials.toBase64());
    request.setRawHeader("Accept", "*/*");
    return request;
}

OwnedTask<CloudResult<>> WebDavProvider::testConnection() {
    const std::string rootPath = root();
    // Named before the await: an awaited temporary is destroyed twice by the compiler in use.
    std::optional<std::string> folder = rootPath == "/" ? std::nullopt : std::optional<std::string>(rootPath);
    CloudResult<std::vector<CloudDriveItem>> listing = co_await listFolder(std::move(folder));
    if (!listing) {
        co_return listing.error();
    }
    co_return CloudResult<>();
}

OwnedTask<CloudResult<bool>> WebDavProvider::signIn() {
    CloudResult<> tested = co_await testConnection();
    if (!tested) {
        co_return tested.error();
    }
    co_return true;
}

OwnedTask<CloudResult<bool>> WebDavProvider::signInSilently() {
    co_return isSignedIn();
}

OwnedTask<CloudResult<std::vector<CloudDriveItem>>> WebDavProvider::listFolder(std::optional<std::string> folderId) {
    const std::string folder = folderId && !folderId->empty() ? *folderId : root();
    QNetworkRequest propfind = request(withTrailingSlash(folder));
    propfind.setRawHeader("Depth", "1");
    propfind.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    cloud_http::ReplyOwner owner{m_network->sendCustomRequest(propfind, "PROPFIND", QByteArray::fromStdString(webDavPropfindBody()))};
    QPointer<QNetworkReply> reply = owner.reply;
    const QByteArray body = co_await cloud_http::readWhole(reply);
    const std::optional<int> status = cloud_http::status(*reply);
    if (!status) {
        co_return cloud_http::networkError(*reply);
    }
    if (!cloud_http::isSuccess(*status)) {
        co_return cloud_http::statusError("WebDAV PROPFIND", *status, *reply, body);
    }
    co_return parseWebDavListing(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), folder,
                                 m_config.baseUrl);
}

OwnedTask<CloudResult<std::string>> WebDavProvider::downloadFile(CloudConflictStrategy strategy,
                                                                 std::string remoteId, std::string name,
                                                                 [[maybe_unused]] std::optional<std::string> mimeType,
                                                                 std::string saveDirectory,
                                                                 CloudProgress onProgress) {
    std::error_code error;
    std::filesystem::create_directories(saveDirectory, error);
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    if (!target) {
        co_return cloudError("File already exists and conflict strategy is skip");
    }
    QNetworkRequest get = request(remoteId);
    cloud_http::StreamedDownload streamed;
    for (int redirects = 0;; ++redirects) {
        streamed = co_await downloadToFile(get, *target, onProgress);
        std::optional<QNetworkRequest> next =
            streamed.status ? cloud_http::redirectedRequest(get, *streamed.status, streamed.location)
                            : std::nullopt;
        if (!next) {
            break;
        }
        if (redirects == kMaxDownloadRedirects) {
            qCWarning(lcWebDav, "a download was redirected more than %d times", kMaxDownloadRedirects);
            co_return cloudError(CloudFailure::tooManyRedirects,
                                 "WebDAV download failed (" + std::to_string(*streamed.status) +
                                     "): more than " + std::to_string(kMaxDownloadRedirects) + " redirects");
        }
        // The credential goes along only while the redirect stays on the account's own origin.
        get = std::move(*next);
    }
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        co_return cloudError(cloud_http::statusFailureKind(*streamed.status),
                             "WebDAV download failed (" + std::to_string(*streamed.status) + ")");
    }
    if (streamed.failure) {
        co_return *streamed.failure;
    }
    co_return *target;
}

OwnedTask<bool> WebDavProvider::remoteExists(std::string path) {
    cloud_http::ReplyOwner owner{m_network->head(request(path))};
    QPointer<QNetworkReply> reply = owner.reply;
    co_await cloud_http::readWhole(reply);
    const std::optional<int> status = cloud_http::status(*reply);
    co_return status && cloud_http::isSuccess(*status);
}

OwnedTask<std::optional<std::string>> WebDavProvider::uniqueRemotePath(std::string folder, std::string name) {
    const auto [base, extension] = splitCloudFileExtension(name);
    for (int number = 1; number <= kMaxFreeNameAttempts; ++number) {
        std::string candidate = webDavJoinPath(folder, base + " (" + std::to_string(number) + ")" + extension);
        if (!co_await remoteExists(candidate)) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

OwnedTask<CloudResult<CloudDriveItem>> WebDavProvider::uploadFile(CloudConflictStrategy strategy, std::string name,
                                                                  std::optional<std::string> folderId,
                                                                  std::string localPath,
                                                                  std::optional<std::string> mimeType,
                                                                  CloudProgress onProgress) {
    if (!QFileInfo(QString::fromStdString(localPath)).isFile()) {
        co_return cloudError("Local file not found: " + localPath);
    }
    const std::string folder = folderId && !folderId->empty() ? *folderId : root();
    const std::string cleanName = sanitizeCloudFileName(name);
    std::string target = webDavJoinPath(folder, cleanName);
    if (co_await remoteExists(target)) {
        if (strategy == CloudConflictStrategy::skip) {
            co_return cloudError("Remote file exists and conflict strategy is skip");
        }
        if (strategy == CloudConflictStrategy::rename) {
            std::optional<std::string> free = co_await uniqueRemotePath(folder, cleanName);
            if (!free) {
                co_return cloudError("No free name for " + cleanName + " in " + folder);
            }
            target = *free;
        }
    }
    // The body streams from the file; the whole file is never held in memory.
    QFile file(QString::fromStdString(localPath));
    if (!file.open(QIODevice::ReadOnly)) {
        co_return cloudError("Local file not readable: " + localPath + " (" + file.errorString().toStdString() + ")");
    }
    const std::int64_t length = file.size();
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(0, length)) {
            co_return *stop;
        }
    }
    QNetworkRequest put = request(target);
    put.setHeader(QNetworkRequest::ContentTypeHeader,
                  QString::fromStdString(mimeType.value_or("application/octet-stream")));
    CloudResult<HttpUploadAnswer> sent = co_await uploadFileBody(std::move(put), "PUT", file, onProgress);
    if (!sent) {
        co_return sent.error();
    }
    const HttpUploadAnswer& answer = sent.value();
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!cloud_http::isSuccess(*answer.status)) {
        qCWarning(lcWebDav, "the server refused an upload with status %d", *answer.status);
        co_return cloud_http::statusError("WebDAV upload", *answer.status, answer.contentType, answer.body);
    }
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(length, length)) {
            co_return *stop;
        }
    }
    CloudDriveItem item;
    item.id = target;
    item.name = webDavLastSegment(target);
    item.sizeBytes = length;
    item.mimeType = mimeType;
    item.path = target;
    co_return item;
}

OwnedTask<CloudResult<CloudDriveItem>> WebDavProvider::createFolder(std::string name,
                                                                    std::optional<std::string> parentId) {
    const std::string parent = parentId && !parentId->empty() ? *parentId : root();
    const std::string cleanName = sanitizeCloudFileName(name);
    const std::string folderPath = webDavJoinPath(parent, cleanName);
    cloud_http::ReplyOwner owner{m_network->sendCustomRequest(request(withTrailingSlash(folderPath)), "MKCOL")};
    QPointer<QNetworkReply> reply = owner.reply;
    const QByteArray body = co_await cloud_http::readWhole(reply);
    const std::optional<int> status = cloud_http::status(*reply);
    if (!status) {
        co_return cloud_http::networkError(*reply);
    }
    // 405: the folder exists already; 409: a conflict the listing will show.
    if (*status != 200 && *status != 201 && *status != 405 && *status != 409) {
        co_return cloud_http::statusError("WebDAV MKCOL", *status, *reply, body);
    }
    CloudDriveItem item;
    item.id = folderPath;
    item.name = cleanName;
    item.isFolder = true;
    item.path = folderPath;
    co_return item;
}

OwnedTask<CloudResult<std::optional<std::string>>> WebDavProvider::resolveStreamUrl(
    [[maybe_unused]] CloudDriveItem item) {
    co_return std::optional<std::string>();
}

} // namespace vantrel
