#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"

namespace vantrel {

// The file-system rules every writer of received and staged files uses. Paths are joined with "/".

// "/", "\" and ":" become "_", surrounding white space is trimmed; an empty result is "VantrelFolder".
std::string safeArchiveName(std::string_view name);

// Reserves the first free name of `name`, " (1)", " (2)", ... (the counter goes before the extension:
// the text from the last "." unless that dot is the first character) in `folder`, by creating an empty
// file exclusively without following links. Any existing entry (a file, a folder, a link, a dangling
// link) takes a name. `folder` is created (with its parents) when missing. `name` is used as given:
// callers make it safe first. Nothing on any error other than a taken name, or after
// kMaxUniqueNameAttempts names.
std::optional<std::string> reserveUniqueFile(const std::string& folder, std::string_view name);
// reserveUniqueFile for a name that came from a peer: the name is made safe first (separators, NUL,
// "." and ".." replaced) and must stay inside `folder`; nothing otherwise.
std::optional<std::string> reservePeerNamedFile(const std::string& folder, std::string_view name);
// The same for folders: the safe archive name of `name`, then " (1)", " (2)", ...; the candidate is
// created with mkdir (its parent is created first when missing), so two callers never get one folder.
std::optional<std::string> reserveUniqueDirectory(const std::string& parent, std::string_view name);

inline constexpr int kMaxUniqueNameAttempts = 10000;

// Copies every folder and regular file below `from` to the same relative place below `to` (created),
// replacing files there. Links and special entries are skipped, never followed. Returns to the event
// loop between bounded pieces. False at the first error (a partial copy may remain).
QCoro::Task<bool> copyDirectoryRecursive(std::string from, std::string to);
// Copies one regular file in pieces (returning to the event loop between them), replacing a regular
// file at `to`; a link at `to` is not followed. False on any error (a partial copy may remain).
QCoro::Task<bool> copyFileInPieces(std::string from, std::string to);
// A rename, else a copy followed by the deletion of `from` (errors of the deletion ignored). False when
// both the rename and the copy failed; `from` then stays.
QCoro::Task<bool> moveDirectory(std::string from, std::string to);
// Removes what is at `path`: a link itself (never its target), a file, or a folder with everything
// below it, never following a link out of it. True when nothing is left there (also when nothing was);
// false when something could not be removed (the rest of a folder may be gone). Callers that clean up
// after themselves ignore the answer.
bool deleteLocalEntity(const std::string& path);

// Entries deleted together: each existing one is first checked (a folder: every folder in it can be
// listed, searched and changed) and renamed aside within its own folder, so when one of them cannot be
// deleted (a read-only folder), every one set aside goes back to its place and none is lost while its
// records stay. Only a path where nothing is counts as gone; one that cannot be looked at fails. An
// entry goes back only under a free name: one whose name was taken meanwhile stays under its hidden
// ".vantrel-deleting-" name beside it, and the log says where. Whatever was set aside and not deleted
// goes back when the batch ends. A crash while entries are set aside leaves them so hidden.
class DeletionBatch {
public:
    DeletionBatch() = default;
    ~DeletionBatch();
    DeletionBatch(const DeletionBatch&) = delete;
    DeletionBatch& operator=(const DeletionBatch&) = delete;

    // False when an entry could not be checked or set aside; those set aside before it are put back.
    bool setAside(const std::vector<std::string>& paths);
    // Deletes what was set aside, folders first. False when a folder could still not be emptied: what
    // is left of it and everything not yet deleted goes back to its place; the entries already
    // deleted are logged by name.
    bool commit();

private:
    void putBack();

    struct SetAside {
        std::string original;
        std::string aside;
    };
    std::vector<SetAside> m_entries;
};
// Whether `paths` could be deleted together now: each is set aside and put straight back, with no
// wait in between, so no other entry can take a name meanwhile.
bool canDeleteTogether(const std::vector<std::string>& paths);
// setAside and commit of one batch: all of `paths` are gone, or (false) none was deleted, unless a
// folder that passed the check still failed part-way (the deleted entries are then logged).
bool deleteLocalEntitiesTogether(const std::vector<std::string>& paths);

// A name hint only: after "\" becomes "/", the path holds "/previews/", "/outgoing_queue/",
// "/outgoing_folders/" or "/.ferrow_data/". A user's own folder may carry such a name, so this never
// decides a deletion (isApplicationOwnCopy does).
bool isAppManagedOutgoingPath(std::string_view path);

// Whether `path` lies inside one of the application-support folder's own subfolders that hold the
// application's copies ("previews", "outgoing_queue", "outgoing_folders"), compared lexically; never
// the subfolder itself, and nothing when `appSupportDirectory` is empty.
bool isApplicationOwnCopy(std::string_view path, std::string_view appSupportDirectory);

// `path` with the links of its existing parts resolved, normalized (only normalized when that fails).
std::string resolvedPath(std::string_view path);
// Whether `path` is `folder` or lies inside it, compared after resolving the links of the folders on
// the way (so a path reached through a linked folder is still inside; a link itself lies where it
// is); false when either is empty.
bool isWithinFolder(std::string_view path, std::string_view folder);

// Whether `path` is the application's to delete: a received file or folder, or the application's own
// copy of an outgoing one (isApplicationOwnCopy); never a library reference ("content://",
// "photos://") nor a user's source.
bool isOwnFile(std::string_view path, TransferDirection direction, std::string_view appSupportDirectory);

// The folders the deletions of a conversation (a delete, a recall on either side) tell apart.
struct MessageFileFolders {
    // Whose own copies of outgoing files go with their messages; empty: only incoming files go.
    std::string appSupportDirectory;
    // Where nothing goes: a message may point at the media library's copy of its file, and that copy
    // is the library's.
    std::vector<std::string> libraryStorage;
};
// Whether `path` is the application's to delete (isOwnFile) and outside the library's storage.
bool isDeletableOwnFile(const std::string& path, TransferDirection direction, const MessageFileFolders& folders);
// Deletes `path` when isDeletableOwnFile.
void deleteOwnFile(const std::string& path, TransferDirection direction, const MessageFileFolders& folders);
// The message's file and its attachments' files that isDeletableOwnFile: what a recall removes on
// either side.
std::vector<std::string> ownMessageFiles(const TransferMessage& message, const MessageFileFolders& folders);
// Deletes each of ownMessageFiles, as far as it can: a recall the peer asks for takes what it can.
void deleteOwnMessageFiles(const TransferMessage& message, const MessageFileFolders& folders);

// The source path of an outgoing message when something (file, folder or link) still exists there and
// it is the user's own (not "content://", "photos://" nor one of the application's own copies); else none.
std::optional<std::string> existingOutgoingSourcePath(const TransferMessage& message,
                                                      std::string_view appSupportDirectory);

} // namespace vantrel
