#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "models/enum_names.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;

// The categories a received file is filed under; stored by value name.
enum class ReceiveSaveCategory { image, video, audio, file, folder };

template <> struct EnumNames<ReceiveSaveCategory> {
    static constexpr std::array<std::string_view, 5> kNames{"image", "video", "audio", "file", "folder"};
};
static_assert(enumName(ReceiveSaveCategory::folder) == "folder");

// The folders the user chose for received files: one for everything and optional ones per category.
// An immutable value; changes go through copyWith.
struct ReceiveSaveLocations {
    // Per-category folders in insertion order; a category appears at most once; paths never empty.
    using CategoryPaths = std::vector<std::pair<ReceiveSaveCategory, std::string>>;

    std::optional<std::string> commonPath; // none: the default receive folder; never empty
    CategoryPaths categoryPaths;

    // The category's own folder, else the common path (which may be none).
    std::optional<std::string> pathFor(ReceiveSaveCategory category) const;

    struct Changes {
        std::optional<CategoryPaths> categoryPaths;
        bool clearCommonPath = false;          // wins over commonPath
        std::optional<std::string> commonPath; // nothing keeps the current path
    };
    ReceiveSaveLocations copyWith(const Changes& changes) const;

    // {"commonPath": text or null, "categoryPaths": {category name: path, ...}}.
    nlohmann::ordered_json toJson() const;
    // Lenient: a value that is not an object gives the default; a "commonPath" that is not a non-empty
    // text reads as none; category entries with an unknown key or a value that is not a non-empty text
    // are skipped. Never throws.
    static ReceiveSaveLocations fromJson(const nlohmann::ordered_json& value);

    bool operator==(const ReceiveSaveLocations&) const = default;
};

// Receive folder path to its access bookmark (base64).
using ReceiveLocationBookmarks = std::map<std::string, std::string>;

ReceiveSaveCategory saveCategoryForKind(TransferKind kind);

// The entries whose key and value are both non-empty texts; anything but an object gives an empty map.
ReceiveLocationBookmarks bookmarksFromJson(const nlohmann::ordered_json& value);
nlohmann::ordered_json bookmarksToJson(const ReceiveLocationBookmarks& bookmarks);

// The common path (when not empty) and every non-empty category path.
std::set<std::string> referencedReceiveLocationPaths(const ReceiveSaveLocations& locations);

// Asks the user for a folder, offering `initialPath` first: the picked entry (a folder only when its
// isDirectory is set), or nothing when the user cancelled. A host error is thrown.
using ReceiveFolderPicker =
    std::function<QCoro::Task<std::optional<SelectedTransferFile>>(std::string initialPath)>;
// The host's folder picker (FileSelectionService::pickReceiveDirectory).
ReceiveFolderPicker hostReceiveFolderPicker(AppStateServices& services);

// Where received files go: the user's choices (the settings file keeps them: SettingsController
// writes and restores them), the fixed default and import folders, and the choose and reset steps of
// the settings screens. The steps change the choices in memory; AppState's commands persist them,
// refresh the storage figures and notify.
//
// On Linux the default receive folder is "Vantrel" in the XDG Downloads folder (the documents folder
// when the platform names no Downloads folder); the image and video import folders are "Vantrel" in
// the XDG Pictures and Videos folders (the default receive folder when those are not named). No query
// creates a folder: writers create what they write into.
//
// A receive folder is never the application-support folder nor inside it
// (AppFolders::isSeparateFromAppSupport): such a stored choice is dropped when the settings are
// restored, and such a pick is refused.
class ReceiveLocations {
public:
    static constexpr std::string_view kProductFolderName = "Vantrel";

    ReceiveLocations(AppStateServices& services, const AppFolders& folders, ReceiveFolderPicker picker);
    ~ReceiveLocations();
    ReceiveLocations(const ReceiveLocations&) = delete;
    ReceiveLocations& operator=(const ReceiveLocations&) = delete;

    const ReceiveSaveLocations& locations() const { return m_locations; }
    const ReceiveLocationBookmarks& bookmarks() const { return m_bookmarks; }

    // The settings load: replaces both values (dropping folders that are not separate from the
    // application-support folder), then prunes unused bookmarks. Does not notify.
    void restore(const nlohmann::ordered_json& locationsJson, const nlohmann::ordered_json& bookmarksJson);

    std::string defaultReceivedFilesDirectory() const;
    std::string imageImportDirectory() const;
    std::string videoImportDirectory() const;
    std::string defaultDirectoryForCategory(ReceiveSaveCategory category) const;

    // The common path (no category) or the category's path; the default receive folder when none.
    std::string receivedFilesDirectoryForCategory(std::optional<ReceiveSaveCategory> category) const;
    std::string receivedFilesDirectory() const;
    std::string receivedFilesDirectoryForKind(TransferKind kind) const;

    std::string receivedFilesLocationLabel() const;
    std::string receivedFilesLocationLabelForCategory(ReceiveSaveCategory category) const;

    // True when a folder was chosen (kept with its bookmark; the previous folder's bookmark goes when
    // nothing uses it any more); false when the user cancelled, picked something that is not a folder,
    // or picked a folder that is not separate from the application-support folder. A host error is
    // thrown before anything changed.
    OwnedTask<bool> chooseReceiveLocationFor(ReceiveSaveCategory category);
    OwnedTask<bool> chooseCommonReceiveLocation();
    // Back to the default folder; the bookmark goes when nothing uses it any more.
    void resetReceiveLocationFor(ReceiveSaveCategory category);
    void resetCommonReceiveLocation();
    // Always true on this platform.
    bool ensureReceiveLocationAvailableForKind(TransferKind kind) const;

    // Drops every bookmark whose path no receive folder uses. Does not notify.
    void pruneUnusedReceiveLocationBookmarks();

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    bool isAllowedReceiveFolder(const std::string& path) const;
    OwnedTask<std::optional<SelectedTransferFile>> pickFolder(std::string initialPath);
    // After a choice: keeps the folder's bookmark, releases the previous folder when nothing uses it.
    void keepChosenFolder(const SelectedTransferFile& picked, const std::optional<std::string>& previous);
    void releaseUnusedAccess(const std::vector<std::string>& oldPaths);

    AppStateServices& m_services;
    const AppFolders& m_folders;
    ReceiveFolderPicker m_picker;
    ReceiveSaveLocations m_locations;
    ReceiveLocationBookmarks m_bookmarks;
    // Last, so it ends first: every coroutine of the locations stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
