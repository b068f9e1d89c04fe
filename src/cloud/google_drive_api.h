#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_download.h"
#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_oauth_helper.h"
#include "utils/owned_task.h"

class QFile;
class QNetworkAccessManager;
class QNetworkRequest;

namespace vantrel {

class GoogleAuthenticatedHttpClient;

// The Drive API version 3 (the host's "/drive/v3/" service) for one signed-in account: every request
// carries the account's credential in its Authorization field. An answer outside 200..299 fails with
// "Google Drive <call> failed (<status>): <body>"; a call that got no answer fails with the network's
// reason. JSON answers that are not objects read as empty objects.
class GoogleDriveApi {
public:
    // The Drive type of a folder.
    static constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";
    // The fields of a file record the provider reads.
    static constexpr std::string_view kFileFields = "id,name,mimeType,size,modifiedTime,thumbnailLink";

    GoogleDriveApi(QNetworkAccessManager& network, std::string apiHost,
                   std::shared_ptr<GoogleAuthenticatedHttpClient> client);
    ~GoogleDriveApi();
    GoogleDriveApi(const GoogleDriveApi&) = delete;
    GoogleDriveApi& operator=(const GoogleDriveApi&) = delete;

    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // files.list with the query parameters in their order; the answer's object ("files" and, while more
    // pages follow, "nextPageToken"). `call` names the call in a failure's message.
    OwnedTask<CloudResult<nlohmann::ordered_json>> listFiles(OAuthForm parameters,
                                                             std::string call = "files.list");
    // files.get of the fields, across all drives.
    OwnedTask<CloudResult<nlohmann::ordered_json>> getFile(std::string fileId, std::string fields);
    // files.create of metadata only (a folder).
    OwnedTask<CloudResult<nlohmann::ordered_json>> createFile(nlohmann::ordered_json metadata);
    // files.create with the file's bytes, streamed from disk through a resumable upload: the metadata
    // opens the upload, the bytes follow in one request to the address the service gave, which must
    // be on the API host. Progress hears the bytes sent of `media`'s length.
    OwnedTask<CloudResult<nlohmann::ordered_json>> uploadFile(nlohmann::ordered_json metadata, QFile& media,
                                                              std::string contentType,
                                                              CloudProgress onProgress);
    // files.update of the name.
    OwnedTask<CloudResult<nlohmann::ordered_json>> updateName(std::string fileId, std::string name);
    // files.copy with the copy's metadata, across all drives.
    OwnedTask<CloudResult<nlohmann::ordered_json>> copyFile(std::string fileId,
                                                            nlohmann::ordered_json metadata);
    // The file's bytes ("alt=media") into `target` through a ".part" file.
    OwnedTask<cloud_http::StreamedDownload> downloadMedia(std::string fileId, std::string target,
                                                          CloudProgress onProgress);
    // files.export to `mimeType` into `target` through a ".part" file.
    OwnedTask<cloud_http::StreamedDownload> exportFile(std::string fileId, std::string mimeType,
                                                       std::string target, CloudProgress onProgress);
    // The bytes at an address the service gave (a thumbnail); none for any failure or an empty body.
    // The credential goes along only to the API host and to Google's content host over https.
    OwnedTask<std::optional<QByteArray>> fetchBytes(std::string url);

private:
    struct Answer;
    QNetworkRequest request(const std::string& path, const OAuthForm& query) const;
    // A request with a JSON body whose answer is a file record (a resumable upload's opening too).
    QNetworkRequest jsonRequest(const std::string& path, bool resumable = false) const;
    // A request of a transfer ends at once when the transfer is stopped.
    OwnedTask<Answer> send(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                           CloudProgress transfer = {});
    OwnedTask<CloudResult<nlohmann::ordered_json>> sendJson(std::string call, QNetworkRequest request,
                                                            QByteArray verb, QByteArray body = {});

    QNetworkAccessManager& m_network;
    std::string m_apiHost;
    std::shared_ptr<GoogleAuthenticatedHttpClient> m_client;
    // Last, so it ends first: every call of the client stops with it.
    TaskLifetime m_tasks;
};

// The message of a call that was answered outside 200..299.
std::string googleDriveFailure(std::string_view call, int status, const std::string& body);

} // namespace vantrel
