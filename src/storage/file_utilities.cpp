/*
 * Reserves names for local files and folders, copies, moves and deletes them, and decides which
 * paths the application may delete. A reservation creates the entry exclusively, so a returned
 * path already exists and is the caller's to fill. DeletionBatch makes several deletions act as
 * one: setAside renames entries to hidden names, commit removes them, and putBack, which the
 * destructor also runs, renames back what remains. The ownership checks build on each other, from
 * isApplicationOwnCopy through isOwnFile to isDeletableOwnFile, and the deletion of a message's
 * files goes through the last one.
 */
#include "storage/file_utilities.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotimer.h>

#include "utils/local_path.h"
#include "utils/safe_file_name.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(lcFileUtilities, "vantrel.storage.files")

namespace {

// The path normalized, without a trailing separator (other than the root's).
fs::path withoutTrailingSeparator(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // A path ending in a separator has no filename after normalizing: "/a/b/" becomes its
    // parent_path, "/a/b", while "/a/b" is returned as it is. The root has no filename either and
    // is let through by the comparison.
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

constexpr std::string_view kDefaultFolderName = "VantrelFolder";
// Bytes copied between two returns to the event loop.
constexpr size_t kCopyPieceBytes = 4 * 1024 * 1024;
// Sixteen full buffers make one piece: 4 MiB / 256 KiB = 16 reads between two yields.
constexpr size_t kCopyBufferBytes = 256 * 1024;

// A name that stays one entry of its folder.
bool isSingleEntryName(std::string_view name) {
    // A NUL is refused because the path later reaches open() through c_str(), which would end the
    // name there: "a\0b" would create "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The candidates of the unique-name rule: `attempt` 0 is the name itself.
std::string fileCandidate(std::string_view name, int attempt) {
    if (attempt == 0) {
        return std::string(name);
    }
    // Only the last dot splits the name: "photo.jpg" at attempt 2 gives "photo (2).jpg", and
    // "a.tar.gz" at attempt 1 gives "a.tar (1).gz". With the dot at index 0, as in ".profile", the
    // whole name is the stem and the result is ".profile (1)".
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
    return std::string(stem) + " (" + std::to_string(attempt) + ")" + std::string(extension);
}

QCoro::Task<> yieldToEventLoop() {
    // Even a sleep of zero suspends the coroutine, so the event loop gets a turn before the copy
    // goes on.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

QCoro::Task<bool> copyFileInPieces(std::string from, std::string to) {
    // The descriptors are plain integers that nothing closes by itself, so a way out of this
    // function has to close whatever is open by then.
    const int input = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        co_return false;
    }
    // O_TRUNC empties an existing target before the first read, so `from` and `to` must be
    // different files, and the old content is gone even if the copy fails later. The mode applies
    // only to a file created here, less the umask.
    const int output = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (output < 0) {
        ::close(input);
        co_return false;
    }
    std::vector<char> buffer(kCopyBufferBytes);
    bool ok = true;
    size_t sinceYield = 0;
    for (;;) {
        const ssize_t count = ::read(input, buffer.data(), buffer.size());
        // A signal may interrupt the read before any byte arrived; nothing was lost, so the same
        // read is repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and the only successful way out of the loop; a negative
        // count is a read error.
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        ssize_t done = 0;
        // write may take fewer bytes than it was offered, so the rest is offered again from
        // `done`: with 100000 of 262144 bytes written, the next call gets 162144.
        while (done < count) {
            const ssize_t written = ::write(output, buffer.data() + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                ok = false;
                break;
            }
            done += written;
        }
        // The break on a write error leaves only the inner loop; this one ends the copy.
        if (!ok) {
            break;
        }
        sinceYield += static_cast<size_t>(count);
        if (sinceYield >= kCopyPieceBytes) {
            sinceYield = 0;
            co_await yieldToEventLoop();
        }
    }
    ::close(input);
    // close stands before `&& ok` so that it runs after a failed copy too. Its result counts
    // because some file systems report a delayed write error only here.
    ok = ::close(output) == 0 && ok;
    co_return ok;
}

std::string safeArchiveName(std::string_view name) {
    // The length is passed because a string_view need not end in NUL. As an example, " a/b:c "
    // becomes " a_b_c " by the replacements and "a_b_c" by the trim.
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    text.replace(QLatin1Char('/'), QLatin1Char('_'))
        .replace(QLatin1Char('\\'), QLatin1Char('_'))
        .replace(QLatin1Char(':'), QLatin1Char('_'));
    const std::string trimmed = text.trimmed().toStdString();
    // Checked after the trim, so a name made only of blanks gets the default as well.
    if (trimmed.empty()) {
        return std::string(kDefaultFolderName);
    }
    // The shared rule for names from peers: no ".", "..", control characters or overlong names.
    return safeFileName(trimmed);
}

std::optional<std::string> reserveUniqueFile(const std::string& folder, std::string_view name) {
    if (!isSingleEntryName(name)) {
        return std::nullopt;
    }
    std::error_code error;
    // The error is not looked at: if the folder is still missing, the open below fails with
    // something other than EEXIST and the function returns nothing.
    fs::create_directories(folder, error);
    for (int attempt = 0; attempt < kMaxUniqueNameAttempts; ++attempt) {
        const std::string path = folder + "/" + fileCandidate(name, attempt);
        // O_CREAT with O_EXCL makes testing for a free name and taking it one step. Of two callers
        // racing for a name only one succeeds; the other sees EEXIST and tries the next number.
        const int descriptor =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            ::close(descriptor);
            // The descriptor is closed but the empty file stays, and that file is what holds the
            // name until the caller writes to it.
            return path;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> reservePeerNamedFile(const std::string& folder, std::string_view name) {
    const std::string safeName = safeFileName(name);
    // joinInside serves only as a test here; reserveUniqueFile builds the path itself, perhaps
    // with a counter in the name.
    if (!joinInside(folder, safeName)) {
        return std::nullopt;
    }
    return reserveUniqueFile(folder, safeName);
}

std::optional<std::string> reserveUniqueDirectory(const std::string& parent, std::string_view name) {
    const std::string safeName = safeArchiveName(name);
    std::error_code error;
    fs::create_directories(parent, error);
    for (int attempt = 0; attempt < kMaxUniqueNameAttempts; ++attempt) {
        std::string path = parent + "/" + safeName;
        // The counter goes to the very end even when the name has a dot: "site.old" becomes
        // "site.old (1)", unlike in fileCandidate.
        if (attempt > 0) {
            path += " (" + std::to_string(attempt) + ")";
        }
        // mkdir fails on an existing folder, where create_directories would accept it and hand the
        // same folder out twice.
        if (::mkdir(path.c_str(), 0755) == 0) {
            return path;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> copyDirectoryRecursive(std::string from, std::string to) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) {
        co_return false;
    }
    const fs::path source(from);
    // Without follow_directory_symlink the walk lists a linked folder but does not enter it.
    fs::recursive_directory_iterator walk(source, fs::directory_options::none, error);
    if (error) {
        co_return false;
    }
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            co_return false;
        }
        const fs::path entry = walk->path();
        // The part below the source decides the place in the target: for source "/a/src", the
        // entry "/a/src/x/y.txt" gives "x/y.txt", which is then appended to `to`.
        const fs::path relative = entry.lexically_relative(source);
        if (relative.empty() || relative == ".") {
            continue;
        }
        const fs::path target = fs::path(to) / relative;
        // symlink_status describes the entry itself, so a link is neither a directory nor a
        // regular file below and passes both branches by.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error) {
            co_return false;
        }
        if (fs::is_directory(status)) {
            fs::create_directories(target, error);
            if (error) {
                co_return false;
            }
        } else if (fs::is_regular_file(status)) {
            fs::create_directories(target.parent_path(), error);
            if (error) {
                co_return false;
            }
            // The walk is held in this frame across the wait: nothing else touches it.
            std::string sourceFile = entry.string();
            std::string targetFile = target.string();
            if (!co_await copyFileInPieces(std::move(sourceFile), std::move(targetFile))) {
                co_return false;
            }
        }
    }
    // A failed increment turns `walk` into the end iterator, so the loop stops as if it had
    // finished; the error it left tells the two cases apart.
    co_return !error;
}

QCoro::Task<bool> moveDirectory(std::string from, std::string to) {
    std::error_code error;
    // A rename moves the whole tree in one step and also succeeds onto an existing empty folder,
    // such as one from reserveUniqueDirectory. It cannot cross file systems, which is one case
    // where the copy below takes over.
    fs::rename(from, to, error);
    if (!error) {
        co_return true;
    }
    // `from` is copied into the call, not moved, because the deletion still needs it. That
    // deletion runs only after a complete copy.
    if (!co_await copyDirectoryRecursive(from, to)) {
        co_return false;
    }
    deleteLocalEntity(from);
    co_return true;
}

bool deleteLocalEntity(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    std::error_code error;
    // remove_all looks at entries without following links: a link is removed itself, and the walk
    // never enters a linked folder.
    fs::remove_all(path, error);
    return !error;
}

namespace {

enum class Presence { absent, present, unknown };

// Only "no such entry" counts as gone: any other error (a folder on the way that cannot be searched)
// leaves the entry possibly there.
Presence presenceOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // The type is tested before the error, because a missing entry can be reported together with
    // an error code.
    if (status.type() == fs::file_type::not_found) {
        return Presence::absent;
    }
    return error ? Presence::unknown : Presence::present;
}

// This process may list, search and change the folder, so every entry in it can be removed.
bool canEmptyItself(const fs::path& folder) {
    // AT_EACCESS asks for the effective user's rights, the ones a later deletion will run with;
    // plain access() would test the real user.
    return ::faccessat(AT_FDCWD, folder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

// Every folder at and below `folder` (links not followed) can be emptied: its deletion cannot stop
// part-way for want of a permission.
bool canEmptyWhole(const fs::path& folder) {
    if (!canEmptyItself(folder)) {
        return false;
    }
    std::error_code error;
    // A folder is checked when the walk reaches it, before the next increment goes into it. Files
    // need no check, since removing one depends on the rights of its folder.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // Kept apart from `error`, which belongs to the walk and ends the loop when set.
        std::error_code typeError;
        if (entry->symlink_status(typeError).type() == fs::file_type::directory && !canEmptyItself(entry->path())) {
            return false;
        }
        if (typeError) {
            return false;
        }
    }
    return !error;
}

} // namespace

// Covers a batch that ends without a full commit. After a successful commit, or a putBack already
// done, m_entries is empty and nothing happens.
DeletionBatch::~DeletionBatch() {
    putBack();
}

bool DeletionBatch::setAside(const std::vector<std::string>& paths) {
    for (const std::string& given : paths) {
        if (given.empty()) {
            continue;
        }
        // With a trailing separator, parent_path() of "/a/b/" would be "/a/b" itself, and the
        // hidden name would lie inside the folder being renamed.
        const fs::path path = withoutTrailingSeparator(given);
        const Presence presence = presenceOf(path);
        // A path given twice, or one inside a folder already set aside, also ends here, since the
        // earlier rename took it away.
        if (presence == Presence::absent) {
            continue; // nothing there: already gone
        }
        std::error_code error;
        if (presence == Presence::unknown ||
            (fs::is_directory(fs::symlink_status(path, error)) && !canEmptyWhole(path))) {
            qCWarning(lcFileUtilities) << "cannot delete" << QString::fromStdString(path.string());
            // Puts back the whole batch, including entries from earlier successful setAside calls
            // on it.
            putBack();
            return false;
        }
        // A name of fixed length: the entry's own name may already be as long as a name can be.
        const fs::path aside =
            path.parent_path() / (".vantrel-deleting-" + QUuid::createUuid().toString(QUuid::Id128).toStdString());
        // The hidden name is in the same folder, so the rename stays within one file system and
        // needs the right to change that folder, as the removal will. RENAME_NOREPLACE makes it
        // fail instead of overwriting an entry.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            qCWarning(lcFileUtilities) << "cannot delete" << QString::fromStdString(path.string());
            putBack();
            return false;
        }
        // Recorded only after the rename succeeded, so putBack handles just the entries that
        // really moved.
        m_entries.push_back({path.string(), aside.string()});
    }
    return true;
}

bool DeletionBatch::commit() {
    // Folders first: a folder is what may still fail part-way (an entry inside it that cannot go),
    // while a file set aside in its own folder can always be removed from there. The order of setting
    // aside stays, for putting back.
    std::vector<std::string> deleted;
    for (const bool folders : {true, false}) {
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            std::error_code error;
            // A link to a folder belongs to the second pass, with the files, because
            // symlink_status does not follow it.
            if (fs::is_directory(fs::symlink_status(entry->aside, error)) != folders) {
                ++entry;
                continue;
            }
            if (!deleteLocalEntity(entry->aside)) {
                qCWarning(lcFileUtilities) << "could delete only part of" << QString::fromStdString(entry->original)
                                           << "; deleted before it:" << deleted.size();
                for (const std::string& gone : deleted) {
                    qCWarning(lcFileUtilities) << "deleted:" << QString::fromStdString(gone);
                }
                // The failed entry is still in m_entries and goes back with those not yet tried:
                // with folders A and B and file c, a failure on B returns the rest of B and c,
                // while A is gone and only logged.
                putBack();
                return false;
            }
            deleted.push_back(entry->original);
            // Erasing keeps putBack from trying to restore something deleted, and gives the
            // iterator to go on with.
            entry = m_entries.erase(entry);
        }
    }
    return true;
}

void DeletionBatch::putBack() {
    // Last first: an entry set aside inside a folder set aside later goes back once that folder has.
    // An entry whose name was taken meanwhile never replaces the newcomer: it stays under its hidden
    // name, and the log says where.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (::renameat2(AT_FDCWD, entry->aside.c_str(), AT_FDCWD, entry->original.c_str(), RENAME_NOREPLACE) != 0) {
            qCWarning(lcFileUtilities) << "cannot put back" << QString::fromStdString(entry->original)
                                       << "; it stays as" << QString::fromStdString(entry->aside);
        }
    }
    // Cleared even if an entry could not go back, so that the destructor does not try and log it a
    // second time.
    m_entries.clear();
}

