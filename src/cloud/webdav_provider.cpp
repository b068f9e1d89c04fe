/*
 * Carries out the file operations of one WebDAV account over HTTP: PROPFIND for listings and name
 * checks, HEAD before an upload, PUT, GET and MKCOL. An item's id is its decoded server path,
 * which request() turns into an address under the account's base address, adding the credential
 * from the configuration. The operations are coroutines that report failures through CloudResult,
 * and the PROPFIND answers are read by parseWebDavListing. Uploads settle the target name before
 * sending anything, whereas createFolder sends first and asks who holds the name only after a 405.
 */
#include "cloud/webdav_provider.h"

#include <algorithm>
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
#include "cloud/cloud_network_access.h"
#include "cloud/http_file_transfer.h"
#include "cloud/webdav_listing.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcWebDav, "vantrel.cloud.webdav")

namespace vantrel {

namespace {

// As many redirects as a download follows: a server moving its files elsewhere needs one or two; a
// longer chain is a loop.
constexpr int kMaxDownloadRedirects = 5;

// WebDAV addresses a collection with a final slash, and a server may redirect a request that lacks
// it. An empty path becomes "/".
std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

// A network passed in is borrowed and must outlive the provider; with null the provider creates
// and owns one. m_network reads m_ownNetwork, and m_silenceLimit dereferences m_network, so the
// class has to declare these three members in that order.
WebDavProvider::WebDavProvider(WebDavAccountConfig config, QNetworkAccessManager* network)
    : m_config(std::move(config)),
      m_ownNetwork(network ? nullptr : std::make_unique<CloudNetworkAccessManager>()),
      m_network(network ? network : m_ownNetwork.get()), m_silenceLimit(cloudSilenceLimit(*m_network)) {}

WebDavProvider::~WebDavProvider() = default;

// Looks only at the configuration and asks no server. An address or user name of nothing but
// spaces counts as missing; an empty password is accepted.
bool WebDavProvider::isSignedIn() const {
    return !QString::fromStdString(m_config.baseUrl).trimmed().isEmpty() &&
           !QString::fromStdString(m_config.username).trimmed().isEmpty();
}

std::string WebDavProvider::root() const {
    return webDavRoot(m_config.rootPath);
}

// `path` is a decoded server path; webDavRequestUrl has already encoded it, so StrictMode parses
// the text without trying to repair it.
QNetworkRequest WebDavProvider::request(const std::string& path) const {
    // User information typed into the address never travels in the URL: the header carries it.
    const QUrl url = QUrl(QString::fromStdString(webDavRequestUrl(m_config.baseUrl, path)), QUrl::StrictMode)
                         .adjusted(QUrl::RemoveUserInfo);
    QNetworkRequest request(url);
    // Basic authentication joins name and password with a colon and encodes the UTF-8 bytes as
    // Base64.
    const QByteArray credentials = QByteArray::fromStdString(m_config.username + ":" + m_config.password);
    cloud_http::setCredential(request, "Basic " + credentials.toBase64());
    request.setRawHeader("Accept", "*/*");
    return request;
}

// Sends the same request as a listing of the root and also parses the answer, because a success
// status alone does not show that WebDAV is spoken: a web page starting with a DOCTYPE is refused
// by the parser. The items themselves are discarded.
OwnedTask<CloudResult<>> WebDavProvider::testConnection(CloudProgress asker) {
    const std::string folder = root();
    CloudResult<QByteArray> body = co_await propfind(withTrailingSlash(folder), "1", asker);
    if (!body) {
        co_return body.error();
    }
    CloudResult<std::vector<CloudDriveItem>> listing = parseWebDavListing(
        std::string_view(body.value().constData(), static_cast<std::size_t>(body.value().size())), folder,
        m_config.baseUrl);
    if (!listing) {
        co_return listing.error();
    }
    co_return CloudResult<>();
}

// Gives true or an error, never false: a refused password arrives as the failure of the connection
// test.
OwnedTask<CloudResult<bool>> WebDavProvider::signIn() {
    CloudResult<> tested = co_await testConnection();
    if (!tested) {
        co_return tested.error();
    }
    co_return true;
}

// Answers from the configuration without a request, so true does not mean that the server has
// accepted the credential.
OwnedTask<CloudResult<bool>> WebDavProvider::signInSilently() {
    co_return isSignedIn();
}

// Shared by the listing, the connection test and the name check. `path` goes out as given, so
// callers add the final slash when they mean a folder. Depth "1" asks for the folder and its
// direct children, "0" for the item alone. The parameters are taken by value because the coroutine
// outlives the call expression that started it.
OwnedTask<CloudResult<QByteArray>> WebDavProvider::propfind(std::string path, QByteArray depth,
                                                            CloudProgress asker) {
    QNetworkRequest asked = request(path);
    asked.setRawHeader("Depth", depth);
    asked.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    // The owner lives in the coroutine's frame, so the reply stays available for the status and
    // error checks after the wait.
    cloud_http::ReplyOwner owner{m_network->sendCustomRequest(asked, "PROPFIND", QByteArray::fromStdString(webDavPropfindBody()))};
    QPointer<QNetworkReply> reply = owner.reply;
    asker.endWhenStopped(reply);
    QByteArray body = co_await cloud_http::readWhole(reply);
    // Asked before the status: a reply ended by the stop would otherwise be reported as a network
    // failure.
    if (std::optional<CloudError> stop = asker.stopped()) {
        co_return *stop;
    }
    const std::optional<int> status = cloud_http::status(*reply);
    // Without a status no HTTP answer arrived at all, so the error comes from the network layer
    // and not from the server.
    if (!status) {
        co_return cloud_http::networkError(*reply);
    }
    // A PROPFIND normally succeeds with 207 Multi-Status, so the whole success range has to pass
    // and not just 200.
    if (!cloud_http::isSuccess(*status)) {
        co_return cloud_http::statusError("WebDAV PROPFIND", *status, *reply, body);
    }
    co_return body;
}

OwnedTask<CloudResult<std::vector<CloudDriveItem>>> WebDavProvider::listFolder(std::optional<std::string> folderId) {
    // Folder ids are the decoded paths handed out as item ids; an absent or empty one means the
    // account's root.
    const std::string folder = folderId && !folderId->empty() ? *folderId : root();
    CloudResult<QByteArray> body = co_await propfind(withTrailingSlash(folder), "1");
    if (!body) {
        co_return body.error();
    }
    // The view borrows the bytes of `body`, which stays in this frame until the parser has copied
    // what it needs into the items. `folder` is passed so that the parser can leave out the
    // folder's own entry.
    co_return parseWebDavListing(std::string_view(body.value().constData(), static_cast<std::size_t>(body.value().size())),
                                 folder, m_config.baseUrl);
}

OwnedTask<CloudResult<std::string>> WebDavProvider::downloadFile(CloudConflictStrategy strategy,
                                                                 std::string remoteId, std::string name,
                                                                 [[maybe_unused]] std::optional<std::string> mimeType,
                                                                 std::string saveDirectory,
                                                                 CloudProgress onProgress) {
    std::error_code error;
    // The error_code overload reports a failure without throwing, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(saveDirectory, error);
    // The local name is settled before the first request, so a skipped file costs no traffic. An
    // empty result means the strategy chose to skip.
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    if (!target) {
        co_return cloudError("File already exists and conflict strategy is skip");
    }
    QNetworkRequest get = request(remoteId);
    cloud_http::StreamedDownload streamed;
    // The first pass is the original request, and up to five redirects are followed, so at most
    // six requests go out. If the sixth answer redirects again, `redirects` is 5 and the download
    // fails.
    for (int redirects = 0;; ++redirects) {
        streamed = co_await downloadToFile(get, *target, onProgress, m_silenceLimit);
        std::optional<QNetworkRequest> next =
            streamed.status ? cloud_http::redirectedRequest(get, *streamed.status, streamed.location)
                            : std::nullopt;
        // No next request means the answer was final or none came; `streamed` then holds the
        // outcome that the checks after the loop judge.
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
    // The refusal is tested before `failure`, so an HTTP error is reported with its status code
    // whenever there is one.
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        co_return cloudError(cloud_http::statusFailureKind(*streamed.status),
                             "WebDAV download failed (" + std::to_string(*streamed.status) + ")");
    }
    // A transfer can still have failed after a success status, so the status alone does not make
    // the file complete.
    if (streamed.failure) {
        co_return *streamed.failure;
    }
    // The path actually written, which may differ from `name` when the conflict strategy renamed
    // it.
    co_return *target;
}

// Asks with HEAD, so no file content is transferred, and takes a success status as a held name. A
// missing answer is returned as a failure and not as a free name.
OwnedTask<CloudResult<bool>> WebDavProvider::remoteExists(std::string path, CloudProgress upload) {
    // Tested before sending as well, so the candidate loop in uniqueRemotePath ends without
    // another request once the upload is stopped.
    if (std::optional<CloudError> stop = upload.stopped()) {
        co_return *stop;
    }
    cloud_http::ReplyOwner owner{m_network->head(request(path))};
    QPointer<QNetworkReply> reply = owner.reply;
    upload.endWhenStopped(reply);
    co_await cloud_http::readWhole(reply);
    if (std::optional<CloudError> stop = upload.stopped()) {
        co_return *stop;
    }
    const std::optional<int> status = cloud_http::status(*reply);
    if (!status) {
        qCWarning(lcWebDav, "a name check got no answer");
        co_return cloud_http::networkError(*reply);
    }
    co_return cloud_http::isSuccess(*status);
}

// Tries numbered names one request at a time: for "report.txt" it asks for "report (1).txt", then
// "report (2).txt", up to kMaxFreeNameAttempts. There are three outcomes: a free path, an empty
// optional when every candidate is taken, and an error when a check fails.
OwnedTask<CloudResult<std::optional<std::string>>> WebDavProvider::uniqueRemotePath(std::string folder,
                                                                                    std::string name,
                                                                                    CloudProgress upload) {
    const auto [base, extension] = splitCloudFileExtension(name);
    for (int number = 1; number <= kMaxFreeNameAttempts; ++number) {
        std::string candidate = webDavJoinPath(folder, base + " (" + std::to_string(number) + ")" + extension);
        CloudResult<bool> taken = co_await remoteExists(candidate, upload);
        // A failed check ends the search; going on to the next number would treat an unanswered
        // name as taken.
        if (!taken) {
            co_return taken.error();
        }
        if (!taken.value()) {
            co_return std::optional<std::string>(std::move(candidate));
        }
    }
    co_return std::optional<std::string>();
}

// Tells createFolder what stands at `path`. The answer is parsed with the parent as the listed
// folder because the parser leaves out the listed folder's own entry: given `path` itself, it
// would drop the one entry wanted here.
OwnedTask<CloudResult<WebDavProvider::NameHolder>> WebDavProvider::nameHolder(std::string folder, std::string path) {
    // Asked without a final "/": the name may be a file's.
    CloudResult<QByteArray> body = co_await propfind(path, "0");
    if (!body) {
        // Only "no such item" says the name is free; a refusal or no answer says nothing about it.
        if (body.error().kind == CloudFailure::serverNotFound) {
            co_return NameHolder::nothing;
        }
        qCWarning(lcWebDav, "the check of a name held failed: %s", body.message().c_str());
        co_return body.error();
    }
    // Read as a listing of the parent, the answer's one entry is the item at `path`.
    CloudResult<std::vector<CloudDriveItem>> entries = parseWebDavListing(
        std::string_view(body.value().constData(), static_cast<std::size_t>(body.value().size())), folder,
        m_config.baseUrl);
    if (!entries) {
        qCWarning(lcWebDav, "the answer of a name check was not read: %s", entries.message().c_str());
        co_return entries.error();
    }
    // The parser removes the final slash of a folder's href, so a folder answered as "/docs/new/"
    // still equals the joined path "/docs/new".
    const auto held = std::find_if(entries.value().begin(), entries.value().end(),
                                   [&path](const CloudDriveItem& entry) { return entry.path == path; });
    if (held == entries.value().end()) {
        co_return NameHolder::nothing;
    }
    co_return held->isFolder ? NameHolder::folder : NameHolder::file;
}

// Checks the local file, settles the remote name, then streams the body with one PUT. Each stage
// returns its own failure, so nothing is sent unless the earlier stages succeeded.
OwnedTask<CloudResult<CloudDriveItem>> WebDavProvider::uploadFile(CloudConflictStrategy strategy, std::string name,
                                                                  std::optional<std::string> folderId,
                                                                  std::string localPath,
                                                                  std::optional<std::string> mimeType,
                                                                  CloudProgress onProgress) {
    // A directory fails this test too, before any request is made.
    if (!QFileInfo(QString::fromStdString(localPath)).isFile()) {
        co_return cloudError("Local file not found: " + localPath);
    }
    const std::string folder = folderId && !folderId->empty() ? *folderId : root();
    const std::string cleanName = sanitizeCloudFileName(name);
    std::string target = webDavJoinPath(folder, cleanName);
    CloudResult<bool> exists = co_await remoteExists(target, onProgress);
    if (!exists) {
        co_return exists.error();
    }
    // A taken name ends the upload under skip and moves it to a numbered name under rename. Any
    // other strategy falls through with `target` unchanged, so the PUT goes to the existing name.
    if (exists.value()) {
        if (strategy == CloudConflictStrategy::skip) {
            co_return cloudError("Remote file exists and conflict strategy is skip");
        }
        if (strategy == CloudConflictStrategy::rename) {
            CloudResult<std::optional<std::string>> free = co_await uniqueRemotePath(folder, cleanName, onProgress);
            if (!free) {
                co_return free.error();
            }
            // The search itself succeeded but found every numbered name taken, which differs from
            // a check that failed.
            if (!free.value()) {
                co_return cloudError("No free name for " + cleanName + " in " + folder);
            }
            target = *free.value();
        }
    }
    // The body streams from the file; the whole file is never held in memory.
    QFile file(QString::fromStdString(localPath));
    if (!file.open(QIODevice::ReadOnly)) {
        co_return cloudError("Local file not readable: " + localPath + " (" + file.errorString().toStdString() + ")");
    }
    // Read once before sending; the progress reports made here and the returned item's size use
    // this same number.
    const std::int64_t length = file.size();
    // The callback may be empty, so it is tested before each call. Reporting 0 first lets a stop
    // take effect before the PUT is created.
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(0, length)) {
            co_return *stop;
        }
    }
    QNetworkRequest put = request(target);
    put.setHeader(QNetworkRequest::ContentTypeHeader,
                  QString::fromStdString(mimeType.value_or("application/octet-stream")));
    // `file` belongs to this frame and stays open until the upload has finished.
    CloudResult<HttpUploadAnswer> sent = co_await uploadFileBody(std::move(put), "PUT", file, onProgress, m_silenceLimit);
    if (!sent) {
        co_return sent.error();
    }
    const HttpUploadAnswer& answer = sent.value();
    // `sent` can succeed without a status, which means the exchange ended without an HTTP answer;
    // the recorded network failure is then the reason.
    if (!answer.status) {
        co_return cloudError(answer.networkFailureKind, answer.networkFailure);
    }
    if (!cloud_http::isSuccess(*answer.status)) {
        qCWarning(lcWebDav, "the server refused an upload with status %d", *answer.status);
        co_return cloud_http::statusError("WebDAV upload", *answer.status, answer.contentType, answer.body);
    }
    // Reached only after a success status. A stop returned here still ends the call with that stop
    // instead of an item.
    if (onProgress) {
        if (std::optional<CloudError> stop = onProgress(length, length)) {
            co_return *stop;
        }
    }
    CloudDriveItem item;
    item.id = target;
    // Taken from the final target, not from `name`, so a renamed upload shows as "report (1).txt".
    // The item is built from what was sent, without asking the server again, and has no
    // modification time set here.
    item.name = webDavLastSegment(target);
    item.sizeBytes = length;
    item.mimeType = mimeType;
    item.path = target;
    co_return item;
}

