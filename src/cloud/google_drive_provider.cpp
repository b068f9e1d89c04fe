#include "cloud/google_drive_provider.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGoogleDrive, "vantrel.cloud.googledrive")

namespace vantrel {

QCoro::Task<CloudResult<bool>> GoogleDriveProvider::signInSilently() {
    qCInfo(lcGoogleDrive, "no session restored: %s", kSignInUnavailable.data());
    co_return false;
}

QCoro::Task<CloudResult<bool>> GoogleDriveProvider::signIn() {
    // An interactive sign-in first tries the silent one, then signs the client out (its failure is
    // ignored) and asks the user; here the request itself fails.
    co_await signInSilently();
    qCWarning(lcGoogleDrive, "interactive sign-in failed: %s", kSignInUnavailable.data());
    co_return cloudError(std::string(kSignInUnavailable));
}

QCoro::Task<bool> GoogleDriveProvider::reconnectInteractively() {
    const CloudResult<bool> signedIn = co_await signIn();
    co_return signedIn.ok() && signedIn.value() && isSignedIn();
}

QCoro::Task<CloudError> GoogleDriveProvider::sessionFailure() {
    co_await signInSilently();
    qCWarning(lcGoogleDrive, "a Drive operation found no session");
    co_return cloudError(std::string(kSessionLost));
}

QCoro::Task<CloudResult<std::vector<CloudDriveItem>>> GoogleDriveProvider::listFolder(
    [[maybe_unused]] std::optional<std::string> folderId) {
    co_return co_await sessionFailure();
}

QCoro::Task<CloudResult<std::string>> GoogleDriveProvider::downloadFile(
    [[maybe_unused]] CloudConflictStrategy strategy, [[maybe_unused]] std::string remoteId,
    [[maybe_unused]] std::string name, [[maybe_unused]] std::optional<std::string> mimeType,
    [[maybe_unused]] std::string saveDirectory, [[maybe_unused]] CloudProgress onProgress) {
    co_return co_await sessionFailure();
}

QCoro::Task<CloudResult<CloudDriveItem>> GoogleDriveProvider::uploadFile(
    [[maybe_unused]] CloudConflictStrategy strategy, [[maybe_unused]] std::string name,
    [[maybe_unused]] std::optional<std::string> folderId, [[maybe_unused]] std::string localPath,
    [[maybe_unused]] std::optional<std::string> mimeType, [[maybe_unused]] CloudProgress onProgress) {
    co_return co_await sessionFailure();
}

QCoro::Task<CloudResult<CloudDriveItem>> GoogleDriveProvider::createFolder(
    [[maybe_unused]] std::string name, [[maybe_unused]] std::optional<std::string> parentId) {
    co_return co_await sessionFailure();
}

QCoro::Task<CloudResult<std::optional<std::string>>> GoogleDriveProvider::resolveStreamUrl(
    [[maybe_unused]] CloudDriveItem item) {
    co_return std::optional<std::string>();
}

} // namespace vantrel
