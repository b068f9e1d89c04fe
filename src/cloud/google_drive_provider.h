#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_drive_provider.h"

namespace vantrel {

// A Google Drive account. Drive is reached only through the platform's Google sign-in client, and
// this platform serves none: every sign-in call fails, so a silent sign-in gives false, an
// interactive one fails with the sign-in client's error, and every file operation fails as a session
// that cannot be restored (the text the browser offers a reconnect on). Stored accounts of this kind
// keep their place in the account list without a usable session.
class GoogleDriveProvider final : public CloudDriveProvider {
public:
    // The sign-in client's error on a platform without a Google sign-in channel.
    static constexpr std::string_view kSignInUnavailable = "Google sign-in is not available on this platform";
    static constexpr std::string_view kSessionLost = "Google Drive 登录已失效，请重新连接账号";

    std::string id() const override { return "google_drive"; }
    std::string displayName() const override { return "Google Drive"; }
    bool isSignedIn() const override { return false; }
    std::optional<std::string> signedInEmail() const override { return std::nullopt; }
    bool supportsStreaming() const override { return false; }
    bool supportsUpload() const override { return true; }
    QCoro::Task<CloudResult<bool>> signIn() override;
    QCoro::Task<CloudResult<bool>> signInSilently() override;
    // Reconnecting runs the interactive sign-in and never fails: false when no session came of it.
    QCoro::Task<bool> reconnectInteractively();
    QCoro::Task<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) override;
    QCoro::Task<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                       std::string name, std::optional<std::string> mimeType,
                                                       std::string saveDirectory, CloudProgress onProgress) override;
    QCoro::Task<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy strategy, std::string name,
                                                        std::optional<std::string> folderId, std::string localPath,
                                                        std::optional<std::string> mimeType,
                                                        CloudProgress onProgress) override;
    QCoro::Task<CloudResult<CloudDriveItem>> createFolder(std::string name, std::optional<std::string> parentId) override;
    QCoro::Task<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override;

private:
    // Restores the session before a file operation: silently, and this platform has none to restore.
    QCoro::Task<CloudError> sessionFailure();
};

} // namespace vantrel