bool canDeleteTogether(const std::vector<std::string>& paths) {
    DeletionBatch batch;
    return batch.setAside(paths); // and back at once
}

bool deleteLocalEntitiesTogether(const std::vector<std::string>& paths) {
    DeletionBatch batch;
    return batch.setAside(paths) && batch.commit();
}

bool isAppManagedOutgoingPath(std::string_view path) {
    std::string normalized(path);
    for (char& c : normalized) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The markers have separators on both sides: "/x/previews/a.png" matches, but
    // "/x/mypreviews/a.png" and a path ending in "/previews" do not.
    for (const std::string_view marker :
         {"/previews/", "/outgoing_queue/", "/outgoing_folders/", "/.ferrow_data/"}) {
        if (normalized.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool isApplicationOwnCopy(std::string_view path, std::string_view appSupportDirectory) {
    if (appSupportDirectory.empty() || path.empty()) {
        return false;
    }
    // Normalizing comes first so that ".." is resolved before the comparison:
    // "/app/previews/../a.png" becomes "/app/a.png" and no longer looks like a preview.
    const fs::path normalized = fs::path(std::string(path)).lexically_normal();
    const fs::path support = fs::path(std::string(appSupportDirectory)).lexically_normal();
    for (const std::string_view folder : {"previews", "outgoing_queue", "outgoing_folders"}) {
        const fs::path relative = normalized.lexically_relative(support / folder);
        // Against "/app/previews", "/app/previews/x/a.png" gives "x/a.png" and counts; the folder
        // itself gives "." and "/app/a.png" gives "../a.png", which do not. An empty result means
        // the paths cannot be related, such as a relative one and an absolute one.
        if (!relative.empty() && relative != "." && *relative.begin() != "..") {
            return true;
        }
    }
    return false;
}

bool isOwnFile(std::string_view path, TransferDirection direction, std::string_view appSupportDirectory) {
    return LocalPath(path).isFileSystemPath() &&
           (direction != TransferDirection::outgoing || isApplicationOwnCopy(path, appSupportDirectory));
}

std::string resolvedPath(std::string_view path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::path(std::string(path)), error);
    return withoutTrailingSeparator(error ? fs::path(std::string(path)) : canonical).string();
}

bool isWithinFolder(std::string_view path, std::string_view folder) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    // The entry itself is not followed: a link lies where it is, whatever it points at.
    const fs::path entry = withoutTrailingSeparator(fs::path(std::string(path)));
    // Only the parent is resolved and the name is then put back: if "/in/link" points to
    // "/lib/a.jpg", the entry stays "/in/link", inside "/in" and not inside "/lib".
    const fs::path placed = fs::path(resolvedPath(entry.parent_path().string())) / entry.filename();
    const fs::path relative = placed.lexically_relative(resolvedPath(folder));
    // Equal paths give ".", which passes, so here the folder itself counts as inside, unlike in
    // isApplicationOwnCopy.
    return !relative.empty() && *relative.begin() != "..";
}

bool isDeletableOwnFile(const std::string& path, TransferDirection direction, const MessageFileFolders& folders) {
    if (!isOwnFile(path, direction, folders.appSupportDirectory)) {
        return false;
    }
    // An empty list excludes nothing, and neither does an empty entry in it, because
    // isWithinFolder answers false for an empty folder.
    return std::none_of(folders.libraryStorage.begin(), folders.libraryStorage.end(),
                        [&path](const std::string& storage) { return isWithinFolder(path, storage); });
}

void deleteOwnFile(const std::string& path, TransferDirection direction, const MessageFileFolders& folders) {
    if (isDeletableOwnFile(path, direction, folders)) {
        deleteLocalEntity(path);
    }
}

std::vector<std::string> ownMessageFiles(const TransferMessage& message, const MessageFileFolders& folders) {
    std::vector<std::string> files;
    const auto add = [&](const std::optional<std::string>& path) {
        if (path && isDeletableOwnFile(*path, message.direction, folders)) {
            files.push_back(*path);
        }
    };
    // The message and an attachment may name the same path, so the list can hold it twice. That
    // does no harm: deleting it again finds nothing and still succeeds.
    add(message.localPath);
    for (const TransferAttachment& attachment : message.attachments) {
        add(attachment.localPath);
    }
    return files;
}

void deleteOwnMessageFiles(const TransferMessage& message, const MessageFileFolders& folders) {
    for (const std::string& path : ownMessageFiles(message, folders)) {
        deleteLocalEntity(path);
    }
}

std::optional<std::string> existingOutgoingSourcePath(const TransferMessage& message,
                                                      std::string_view appSupportDirectory) {
    if (message.direction != TransferDirection::outgoing || !message.sourcePath ||
        message.sourcePath->empty()) {
        return std::nullopt;
    }
    const std::string& path = *message.sourcePath;
    if (LocalPath(path).isLibraryReference() || isApplicationOwnCopy(path, appSupportDirectory)) {
        return std::nullopt;
    }
    std::error_code error;
    // A dangling link counts as existing, since the link itself is looked at; a path that cannot
    // be examined counts as missing.
    if (!fs::exists(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    return path;
}

} // namespace vantrel
