#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>


#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_progress.h"
#include "cloud/cloud_result.h"
#include "utils/owned_task.h"

namespace vantrel {

// One cloud back end serving one account. Everything above the providers (drive service, transfer
// queue, browser, playback, thumbnails) works only through this interface, and holds the provider
// (shared) while it awaits one of its tasks. Failures are results whose message is the text the user sees.
class CloudDriveProvider {
public:
    virtual ~CloudDriveProvider() = default;

    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    virtual bool isSignedIn() const = 0;
    virtual std::optional<std::string> signedInEmail() const = 0;
    virtual bool supportsStreaming() const = 0;
    virtual bool supportsUpload() const = 0;
    // Bounds the provider's tasks; each provider declares it after everything its tasks touch.
    virtual const TaskLifetime& taskLifetime() const = 0;

    // Interactive sign-in or connection test: true when usable, false when the user gave no
    // authorisation.
    virtual OwnedTask<CloudResult<bool>> signIn() = 0;
    virtual OwnedTask<CloudResult<bool>> signInSilently() = 0;
    virtual OwnedTask<> signOut() { co_return; }
    virtual OwnedTask<CloudResult<>> refreshTokenIfNeeded() { co_return CloudResult<>(); }

    // The children of a folder (nothing: the root), in the item order.
    virtual OwnedTask<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) = 0;
    // Writes the file into `saveDirectory` under `name` with the local conflict rule; the local path.
    virtual OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                             std::string name, std::optional<std::string> mimeType,
                                                             std::string saveDirectory, CloudProgress onProgress) = 0;
    virtual OwnedTask<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy strategy, std::string name,
                                                              std::optional<std::string> folderId,
                                                              std::string localPath,
                                                              std::optional<std::string> mimeType,
                                                              CloudProgress onProgress) = 0;
    virtual OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string name,
                                                                std::optional<std::string> parentId) = 0;
    // An address a media player can open directly, or nothing.
    virtual OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) = 0;
    virtual OwnedTask<std::optional<QByteArray>> fetchThumbnailBytes([[maybe_unused]] CloudDriveItem item) {
        co_return std::nullopt;
    }
};

} // namespace vantrel
