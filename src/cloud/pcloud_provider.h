#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_session.h"
#include "utils/owned_task.h"

namespace vantrel {

// A pCloud account over its JSON API (GET calls whose answers carry a "result" code) with an
// authorisation-code sign-in without PKCE. Its tokens never expire and are never refreshed. Uploads
// are not offered. Without a client id in the settings nothing but the refusal of sign-in happens.
class PCloudProvider final : public CloudDriveProvider {
public:
    PCloudProvider(TokenProviderContext context, std::string accountId,
                   std::optional<OAuthTokenCredentials> credentials);
    ~PCloudProvider() override;

    // A provider holding the credentials stored for the account (none when nothing is stored).
    static QCoro::Task<std::unique_ptr<PCloudProvider>> fromAccount(TokenProviderContext context, CloudAccount account);


    std::string id() const override { return "pcloud"; }
    std::string displayName() const override { return "pCloud"; }
    bool isSignedIn() const override;
    std::optional<std::string> signedInEmail() const override;
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return false; }
    const TaskLifetime& taskLifetime() const override { return m_tasks; }

    OwnedTask<CloudResult<bool>> signIn() override;
    OwnedTask<CloudResult<bool>> signInSilently() override;
    OwnedTask<> signOut() override;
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
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    // One API call: the answer object, or the failure by its method's name.
    OwnedTask<CloudResult<nlohmann::ordered_json>> call(std::string method, Parameters parameters);
    // The file's address on one of the hosts a "getfilelink" answer names; nothing when it names none.
    static std::optional<std::string> fileLink(const nlohmann::ordered_json& answer);

    TokenProviderContext m_context;
    TokenSession m_session;
    // Last, so it ends first: every coroutine of the provider stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
