#pragma once

#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace vantrel {

// Moves the data folder of the earlier product name ("Pellix") to the folder of the current name
// ("Vantrel") beside it, and rewrites stored paths that still name the old folder. Stateless.
//
// A rename when the new folder does not exist yet; otherwise (or when the rename fails) the old
// folder's entries are merged into the new one: sub-folders recursively, a file the new folder already
// has stays where it is (nothing is overwritten), links and other special entries stay (never
// followed), and emptied old folders are removed. A file that cannot be renamed is copied to a
// temporary name beside its target and renamed into place before its source goes, so a failed copy
// never leaves a truncated file under the real name. Errors are swallowed: the first one that is not
// a tolerated copy/remove failure ends the migration, leaving the rest for the next run.
class StorageFolderMigration {
public:
    static constexpr std::string_view kLegacyFolderName = "Pellix";
    static constexpr std::string_view kFolderName = "Vantrel";

    // parent/Pellix into parent/Vantrel. Never throws.
    static void migrateParentSync(const std::string& parent);
    // The same, as an operation that completes once it has run.
    static QCoro::Task<> migrateParent(std::string parent);
    // `legacyFolder` into `targetFolder` (any names), by the same rules. Never throws.
    static void migrateFolderSync(const std::string& legacyFolder, const std::string& targetFolder);

    // The path with every whole segment "Pellix" replaced by "Vantrel". A Linux path (from "/") is split
    // on "/" only and keeps any "\" in its names; a Windows path with a replaced segment and any "\"
    // comes back with "\" separators only. Other paths come back unchanged.
    static std::string rewritePath(std::string_view path);
};

} // namespace vantrel
