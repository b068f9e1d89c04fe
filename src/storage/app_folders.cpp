/*
 * Builds the paths of the application's stored data from the platform's folders and brings data
 * kept under an older folder name to the current one. Files in the application-support folder get
 * their path through inAppSupport, which runs that folder's migration first; code that needs only
 * the location uses the unmigrated path. The media library prefers the documents folder and falls
 * back to application support. No path is cached, so each request asks the platform folders again.
 */
#include "storage/app_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QtGlobal>

#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "utils/platform_folders.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyDataNames[] = {"Orvane", "Corvella", "Tessary"};
// The library's storage in the application-support folder, used when there is no documents folder.
constexpr std::string_view kAppSupportLibraryName = "media_library_files";

// The library's storage in the documents folder's product folder `product`.
std::string libraryStorageIn(const std::string& documents, std::string_view product) {
    return documents + "/" + std::string(product) + "/MediaLibrary";
}

// `path` should not end in a slash: "/a/b" gives "/a", but "/a/b/" gives "/a/b".
std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// These names are part of the paths on disk: after a change here, new copies go to a different
// folder while existing ones stay where they are.
std::string_view kindFolderName(MediaFileKind kind) {
    switch (kind) {
    case MediaFileKind::image:
        return "Images";
    case MediaFileKind::video:
        return "Videos";
    case MediaFileKind::audio:
        return "Audio";
    case MediaFileKind::document:
        return "Documents";
    case MediaFileKind::file:
        return "Files";
    case MediaFileKind::folder:
        return "Folders";
    }
    // Reached only by a value outside the listed kinds, which is then stored as a plain file.
    return "Files";
}

} // namespace

AppFolders::AppFolders(AppStateServices& services) : m_services(services) {}

std::string AppFolders::unmigratedAppSupportDirectory() const {
    return m_services.folders.appSupport();
}

std::string AppFolders::appSupportDirectory() const {
    const std::string folder = unmigratedAppSupportDirectory();
    // The older folder is looked for beside the current one, under the same parent. The merge runs
    // before the path is returned, so a caller opens its file after it and not before.
    StorageFolderMigration::migrateFolderSync(
        (fs::path(parentOf(folder)) / std::string(kLegacyStorageName)).string(), folder);
    return folder;
}

std::optional<std::string> AppFolders::documentsPath() const {
    std::string documents = m_services.folders.documents();
    // An empty path becomes "none" here; joined as it is, it would give library paths that start
    // at the root of the file system.
    if (documents.empty()) {
        return std::nullopt;
    }
    return documents;
}

// `relative` has no leading slash and may span several levels, as ".web_transfer/incoming" does.
std::string AppFolders::inAppSupport(std::string_view relative) const {
    return appSupportDirectory() + "/" + std::string(relative);
}

std::string AppFolders::identityFilePath() const {
    return inAppSupport("identity.json");
}

std::string AppFolders::profileFilePath(std::string_view localPeerId) const {
    return inAppSupport("profile_" + safeStorageSegment(localPeerId) + ".json");
}

std::string AppFolders::settingsFilePath() const {
    return inAppSupport("settings.json");
}

std::string AppFolders::messageStorePath() const {
    return inAppSupport("messages.json");
}

std::string AppFolders::mediaLibraryIndexPath() const {
    return inAppSupport("media_library.json");
}

std::string AppFolders::previewsDirectory() const {
    return inAppSupport("previews");
}

// The key's separators are folded as well: "42::a b.png" becomes the file name "42_a_b.png".
std::string AppFolders::previewFilePath(std::string_view key) const {
    return previewsDirectory() + "/" + safeStorageSegment(key);
}

std::string AppFolders::outgoingQueueDirectory() const {
    return inAppSupport("outgoing_queue");
}

std::string AppFolders::outgoingFoldersDirectory() const {
    return inAppSupport("outgoing_folders");
}

std::string AppFolders::incomingFoldersDirectory() const {
    return inAppSupport("incoming_folders");
}

std::string AppFolders::webTransferIncomingDirectory() const {
    return inAppSupport(".web_transfer/incoming");
}

