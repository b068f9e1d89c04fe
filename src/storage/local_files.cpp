#include "storage/local_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <QRegularExpression>
#include <QString>

#include <qcoro/qcorotimer.h>

#include "storage/file_utilities.h"
#include "utils/local_path.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Directory entries looked at between two returns to the event loop during a search by name.
constexpr int kEntriesPerPiece = 256;

std::string withSlashesReplaced(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return result;
}

// A regular file (not followed through a link) named like one of `names`, of `bytes` when known.
bool matchesEntry(const fs::directory_entry& entry, const std::vector<std::string>& names,
                  const std::optional<std::int64_t>& bytes) {
    std::error_code error;
    if (!fs::is_regular_file(entry.symlink_status(error)) || error) {
        return false;
    }
    const std::string canonical = canonicalFileNameForMatch(entry.path().filename().string());
    if (std::find(names.begin(), names.end(), canonical) == names.end()) {
        return false;
    }
    if (!bytes) {
        return true;
    }
    const std::uintmax_t size = entry.file_size(error);
    return !error && static_cast<std::int64_t>(size) == *bytes;
}

} // namespace

std::string canonicalFileNameForMatch(std::string_view name) {
    static const QRegularExpression clashSuffix(QStringLiteral(" \\([0-9]+\\)(?=\\.[^.]*$|$)"));
    QString text = QString::fromStdString(withSlashesReplaced(name));
    text.remove(clashSuffix);
    return text.toLower().toStdString();
}

std::optional<std::string> remapSandboxAbsolutePath(std::string_view path, std::string_view home) {
    if (path.empty() || home.empty() || LocalPath(path).isLibraryReference()) {
        return std::nullopt;
    }
    for (const std::string_view marker : {"/Documents/", "/Library/", "/tmp/"}) {
        const std::size_t at = path.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        std::string candidate = std::string(home) + std::string(path.substr(at));
        if (candidate != path) {
            return candidate;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<std::string>> findMatchingFileInDirectory(std::string folder,
                                                                    std::vector<std::string> canonicalNames,
                                                                    std::optional<std::int64_t> bytes,
                                                                    std::vector<std::string> skippedFolders) {
    // Each skipped folder inside `folder` as the walk names it, so entries are compared without asking
    // the file system again.
    std::vector<fs::path> skippedInside;
    for (const std::string& skipped : skippedFolders) {
        if (isWithinFolder(resolvedPath(folder), skipped)) { // the folder may itself be a link into one
            co_return std::nullopt;
        }
        if (isWithinFolder(skipped, folder)) {
            const fs::path relative =
                fs::path(resolvedPath(skipped)).lexically_relative(resolvedPath(folder));
            skippedInside.push_back((fs::path(folder) / relative).lexically_normal());
        }
    }
    std::error_code error;
    for (fs::directory_iterator list(folder, error); !error && list != fs::directory_iterator();
         list.increment(error)) {
        if (matchesEntry(*list, canonicalNames, bytes)) {
            co_return list->path().string();
        }
    }
    error.clear();
    int sinceYield = 0;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (std::find(skippedInside.begin(), skippedInside.end(), walk->path().lexically_normal()) !=
            skippedInside.end()) {
            walk.disable_recursion_pending();
            continue;
        }
        if (matchesEntry(*walk, canonicalNames, bytes)) {
            co_return walk->path().string();
        }
        if (++sinceYield >= kEntriesPerPiece) {
            sinceYield = 0;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    co_return std::nullopt;
}

} // namespace vantrel
