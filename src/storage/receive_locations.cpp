#include "storage/receive_locations.h"

#include <algorithm>
#include <utility>

#include <QDir>

#include <nlohmann/json.hpp>

#include "platform/file_selection_service.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "utils/platform_folders.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

bool isNonEmptyText(const Json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

void setCategoryPath(ReceiveSaveLocations::CategoryPaths& paths, ReceiveSaveCategory category,
                     std::string path) {
    const auto existing = std::find_if(paths.begin(), paths.end(),
                                       [category](const auto& entry) { return entry.first == category; });
    if (existing != paths.end()) {
        existing->second = std::move(path);
    } else {
        paths.emplace_back(category, std::move(path));
    }
}

std::optional<std::string> categoryEntry(const ReceiveSaveLocations& locations,
                                         ReceiveSaveCategory category) {
    for (const auto& [entryCategory, path] : locations.categoryPaths) {
        if (entryCategory == category) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ReceiveSaveLocations::pathFor(ReceiveSaveCategory category) const {
    if (auto path = categoryEntry(*this, category)) {
        return path;
    }
    return commonPath;
}

ReceiveSaveLocations ReceiveSaveLocations::copyWith(const Changes& changes) const {
    ReceiveSaveLocations copy;
    copy.commonPath =
        changes.clearCommonPath ? std::nullopt : (changes.commonPath ? changes.commonPath : commonPath);
    copy.categoryPaths = changes.categoryPaths ? *changes.categoryPaths : categoryPaths;
    return copy;
}

Json ReceiveSaveLocations::toJson() const {
    Json categories = Json::object();
    for (const auto& [category, path] : categoryPaths) {
        categories[std::string(enumName(category))] = path;
    }
    Json document = Json::object();
    document["commonPath"] = commonPath ? Json(*commonPath) : Json(nullptr);
    document["categoryPaths"] = std::move(categories);
    return document;
}

ReceiveSaveLocations ReceiveSaveLocations::fromJson(const Json& value) {
    ReceiveSaveLocations locations;
    if (!value.is_object()) {
        return locations;
    }
    if (const auto common = value.find("commonPath"); common != value.end() && isNonEmptyText(*common)) {
        locations.commonPath = common->get<std::string>();
    }
    const auto categories = value.find("categoryPaths");
    if (categories != value.end() && categories->is_object()) {
        for (const auto& [key, path] : categories->items()) {
            const auto category = parseEnum<ReceiveSaveCategory>(key);
            if (category && isNonEmptyText(path)) {
                setCategoryPath(locations.categoryPaths, *category, path.get<std::string>());
            }
        }
    }
    return locations;
}

ReceiveSaveCategory saveCategoryForKind(TransferKind kind) {
    switch (kind) {
    case TransferKind::image:
        return ReceiveSaveCategory::image;
    case TransferKind::video:
        return ReceiveSaveCategory::video;
    case TransferKind::audio:
        return ReceiveSaveCategory::audio;
    case TransferKind::folderZip:
        return ReceiveSaveCategory::folder;
    case TransferKind::file:
    case TransferKind::text:
    case TransferKind::clipboard:
        return ReceiveSaveCategory::file;
    }
    return ReceiveSaveCategory::file;
}

ReceiveLocationBookmarks bookmarksFromJson(const Json& value) {
    ReceiveLocationBookmarks bookmarks;
    if (!value.is_object()) {
        return bookmarks;
    }
    for (const auto& [path, bookmark] : value.items()) {
        if (!path.empty() && isNonEmptyText(bookmark)) {
            bookmarks[path] = bookmark.get<std::string>();
        }
    }
    return bookmarks;
}

Json bookmarksToJson(const ReceiveLocationBookmarks& bookmarks) {
    Json document = Json::object();
    for (const auto& [path, bookmark] : bookmarks) {
        document[path] = bookmark;
    }
    return document;
}

std::set<std::string> referencedReceiveLocationPaths(const ReceiveSaveLocations& locations) {
    std::set<std::string> paths;
    if (isNonEmpty(locations.commonPath)) {
        paths.insert(*locations.commonPath);
    }
    for (const auto& [category, path] : locations.categoryPaths) {
        if (!path.empty()) {
            paths.insert(path);
        }
    }
    return paths;
}

ReceiveFolderPicker hostReceiveFolderPicker(AppStateServices& services) {
    // The picker keeps the service: a call outlives the expression that made it.
    return [files = FileSelectionService(services.messenger)](std::string initialPath) {
        return files.pickReceiveDirectory(std::move(initialPath));
    };
}

ReceiveLocations::ReceiveLocations(AppStateServices& services, const AppFolders& folders, ReceiveFolderPicker picker)
    : m_services(services), m_folders(folders), m_picker(std::move(picker)) {}

ReceiveLocations::~ReceiveLocations() {
    m_lifetime.end();
}

void ReceiveLocations::restore(const Json& locationsJson, const Json& bookmarksJson) {
    ReceiveSaveLocations locations = ReceiveSaveLocations::fromJson(locationsJson);
    if (locations.commonPath && !isAllowedReceiveFolder(*locations.commonPath)) {
        locations.commonPath.reset();
    }
    std::erase_if(locations.categoryPaths,
                  [this](const auto& entry) { return !isAllowedReceiveFolder(entry.second); });
    m_locations = std::move(locations);
    m_bookmarks = bookmarksFromJson(bookmarksJson);
    pruneUnusedReceiveLocationBookmarks();
}

std::string ReceiveLocations::defaultReceivedFilesDirectory() const {
    std::string base = m_services.folders.downloads();
    if (base.empty()) {
        base = m_services.folders.documents();
    }
    if (base.empty()) {
        base = QDir::homePath().toStdString();
    }
    return base + "/" + std::string(kProductFolderName);
}

std::string ReceiveLocations::imageImportDirectory() const {
    const std::string pictures = m_services.folders.pictures();
    return pictures.empty() ? defaultReceivedFilesDirectory()
                            : pictures + "/" + std::string(kProductFolderName);
}

std::string ReceiveLocations::videoImportDirectory() const {
    const std::string videos = m_services.folders.videos();
    return videos.empty() ? defaultReceivedFilesDirectory() : videos + "/" + std::string(kProductFolderName);
}

std::string ReceiveLocations::defaultDirectoryForCategory(ReceiveSaveCategory) const {
    return defaultReceivedFilesDirectory();
}

std::string
ReceiveLocations::receivedFilesDirectoryForCategory(std::optional<ReceiveSaveCategory> category) const {
    const std::optional<std::string> path =
        category ? m_locations.pathFor(*category) : m_locations.commonPath;
    return isNonEmpty(path) ? *path : defaultReceivedFilesDirectory();
}

std::string ReceiveLocations::receivedFilesDirectory() const {
    return receivedFilesDirectoryForCategory(std::nullopt);
}

std::string ReceiveLocations::receivedFilesDirectoryForKind(TransferKind kind) const {
    return receivedFilesDirectoryForCategory(saveCategoryForKind(kind));
}

std::string ReceiveLocations::receivedFilesLocationLabel() const {
    return isNonEmpty(m_locations.commonPath) ? *m_locations.commonPath : receivedFilesDirectory();
}

std::string ReceiveLocations::receivedFilesLocationLabelForCategory(ReceiveSaveCategory category) const {
    const std::optional<std::string> path = m_locations.pathFor(category);
    return isNonEmpty(path) ? *path : defaultReceivedFilesDirectory();
}

OwnedTask<bool> ReceiveLocations::chooseReceiveLocationFor(ReceiveSaveCategory category) {
    const std::optional<std::string> current = m_locations.pathFor(category);
    const std::string start = isNonEmpty(current) ? *current : receivedFilesDirectoryForCategory(category);
    const std::optional<SelectedTransferFile> picked = co_await pickFolder(start);
    if (!picked) {
        co_return false;
    }
    const std::optional<std::string> previous = categoryEntry(m_locations, category);
    ReceiveSaveLocations::CategoryPaths paths = m_locations.categoryPaths;
    setCategoryPath(paths, category, picked->path);
    m_locations = m_locations.copyWith({.categoryPaths = std::move(paths)});
    keepChosenFolder(*picked, previous);
    co_return true;
}

OwnedTask<bool> ReceiveLocations::chooseCommonReceiveLocation() {
    const std::string start =
        isNonEmpty(m_locations.commonPath) ? *m_locations.commonPath : receivedFilesDirectory();
    const std::optional<SelectedTransferFile> picked = co_await pickFolder(start);
    if (!picked) {
        co_return false;
    }
    const std::optional<std::string> previous = m_locations.commonPath;
    m_locations = m_locations.copyWith({.commonPath = picked->path});
    keepChosenFolder(*picked, previous);
    co_return true;
}

void ReceiveLocations::keepChosenFolder(const SelectedTransferFile& picked,
                                        const std::optional<std::string>& previous) {
    if (picked.bookmarkBase64) {
        m_bookmarks[picked.path] = *picked.bookmarkBase64;
    }
    if (isNonEmpty(previous)) {
        releaseUnusedAccess({*previous});
    }
}

void ReceiveLocations::resetReceiveLocationFor(ReceiveSaveCategory category) {
    const std::optional<std::string> previous = categoryEntry(m_locations, category);
    ReceiveSaveLocations::CategoryPaths paths = m_locations.categoryPaths;
    std::erase_if(paths, [category](const auto& entry) { return entry.first == category; });
    m_locations = m_locations.copyWith({.categoryPaths = std::move(paths)});
    if (isNonEmpty(previous)) {
        releaseUnusedAccess({*previous});
    }
}

void ReceiveLocations::resetCommonReceiveLocation() {
    const std::optional<std::string> previous = m_locations.commonPath;
    m_locations = m_locations.copyWith({.clearCommonPath = true});
    if (isNonEmpty(previous)) {
        releaseUnusedAccess({*previous});
    }
}

bool ReceiveLocations::ensureReceiveLocationAvailableForKind(TransferKind) const {
    return true;
}

void ReceiveLocations::pruneUnusedReceiveLocationBookmarks() {
    if (m_bookmarks.empty()) {
        return;
    }
    const std::set<std::string> referenced = referencedReceiveLocationPaths(m_locations);
    std::erase_if(m_bookmarks,
                  [&referenced](const auto& entry) { return !referenced.contains(entry.first); });
}

bool ReceiveLocations::isAllowedReceiveFolder(const std::string& path) const {
    return m_folders.isSeparateFromAppSupport(path);
}

OwnedTask<std::optional<SelectedTransferFile>> ReceiveLocations::pickFolder(std::string initialPath) {
    if (!m_picker) {
        co_return std::nullopt;
    }
    std::optional<SelectedTransferFile> picked = co_await m_picker(std::move(initialPath));
    if (!picked || !picked->isDirectory || picked->path.empty() ||
        !isAllowedReceiveFolder(picked->path)) {
        co_return std::nullopt;
    }
    co_return picked;
}

void ReceiveLocations::releaseUnusedAccess(const std::vector<std::string>& oldPaths) {
    const std::set<std::string> referenced = referencedReceiveLocationPaths(m_locations);
    for (const std::string& path : oldPaths) {
        if (!path.empty() && !referenced.contains(path)) {
            m_bookmarks.erase(path);
        }
    }
}

} // namespace vantrel
