#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_provider.h"
#include "cloud/google_drive_picker.h"
#include "cloud/google_oauth_config.h"
#include "platform/google_sign_in_client.h"
#include "utils/owned_task.h"

class QNetworkAccessManager;

namespace vantrel {

class GoogleDriveApi;

// Google Drive through the platform's Google sign-in client: the provider keeps no credentials of its
// own, only the signed-in account and a Drive client over the authenticated HTTP client the sign-in
// client hands out. Its files land in the application folder "Vantrel" at the top of the Drive, found
// or made once per sign-in. One provider serves every Google Drive account of the run.
class GoogleDriveProvider final : public CloudDriveProvider {
public:
    // The account id of the provider itself (accounts of earlier runs were stored under it).
    static constexpr std::string_view kAccountId = "google_default";
    static constexpr std::string_view kAppFolderName = "Vantrel";
    // The application folder's name in earlier versions: renamed when no "Vantrel" folder exists.
    static constexpr std::string_view kLegacyFolderName = "Pellix";
    // The message of a sign-in that cannot be restored (the failure is signedOut: screens ask to reconnect).
    static constexpr std::string_view kSessionLost = "the Google Drive sign-in cannot be restored";
    static constexpr std::string_view kPermissionRefused =
        "Google Drive permission was not granted. Please allow Drive access and try again.";
    // A listing follows the service's pages up to this many (100 entries each): a folder larger than
    // that is listed up to there.
    static constexpr int kMaxListingPages = 100;

    // What a Google Workspace item is downloaded as.
    struct ExportTarget {
        std::string_view mimeType;
        std::string_view extension;
    };
    static std::optional<ExportTarget> googleAppsExportTarget(std::string_view driveType);
    // The folder a listing asks for: trimmed; nothing, "", "root", ".", "/" and "根目录" are "root".
    static std::string normalizeFolderId(const std::optional<std::string>& folderId);

    GoogleDriveProvider(GoogleSignInClient& signInClient, CloudOAuthHelper& oauth,
                        QNetworkAccessManager& network, GoogleOAuthConfig config);
    ~GoogleDriveProvider() override;
    GoogleDriveProvider(const GoogleDriveProvider&) = delete;
    GoogleDriveProvider& operator=(const GoogleDriveProvider&) = delete;

    std::string id() const override { return "google_drive"; }
    std::string displayName() const override { return "Google Drive"; }
    bool isSignedIn() const override { return m_account.has_value(); }
    std::optional<std::string> signedInEmail() const override;
    bool supportsStreaming() const override { return false; }
    bool supportsUpload() const override { return true; }

    const TaskLifetime& taskLifetime() const override { return m_tasks; }

    // The interactive sign-in: true when Drive can be used; false when the user cancelled.
    OwnedTask<CloudResult<bool>> signIn() override;
    // Restores the sign-in client's earlier sign-in; never fails (false instead).
    OwnedTask<CloudResult<bool>> signInSilently() override;
    OwnedTask<> signOut() override;
    // The sign-in, interactive when the session cannot be restored; never fails: false when no
    // session came of it.
    OwnedTask<bool> reconnectInteractively();

    OwnedTask<CloudResult<std::vector<CloudDriveItem>>>
    listFolder(std::optional<std::string> folderId) override;
    OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                     std::string name, std::optional<std::string> mimeType,
                                                     std::string saveDirectory,
                                                     CloudProgress onProgress) override;
    // No folder id: into the application folder. The conflict strategy is not used.
    OwnedTask<CloudResult<CloudDriveItem>>
    uploadFile(CloudConflictStrategy strategy, std::string name, std::optional<std::string> folderId,
               std::string localPath, std::optional<std::string> mimeType, CloudProgress onProgress) override;
    OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string name,
                                                        std::optional<std::string> parentId) override;
    OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override;
    OwnedTask<std::optional<QByteArray>> fetchThumbnailBytes(CloudDriveItem item) override;

    // Lets the user pick files in Google's picker and copies them into the folder (the application
    // folder when none or "root" is given); picked folders are given back as they are. Empty when
    // nothing was picked; a file that cannot be read or copied is left out.
    OwnedTask<CloudResult<std::vector<CloudDriveItem>>>
    pickAndImportExistingFiles(std::optional<std::string> folderId);

private:
    using Api = std::shared_ptr<GoogleDriveApi>;

    OwnedTask<CloudResult<>> ensureSignedIn(bool interactive);
    OwnedTask<CloudResult<Api>> requireApi();
    // A Drive client over a freshly handed-out authenticated HTTP client.
    OwnedTask<CloudResult<Api>> authenticatedHttpClient();
    OwnedTask<CloudResult<>> bindAccount(GoogleAccount account);
    void clearLocalSession();
    OwnedTask<CloudResult<bool>> ensureDriveScopes(bool interactive);
    OwnedTask<bool> probeDriveAccess();
    OwnedTask<CloudResult<std::string>> ensureAppFolderId();
    static QCoro::Task<CloudResult<std::optional<std::string>>> findRootFolderId(Api api, std::string name);
    OwnedTask<CloudResult<std::string>>
    exportGoogleWorkspaceFile(CloudConflictStrategy strategy, std::string fileId, std::string name,
                              std::string driveType, std::string saveDirectory, CloudProgress onProgress);

    GoogleSignInClient& m_signInClient;
    QNetworkAccessManager& m_network;
    GoogleOAuthConfig m_config;
    GoogleDrivePicker m_picker;
    std::optional<GoogleAccount> m_account;
    Api m_api;
    std::optional<std::string> m_appFolderId;
    // Last, so it ends first: every coroutine of the provider stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
