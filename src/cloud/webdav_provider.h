#pragma once

#include <memory>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace vantrel {

// A WebDAV server with HTTP Basic authentication: PROPFIND lists, GET downloads (to a ".part" file
// renamed when complete), HEAD tests existence, PUT uploads (streamed from disk on a connection of
// its own), MKCOL makes folders, MOVE renames and DELETE removes.
// It holds no session: every request carries the credentials, and only to the server's own origin
// (a redirect to another origin is not followed; an upload follows no redirect at all).
class WebDavProvider final : public CloudDriveProvider {
public:
    // `network` must outlive the provider; null: a client of its own.
    explicit WebDavProvider(WebDavAccountConfig config, QNetworkAccessManager* network = nullptr);
    ~WebDavProvider() override;

    const WebDavAccountConfig& config() const { return m_config; }
    // Lists the root: the connection test of a new account.
    QCoro::Task<CloudResult<>> testConnection();

    std::string id() const override { return "webdav"; }
    std::string displayName() const override { return "WebDAV"; }
    bool isSignedIn() const override;
    std::optional<std::string> signedInEmail() const override { return m_config.username; }
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return true; }
    QCoro::Task<CloudResult<bool>> signIn() override;
    QCoro::Task<CloudResult<bool>> signInSilently() override;
    QCoro::Task<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) override;
    QCoro::Task<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                       std::string name, std::optional<std::string> mimeType,
                                                       std::string saveDirectory, CloudProgress onProgress) override;
    QCoro::Task<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy strategy, std::string name,
                                                        std::optional<std::string> folderId, std::string localPath,
                                                        std::optional<std::string> mimeType,
                                                        CloudProgress onProgress) override;
    QCoro::Task<CloudResult<CloudDriveItem>> createFolder(std::string name, std::optional<std::string> parentId) override;
    // MOVE within the same folder, never over an existing item.
    QCoro::Task<CloudResult<CloudDriveItem>> renameItem(CloudDriveItem item, std::string newName) override;
    QCoro::Task<CloudResult<>> deleteItem(CloudDriveItem item) override;
    QCoro::Task<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override;

private:
    QNetworkRequest request(const std::string& path) const;
    std::string root() const;
    QCoro::Task<bool> remoteExists(std::string path);
    QCoro::Task<std::optional<std::string>> uniqueRemotePath(std::string folder, std::string name);

    WebDavAccountConfig m_config;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager* m_network;
};

} // namespace vantrel