// Succeeds both when the folder is made and when it already exists, so repeating the call gives
// the same item.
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
    // 405: something may hold the name already; only a folder there is the folder asked for.
    if (*status == 405) {
        // A folder at this path falls through to the item below, as if it had just been made. A
        // failed check is returned as its own error, because the 405 alone does not tell which
        // case it is.
        CloudResult<NameHolder> holder = co_await nameHolder(parent, folderPath);
        if (!holder) {
            co_return holder.error();
        }
        if (holder.value() == NameHolder::file) {
            qCWarning(lcWebDav, "MKCOL answered 405 and a file holds the name");
            co_return cloudError(CloudFailure::nameTaken, "WebDAV MKCOL failed (405): a file holds the name",
                                 cleanName);
        }
        if (holder.value() == NameHolder::nothing) {
            // Nothing holds the name: the server refused to make folders here.
            co_return cloud_http::statusError("WebDAV MKCOL", *status, *reply, body);
        }
    } else if (*status == 409) {
        // The parent is gone: nothing was made.
        qCWarning(lcWebDav, "MKCOL answered 409: the parent folder is missing");
        co_return cloudError(CloudFailure::serverNotFound, "WebDAV MKCOL failed (409): the parent folder is missing");
    } else if (*status != 200 && *status != 201) {
        // Apart from the cases above, only 200 and 201 count as made; other codes fail, even those
        // in the success range.
        co_return cloud_http::statusError("WebDAV MKCOL", *status, *reply, body);
    }
    CloudDriveItem item;
    // The id has no final slash, although the request had one, which matches the ids a listing
    // gives to folders.
    item.id = folderPath;
    item.name = cleanName;
    item.isFolder = true;
    item.path = folderPath;
    co_return item;
}

OwnedTask<CloudResult<std::optional<std::string>>> WebDavProvider::resolveStreamUrl(
    [[maybe_unused]] CloudDriveItem item) {
    // A success without an address, not a failure. An address alone would not carry the
    // credential, which request() puts in a header.
    co_return std::optional<std::string>();
}

} // namespace vantrel
