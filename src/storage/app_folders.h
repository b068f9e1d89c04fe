#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "branding/storage_folder_migration.h"
#include "models/media_records.h"

namespace vantrel {

struct AppStateServices;
struct MessageFileFolders;

// Every file and folder the state hub keeps, as paths joined with "/". Computing a path never creates
// anything; each writer creates the folder it writes into.
//
// The application-support folder is the platform's (services.folders.appSupport()). Data left by
// earlier product names lives beside it: "Pellix" (merged into the application-support folder on
// every request for it) and "Orvane", "Corvella", "Tessary" (read once by their loaders).
class AppFolders {
public:
    static constexpr std::string_view kLegacyStorageName = StorageFolderMigration::kLegacyFolderName;
    static constexpr std::string_view kStorageName = StorageFolderMigration::kFolderName;

    explicit AppFolders(AppStateServices& services);

    // The application-support folder, after merging a legacy "Pellix" folder beside it into it (one
    // existence check once that folder is gone).
    std::string appSupportDirectory() const;
    // The same path without the migration.
    std::string unmigratedAppSupportDirectory() const;
    // The user's documents folder; none when the platform has none.
    std::optional<std::string> documentsPath() const;

    std::string identityFilePath() const;                            // "/identity.json"
    std::string profileFilePath(std::string_view localPeerId) const; // "/profile_<segment>.json"
    std::string settingsFilePath() const;                            // "/settings.json"
    std::string messageStorePath() const;                            // "/messages.json"
    std::string mediaLibraryIndexPath() const;                       // "/media_library.json"
    std::string previewsDirectory() const;                           // "/previews"
    // The preview file of a message (key: the message id, or the id, "::" and the attachment name).
    std::string previewFilePath(std::string_view key) const;
    std::string outgoingQueueDirectory() const;       // "/outgoing_queue"
    std::string outgoingFoldersDirectory() const;     // "/outgoing_folders"
    std::string incomingFoldersDirectory() const;     // "/incoming_folders"
    std::string webTransferIncomingDirectory() const; // "/.web_transfer/incoming"
    // Where imported copies of a kind go: documents/Vantrel/MediaLibrary/<Kind> when there is a
    // documents folder, else <app support>/media_library_files/<Kind>.
    std::string mediaLibraryStorageDirectory(MediaFileKind kind) const;
    // Every folder whose files are the media library's own copies: both places above (without the
    // kind) and the earlier product's documents/Pellix/MediaLibrary.
    std::vector<std::string> mediaLibraryStorageRoots() const;
    // The application-support folder and the library's storage, for the deletions of a conversation.
    MessageFileFolders messageFileFolders() const;
    // The read-only data folders of earlier products beside the application-support folder, in the
    // order they are consulted: "Orvane", "Corvella", "Tessary".
    std::vector<std::string> legacyDataDirectories() const;
    // The home folder: the value of HOME when it is set and not empty.
    static std::optional<std::string> sandboxHomePath();
    // The read-only data folder an earlier product shared between its installations in the home
    // folder: HOME "/Documents/Shared/brevin/.tessary_data", only when HOME holds no
    // "/Library/Containers/" and that folder exists.
    static std::optional<std::string> sharedWorkspaceDataDirectory();

    // True when `folder` is neither the application-support folder nor inside it (compared after
    // resolving links where the folders exist); a folder that contains it is separate. A receive folder
    // must pass this.
    bool isSeparateFromAppSupport(const std::string& folder) const;

    // The start-up pass over the user's folders (documents, downloads, pictures, videos): a "Pellix"
    // folder in any of them becomes, or is merged into, "Vantrel" beside it. Never fails.
    QCoro::Task<> migrateLegacyStorageFolders() const;

    // One identifier as one file-name component: every run of characters outside A-Z, a-z, 0-9, ".",
    // "_" and "-" becomes one "_"; an empty result is "local".
    static std::string safeStorageSegment(std::string_view text);

private:
    std::string inAppSupport(std::string_view relative) const;

    AppStateServices& m_services;
};

} // namespace vantrel
