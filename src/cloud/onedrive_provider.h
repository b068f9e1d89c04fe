#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QNetworkRequest>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_session.h"
#include "utils/owned_task.h"

namespace vantrel {

namespace cloud_http {
struct Answer;
}

// A OneDrive account over the Graph API with a PKCE sign-in at the identity platform; an expired
// access token is refreshed before each call. Only the first page of a listing is read, and uploads
// are not offered. Without a client id in the settings nothing but the refusal of sign-in happens.
class OneDriveProvider final : public CloudDriveProvider {
public:
    static constexpr std::string_view kScope = "offline_access Files.ReadWrite.All User.Read";

    OneDriveProvider(TokenProviderContext context, std::string accountId,
                     std::optional<OAuthTokenCredentials> credentials);
    ~OneDriveProvider() override;

    // A provider holding the credentials stored for the account (none when nothing is stored).
    static QCoro::Task<std::unique_ptr<OneDriveProvider>> fromAccount(TokenProviderContext context,
                                                                      CloudAccount account);


    std::string id() const override { return "onedrive"; }
    std::string displayName() const override { return "OneDrive"; }
    bool isSignedIn() const override;
    std::optional<std::string> signedInEmail() const override;
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return false; }
    const TaskLifetime& taskLifetime() const override { return m_tasks; }

    OwnedTask<CloudResult<bool>> signIn() override;
    OwnedTask<CloudResult<bool>> signInSilently() override;
    OwnedTask<> signOut() override;
    OwnedTask<CloudResult<>> refreshTokenIfNeeded() override;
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
    using Answer = cloud_http::Answer;
    // A Graph request to `path` with the bearer header after the refresh check.
    OwnedTask<CloudResult<QNetworkRequest>> graphRequest(std::string path);
    OwnedTask<Answer> send(QNetworkRequest request, QByteArray verb, QByteArray body = {});
    OwnedTask<> fetchAccountEmail();
    std::string childrenPath(const std::optional<std::string>& folderId) const;
    std::string tokenUrl() const;
    TokenSessionProfile sessionProfile() const;

    TokenProviderContext m_context;
    TokenSession m_session;
    // Last, so it ends first: every coroutine of the provider stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