std::string AppFolders::mediaLibraryStorageDirectory(MediaFileKind kind) const {
    const std::optional<std::string> documents = documentsPath();
    // Only the chosen branch is evaluated, so with a documents folder this does not touch
    // application support or start its migration.
    const std::string base =
        documents ? libraryStorageIn(*documents, kStorageName) : inAppSupport(kAppSupportLibraryName);
    return base + "/" + std::string(kindFolderName(kind));
}

// Any place mediaLibraryStorageDirectory can choose must be listed here too, or its copies would
// not count as the library's own. The application-support root is included even when there is a
// documents folder, since copies may have been put there while there was none.
std::vector<std::string> AppFolders::mediaLibraryStorageRoots() const {
    std::vector<std::string> roots;
    if (const std::optional<std::string> documents = documentsPath()) {
        roots.push_back(libraryStorageIn(*documents, kStorageName));
        roots.push_back(libraryStorageIn(*documents, kLegacyStorageName));
    }
    roots.push_back(inAppSupport(kAppSupportLibraryName));
    return roots;
}

MessageFileFolders AppFolders::messageFileFolders() const {
    return MessageFileFolders{appSupportDirectory(), mediaLibraryStorageRoots()};
}

std::vector<std::string> AppFolders::legacyDataDirectories() const {
    // The unmigrated path is enough to find the parent, so listing these folders does not set off
    // a merge. Whether they exist is left to the caller.
    const std::string parent = parentOf(unmigratedAppSupportDirectory());
    std::vector<std::string> folders;
    for (std::string_view name : kLegacyDataNames) {
        folders.push_back(parent + "/" + std::string(name));
    }
    return folders;
}

std::optional<std::string> AppFolders::sandboxHomePath() {
    // An unset variable reads as an empty string, so unset and empty both end as "none".
    std::string home = qEnvironmentVariable("HOME").toStdString();
    if (home.empty()) {
        return std::nullopt;
    }
    return home;
}

std::optional<std::string> AppFolders::sharedWorkspaceDataDirectory() {
    const std::optional<std::string> home = sandboxHomePath();
    // On macOS a sandboxed application's HOME lies inside its container, not in the user's real
    // home folder.
    if (!home || home->find("/Library/Containers/") != std::string::npos) {
        return std::nullopt;
    }
    std::string folder = *home + "/Documents/Shared/brevin/.tessary_data";
    std::error_code error;
    // With the error_code overload a folder that cannot be examined counts as absent instead of
    // throwing.
    if (!fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

bool AppFolders::isSeparateFromAppSupport(const std::string& folder) const {
    // Only the application-support folder itself and what lies inside it are refused: a folder that
    // contains it (the home folder, say) is an ordinary place for received files. A link to either is
    // followed: received files would land where it points.
    return !isWithinFolder(resolvedPath(folder), unmigratedAppSupportDirectory());
}

QCoro::Task<> AppFolders::migrateLegacyStorageFolders() const {
    std::vector<std::string> parents;
    // Skips folders the platform does not have and visits a folder that serves two purposes once.
    // Paths are compared as text, so two spellings of one folder are both visited.
    const auto addParent = [&parents](const std::string& parent) {
        if (!parent.empty() && std::find(parents.begin(), parents.end(), parent) == parents.end()) {
            parents.push_back(parent);
        }
    };
    addParent(documentsPath().value_or(""));
    addParent(m_services.folders.downloads());
    addParent(m_services.folders.pictures());
    addParent(m_services.folders.videos());
    // Nothing is awaited: the folders are handled one after another, and the thread running this
    // is busy until the last is done.
    for (const std::string& parent : parents) {
        StorageFolderMigration::migrateParentSync(parent);
    }
    co_return;
}

std::string AppFolders::safeStorageSegment(std::string_view text) {
    std::string segment;
    bool inRun = false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (allowed) {
            segment.push_back(c);
            inRun = false;
        } else if (!inRun) {
            segment.push_back('_');
            inRun = true;
        }
    }
    return segment.empty() ? std::string("local") : segment;
}

} // namespace vantrel
