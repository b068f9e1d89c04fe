#pragma once

#include <chrono>
#include <memory>

#include <QByteArray>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"
#include "utils/owned_task.h"

class QNetworkAccessManager;

class QNetworkRequest;

namespace vantrel {

// A WebDAV server with HTTP Basic authentication: PROPFIND lists, GET downloads (to a ".part" file
// renamed when complete), HEAD tests existence, PUT uploads (streamed from disk on a connection of
// its own) and MKCOL makes folders.
// It holds no session: every request carries the credentials, and only to the server's own origin
// (a download follows up to five redirects, never from https to http, with the credentials only while
// they stay on that origin; other requests follow only redirects on it; an upload follows none).
class WebDavProvider final : public CloudDriveProvider {
public:
    // `network` must outlive the provider; null: a client of its own.
    explicit WebDavProvider(WebDavAccountConfig config, QNetworkAccessManager* network = nullptr);
    ~WebDavProvider() override;

    const WebDavAccountConfig& config() const { return m_config; }
    const TaskLifetime& taskLifetime() const override { return m_tasks; }

    // Lists the root: the connection test of a new account.
    // A listing of the root; the asker's stop ends it at once.
    OwnedTask<CloudResult<>> testConnection(CloudProgress asker = {});

    std::string id() const override { return "webdav"; }
    std::string displayName() const override { return "WebDAV"; }
    bool isSignedIn() const override;
    std::optional<std::string> signedInEmail() const override { return m_config.username; }
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return true; }
    OwnedTask<CloudResult<bool>> signIn() override;
    OwnedTask<CloudResult<bool>> signInSilently() override;
    OwnedTask<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) override;
    OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                     std::string name, std::optional<std::string> mimeType,
                                                     std::string saveDirectory, CloudProgress onProgress) override;
    OwnedTask<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy strategy, std::string name,
                                                      std::optional<std::string> folderId, std::string localPath,
                                                      std::optional<std::string> mimeType,
                                                      CloudProgress onProgress) override;
    OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string name, std::optional<std::string> parentId) override;
    OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override;

private:
    enum class NameHolder { nothing, folder, file };

    QNetworkRequest request(const std::string& path) const;
    std::string root() const;
    // PROPFIND of `path` as given to the given depth: the answer's body, or the failure.
    OwnedTask<CloudResult<QByteArray>> propfind(std::string path, QByteArray depth, CloudProgress asker = {});
    // A name check that got no answer fails: it says nothing about the name, and an upload that went on
    // could write over a file. The upload's stop ends it at once, with the stop's reason.
    OwnedTask<CloudResult<bool>> remoteExists(std::string path, CloudProgress upload);
    OwnedTask<CloudResult<std::optional<std::string>>> uniqueRemotePath(std::string folder, std::string name,
                                                                        CloudProgress upload);
    // What holds the name `path` in `folder`; the PROPFIND's own failure when the server did not say.
    OwnedTask<CloudResult<NameHolder>> nameHolder(std::string folder, std::string path);

    WebDavAccountConfig m_config;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager* m_network;
    // The file bodies, on connections of their own, end after the same silence as the client's requests.
    std::chrono::milliseconds m_silenceLimit;
    // Last, so it ends first: every coroutine of the provider stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
