#include "branding/storage_folder_migration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Suffix of a file copied during a merge before it is renamed into place.
constexpr std::string_view kTemporarySuffix = ".migrating";

bool isEmptyFolder(const fs::path& folder) {
    std::error_code error;
    const bool empty = fs::is_empty(folder, error);
    return empty && !error;
}

// Moves one regular file to `target`, which does not exist: a rename, else a copy to a temporary name
// renamed into place, then the source is removed. Any failure leaves the source where it is; a source
// that cannot be removed after the copy stays in both places.
void moveFile(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::rename(source, target, error);
    if (!error) {
        return;
    }
    fs::path temporary = target;
    temporary += std::string(kTemporarySuffix);
    fs::remove(temporary, error);
    error.clear();
    if (!fs::copy_file(source, temporary, fs::copy_options::none, error) || error) {
        fs::remove(temporary, error);
        return;
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return;
    }
    fs::remove(source, error);
}

// Throws (ending the migration) on an error while listing, checking a target or creating a folder.
void moveChildren(const fs::path& source, const fs::path& target) {
    fs::create_directories(target);
    const std::vector<fs::directory_entry> entries{fs::directory_iterator(source), fs::directory_iterator()};
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        if (name.empty()) {
            continue;
        }
        const fs::path destination = target / name;
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            moveChildren(entry.path(), destination);
            if (isEmptyFolder(entry.path())) {
                std::error_code ignored;
                fs::remove(entry.path(), ignored);
            }
        } else if (fs::is_regular_file(status)) {
            if (!fs::exists(fs::symlink_status(destination))) {
                moveFile(entry.path(), destination);
            }
        }
        // Links and other special entries stay where they are.
    }
}

} // namespace

void StorageFolderMigration::migrateParentSync(const std::string& parent) {
    if (parent.empty()) {
        return;
    }
    std::error_code error;
    if (!fs::is_directory(parent, error)) {
        return;
    }
    migrateFolderSync((fs::path(parent) / std::string(kLegacyFolderName)).string(),
                      (fs::path(parent) / std::string(kFolderName)).string());
}

QCoro::Task<> StorageFolderMigration::migrateParent(std::string parent) {
    migrateParentSync(parent);
    co_return;
}

void StorageFolderMigration::migrateFolderSync(const std::string& legacyFolder,
                                               const std::string& targetFolder) {
    try {
        const fs::path legacy(legacyFolder);
        const fs::path target(targetFolder);
        // Only a real folder migrates: a link named like the legacy folder is never followed.
        if (legacyFolder.empty() || !fs::is_directory(fs::symlink_status(legacy))) {
            return;
        }
        if (!fs::exists(fs::symlink_status(target))) {
            std::error_code error;
            fs::rename(legacy, target, error);
            if (!error) {
                return;
            }
        }
        moveChildren(legacy, target);
        if (isEmptyFolder(legacy)) {
            std::error_code ignored;
            fs::remove(legacy, ignored);
        }
    } catch (const std::exception&) {
        // What moved stays moved; the rest waits for the next run.
    }
}

std::string StorageFolderMigration::rewritePath(std::string_view path) {
    if (path.find(kLegacyFolderName) == std::string_view::npos) {
        return std::string(path);
    }
    // A path from the root is a Linux path: only "/" separates its segments and a "\" belongs to a
    // name. Other paths are Windows forms, where both separate and "\" wins.
    const bool linuxPath = path.starts_with('/');
    const bool hadBackslash = !linuxPath && path.find('\\') != std::string_view::npos;
    std::string normalized(path);
    if (!linuxPath) {
        std::replace(normalized.begin(), normalized.end(), '\\', '/');
    }
    std::string result;
    bool replaced = false;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(normalized.find('/', start), normalized.size());
        const std::string_view segment = std::string_view(normalized).substr(start, end - start);
        if (segment == kLegacyFolderName) {
            result += kFolderName;
            replaced = true;
        } else {
            result += segment;
        }
        if (end == normalized.size()) {
            break;
        }
        result += '/';
        start = end + 1;
    }
    if (!replaced) {
        return std::string(path);
    }
    if (hadBackslash) {
        std::replace(result.begin(), result.end(), '/', '\\');
    }
    return result;
}

} // namespace vantrel
