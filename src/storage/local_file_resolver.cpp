/*
 * Finds a readable path for the file of a message or attachment and asks the host to open or
 * reveal it. A lookup goes from the stored path through its rewritten form and the cached preview
 * to a search by name in the receive folders; a path found by rewriting or searching can be
 * written back to the conversation through applyResolvedLocalPath. When no file is left,
 * messageFilePath has one written again from the message's payload. Opening falls back to
 * revealing, and revealing to the general storage folder. The coroutines share m_alive with the
 * object: they copy it before a wait and test it afterwards, before using members again.
 */
#include "storage/local_file_resolver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QRegularExpression>
#include <QString>

#include <qcoro/qcorotimer.h>

#include "branding/storage_folder_migration.h"
#include "engine/method_channel.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/identity_profile.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "utils/local_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Directory entries looked at between two returns to the event loop during a search by name.
constexpr int kEntriesPerPiece = 256;

// Replaces the same three characters as safeArchiveName but neither trims nor applies
// safeFileName, so the result is for comparing names, not for creating files.
std::string withSlashesReplaced(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return result;
}

// The last non-empty segment of a path split at "/" and "\".
std::string lastSegment(std::string_view path) {
    // Trailing separators are skipped first, so "a/b//" gives "b". A path with nothing but
    // separators gives an empty string.
    const size_t end = path.find_last_not_of("/\\");
    if (end == std::string_view::npos) {
        return {};
    }
    const size_t separator = path.find_last_of("/\\", end);
    const size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    return std::string(path.substr(start, end + 1 - start));
}

// Looks at the entry itself, so a dangling link counts as existing. An entry that cannot be
// examined counts as missing.
bool somethingExistsAt(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A regular file (not followed through a link) named like one of `names`, of `bytes` when known.
bool matchesEntry(const fs::directory_entry& entry, const std::vector<std::string>& names,
                  const std::optional<std::int64_t>& bytes) {
    std::error_code error;
    if (!fs::is_regular_file(entry.symlink_status(error)) || error) {
        return false;
    }
    // `names` must already be in canonical form, since only the entry's own name is converted
    // here.
    const std::string canonical = canonicalFileNameForMatch(entry.path().filename().string());
    if (std::find(names.begin(), names.end(), canonical) == names.end()) {
        return false;
    }
    // Without a known size the name alone decides, so another file with the same canonical name
    // can match.
    if (!bytes) {
        return true;
    }
    const std::uintmax_t size = entry.file_size(error);
    return !error && static_cast<std::int64_t>(size) == *bytes;
}

} // namespace

// Undoes what saving may have done to a name, so that a sent name and a saved one compare equal
// whatever their case, separators or clash counter.
std::string canonicalFileNameForMatch(std::string_view name) {
    // The lookahead accepts a counter only at the end or right before the last extension, where
    // fileCandidate puts it: "Photo (2).JPG" ends as "photo.jpg" and "a.tar (1).gz" as "a.tar.gz",
    // while "a (1).tar.gz" keeps its counter. Of "a (1) (2).jpg" only " (2)" goes.
    static const QRegularExpression clashSuffix(QStringLiteral(" \\([0-9]+\\)(?=\\.[^.]*$|$)"));
    QString text = QString::fromStdString(withSlashesReplaced(name));
    text.remove(clashSuffix);
    return text.toLower().toStdString();
}

// Follows links, unlike matchesEntry: a link to a regular file counts, while a folder or a
// dangling link does not.
bool localFileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error) && !error;
}

QCoro::Task<std::optional<std::string>> findMatchingFileInDirectory(std::string folder,
                                                                    std::vector<std::string> canonicalNames,
                                                                    std::optional<std::int64_t> bytes) {
    std::error_code error;
    // The folder's own entries are tried first, so a match directly in it wins over one deeper
    // down, which the recursive walk might meet earlier.
    for (fs::directory_iterator list(folder, error); !error && list != fs::directory_iterator();
         list.increment(error)) {
        if (matchesEntry(*list, canonicalNames, bytes)) {
            co_return list->path().string();
        }
    }
    // An error that ended the first pass does not count against the second, which still gets its
    // try.
    error.clear();
    int sinceYield = 0;
    // Subfolders that may not be read are skipped instead of ending the whole search.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (matchesEntry(*walk, canonicalNames, bytes)) {
            co_return walk->path().string();
        }
        // After 256 entries without a match the event loop gets a turn. The walk lives in the
        // coroutine frame and goes on from the same place afterwards.
        if (++sinceYield >= kEntriesPerPiece) {
            sinceYield = 0;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    co_return std::nullopt;
}

// The host's reply, reduced to what callers decide on: `yes` is a success carrying true, `error`
// is a failed call, and `other` is a success carrying anything else. openMessageFile tries its
// fallback only on `other`.
struct LocalFileResolver::HostAnswer {
    enum class Kind { yes, error, other };
    Kind kind = Kind::other;
};

LocalFileResolver::LocalFileResolver(AppStateServices& services, const AppFolders& folders,
                                     Conversations& conversations, MessageStore& store,
                                     const ReceiveLocations& locations, MediaPreviews& previews,
                                     StorageStatistics& statistics, const IdentityProfile& identity,
                                     TextLookup texts)
    : m_services(services), m_folders(folders), m_conversations(conversations), m_store(store),
      m_locations(locations), m_previews(previews), m_statistics(statistics), m_identity(identity),
      m_texts(orEnglishTexts(std::move(texts))) {}

// Coroutines still waiting hold copies of m_alive. Setting it to false tells them, when they
// resume, that the members are gone.
LocalFileResolver::~LocalFileResolver() {
    *m_alive = false;
}

// Only the address is kept, so the object must outlive its use here. Until it is set, opening a
// folderZip message gives false, and revealing one goes by the message's file path instead.
void LocalFileResolver::setFileUtilities(FileUtilities& fileUtilities) {
    m_fileUtilities = &fileUtilities;
}

// Without a writer restoreOpenableMessageFile gives nothing, so a file that is gone cannot be
// rebuilt from its payload.
void LocalFileResolver::setPayloadFileWriter(PayloadFileWriter writer) {
    m_payloadWriter = std::move(writer);
}

QCoro::Task<std::optional<std::string>>
LocalFileResolver::resolveReadableLocalPathForPreview(TransferMessage message,
                                                      std::optional<TransferAttachment> attachment) {
    if (message.kind == TransferKind::video) {
        // The resolver is handed over as a callback that owns copies of the message and
        // attachment, so it does not depend on this coroutine's parameters. `this` is captured as
        // a bare pointer.
        MediaPreviews::ThumbnailSourceResolver resolve = [this, message, attachment] {
            return resolveReadableLocalPath(message, true, attachment);
        };
        co_return co_await m_previews.resolveVideoThumbnailPath(message, attachment, std::move(resolve));
    }
    const auto alive = m_alive;
    const std::optional<std::string> readable = co_await resolveReadableLocalPath(message, true, attachment);
    if (!*alive || !readable) {
        co_return std::nullopt;
    }
    // A library reference is not returned as a preview path; the cached preview file takes its
    // place below, and if that is absent there is no answer.
    if (!LocalPath(*readable).isLibraryReference()) {
        co_return readable;
    }
    const std::string preview =
        m_previews.mediaPreviewFile(message, attachment ? attachment->name : std::string());
    if (isPresentPreview(preview)) {
        co_return preview;
    }
    co_return std::nullopt;
}

// The common last step for a path that differs from the stored one: it is recorded if `persist` is
// set, and an image also gets its preview cached. The path is returned in every case, because it
// stays valid whatever becomes of these extras.
QCoro::Task<std::optional<std::string>>
LocalFileResolver::found(const TransferMessage& message, bool persist,
                         const std::optional<TransferAttachment>& attachment, std::string path) {
    const auto alive = m_alive;
    if (persist) {
        co_await applyResolvedLocalPath(message, attachment, path);
        // The object went away during the save; the path is still good, but m_previews must not be
        // touched any more.
        if (!*alive) {
            co_return path;
        }
    }
    if (message.kind == TransferKind::image) {
        // Operands are built before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
        std::string attachmentName = attachment ? attachment->name : std::string();
        co_await m_previews.ensureMediaPreviewCached(message, path, std::move(attachmentName));
    }
    co_return path;
}

// Tries the cheapest sources first and stops at the first that works: the stored path, its
// rewritten form, the cached preview, then a search by name. Only the rewritten and the searched
// path go through `found` and can be recorded.
QCoro::Task<std::optional<std::string>>
LocalFileResolver::resolveReadableLocalPath(TransferMessage message, bool persist,
                                            std::optional<TransferAttachment> attachment) {
    const auto alive = m_alive;
    const std::string attachmentName = attachment ? attachment->name : std::string();
    // An attachment without a path of its own falls back to the message's path.
    const std::string stored =
        attachment && attachment->localPath ? *attachment->localPath : message.localPath.value_or("");
    if (!stored.empty()) {
        // A content reference is returned as it is, since it names no file whose existence could
        // be tested here.
        if (LocalPath(stored).isContentReference()) {
            co_return stored;
        }
        // A photos reference is not a file path either, but it does not end the lookup: the
        // preview and the search below may still give a real file.
        if (!LocalPath(stored).isPhotosReference() && localFileExists(stored)) {
            if (message.kind == TransferKind::image) {
                co_await m_previews.ensureMediaPreviewCached(message, stored, attachmentName);
            }
            co_return stored;
        }
        const std::string rewritten = StorageFolderMigration::rewritePath(stored);
        // The comparison avoids testing the same missing file twice when rewritePath changes
        // nothing.
        if (rewritten != stored && localFileExists(rewritten)) {
            co_return co_await found(message, persist, attachment, rewritten);
        }
    }
    const std::string preview = m_previews.mediaPreviewFile(message, attachmentName);
    // The preview answers for the missing file but is not recorded, so the stored path stays as it
    // was. Videos skip this step, and the search below then looks for the recording itself.
    if (message.kind != TransferKind::video && localFileExists(preview)) {
        co_return preview;
    }
    const std::string name = attachment ? attachment->name : message.fileName.value_or("");
    // Only images and videos are searched for by name; for other kinds the lookup ends here with
    // nothing.
    if ((message.kind == TransferKind::image || message.kind == TransferKind::video) && !name.empty()) {
        // An attachment always brings a size to compare, while a message's size may be unknown,
        // and then the name alone decides.
        const std::optional<std::int64_t> bytes =
            attachment ? std::optional<std::int64_t>(attachment->bytes) : message.bytes;
        std::optional<std::string> storedPath;
        if (!stored.empty()) {
            storedPath = stored;
        }
        const std::optional<std::string> located =
            co_await locateReceivedFileByName(name, message.kind, std::move(storedPath), bytes);
        // `found` works on members, so it may be called only while the object still exists.
        if (*alive && located) {
            co_return co_await found(message, persist, attachment, *located);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>>
LocalFileResolver::locateReceivedFileByName(std::string name, TransferKind kind,
                                            std::optional<std::string> storedPath,
                                            std::optional<std::int64_t> bytes) {
    // The file may lie under the name it was sent with or under the one it was last stored as, and
    // the two can differ. A library reference has no useful last segment and is left out.
    std::vector<std::string> candidates{name, withSlashesReplaced(name)};
    if (isNonEmpty(storedPath) && !LocalPath(*storedPath).isLibraryReference()) {
        candidates.push_back(lastSegment(*storedPath));
    }
    std::vector<std::string> wanted;
    for (const std::string& candidate : candidates) {
        const std::string canonical = canonicalFileNameForMatch(candidate);
        // Names that become equal are kept once: "IMG.JPG" and a stored ".../img (1).jpg" both
        // give "img.jpg", so a single name is searched.
        if (!canonical.empty() && std::find(wanted.begin(), wanted.end(), canonical) == wanted.end()) {
            wanted.push_back(canonical);
        }
    }
    if (wanted.empty()) {
        co_return std::nullopt;
    }
    // The order decides which file wins, since the search stops at the first match: the receive
    // folder of the kind, the import folder, then the two storage folders under the documents
    // path.
    std::vector<std::string> folders{m_locations.receivedFilesDirectoryForKind(kind)};
    if (kind == TransferKind::image) {
        folders.push_back(m_locations.imageImportDirectory());
    } else if (kind == TransferKind::video) {
        folders.push_back(m_locations.videoImportDirectory());
    }
    if (const std::optional<std::string> documents = m_folders.documentsPath(); isNonEmpty(documents)) {
        folders.push_back(*documents + "/" + std::string(AppFolders::kStorageName));
        folders.push_back(*documents + "/" + std::string(AppFolders::kLegacyStorageName));
    }
    const auto alive = m_alive;
    std::vector<std::string> searched;
    for (const std::string& folder : folders) {
        std::error_code error;
        // Two settings may name the same folder, and each is searched once. Folders are compared
        // as text, so one spelled differently is searched again.
        if (std::find(searched.begin(), searched.end(), folder) != searched.end() ||
            !fs::is_directory(folder, error)) {
            continue;
        }
        searched.push_back(folder);
        std::optional<std::string> match = co_await findMatchingFileInDirectory(folder, wanted, bytes);
        // The next round would start another search, so a resolver destroyed meanwhile gives up
        // here.
        if (!*alive) {
            co_return std::nullopt;
        }
        if (match) {
            co_return match;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> LocalFileResolver::applyResolvedLocalPath(TransferMessage message,
                                                        std::optional<TransferAttachment> attachment,
                                                        std::string path) {
    // The message may have changed while the file was searched for, so the conversation's current
    // version is updated, not the caller's copy. No wait lies between this read and
    // replaceMessage, so no change slips in between.
    const TransferMessage stored =
        m_conversations.messageFor(message.contactId, message.id).value_or(message);
    TransferMessage updated;
    if (!attachment) {
        // The path is already recorded; stopping here avoids a needless save and notification.
        if (stored.localPath == path) {
            co_return;
        }
        updated = stored.copyWith({.localPath = path});
    } else {
        std::vector<TransferAttachment> attachments = stored.attachments;
        bool changed = false;
        for (TransferAttachment& entry : attachments) {
            // Attachments are told apart by name alone, so every one with this name gets the path.
            if (entry.name == attachment->name && entry.localPath != path) {
                entry = entry.copyWith({.localPath = path});
                changed = true;
            }
        }
        if (!changed) {
            co_return;
        }
        // The message's own path follows its first attachment, and clearLocalPath is set when that
        // one has no path. front() is valid because `changed` is true only if the list has an
        // entry.
        const std::optional<std::string> firstPath = attachments.front().localPath;
        updated = stored.copyWith(
            {.localPath = firstPath, .clearLocalPath = !firstPath, .attachments = attachments});
    }
    if (!m_conversations.replaceMessage(message.contactId, message.id, updated)) {
        co_return; // not stored: nothing changed
    }
    const auto alive = m_alive;
    // Listeners are notified only after the save, and only if the object outlived it.
    co_await m_store.save();
    if (*alive) {
        m_services.notify();
    }
}

// Writes the message's payload out as a file again and makes the result the stored message. Gives
// nothing when the message carries no payload, no writer is set or the writing fails; the
// conversation is then left unchanged.
QCoro::Task<std::optional<TransferMessage>>
LocalFileResolver::restoreOpenableMessageFile(TransferMessage message, bool forceLocalFile) {
    if (!isNonEmpty(message.payloadBase64) || !m_payloadWriter) {
        co_return std::nullopt;
    }
    const auto alive = m_alive;
    TransferMessage result = co_await m_payloadWriter(message, forceLocalFile);
    // Tested before anything is stored, so a failed result never replaces the message.
    if (!*alive || !result.localPath || result.status == TransferStatus::failed) {
        co_return std::nullopt;
    }
    m_conversations.replaceMessage(result.contactId, result.id, result);
    co_await m_store.save();
    // The file has been written and the result is valid, so it is returned even though the
    // statistics can no longer be refreshed.
    if (!*alive) {
        co_return result;
    }
    co_await m_statistics.refreshStorageStats();
    if (*alive) {
        m_services.notify();
    }
    co_return result;
}

// Finds one file to open for the whole message. An existing file is preferred; then come the
// lookup with its search by name and, last, writing the payload out again, so that no new copy is
// made while an old one can be found.
QCoro::Task<std::optional<std::string>> LocalFileResolver::messageFilePath(TransferMessage message) {
    // A message with attachments is represented by its first one.
    if (!message.attachments.empty()) {
        co_return co_await attachmentFilePath(message, message.attachments.front());
    }
    const auto alive = m_alive;
    std::string path = message.localPath.value_or("");
    // A photos reference cannot be opened as a file, so the payload is written to a local file
    // instead; `true` is the forceLocalFile argument.
    if (LocalPath(path).isPhotosReference()) {
        const auto restored = co_await restoreOpenableMessageFile(message, true);
        co_return restored ? restored->localPath : std::nullopt;
    }
    if (path.empty()) {
        const auto restored = co_await restoreOpenableMessageFile(message);
        if (!*alive || !restored || !isNonEmpty(restored->localPath)) {
            co_return std::nullopt;
        }
        // The restored path goes through the same checks below as a stored one.
        path = *restored->localPath;
    }
    if (LocalPath(path).isContentReference()) {
        co_return path;
    }
    std::error_code error;
    // fs::status follows links, so a link to a regular file is accepted, and a dangling link
    // counts as missing and goes on to the lookup.
    const fs::file_status status = fs::status(path, error);
    if (fs::is_regular_file(status)) {
        co_return path;
    }
    if (fs::exists(status)) {
        co_return std::nullopt; // a folder (or something else) is no file to open
    }
    const std::optional<TransferAttachment> noAttachment;
    const std::optional<std::string> readable = co_await resolveReadableLocalPath(message, true, noAttachment);
    if (!*alive || readable) {
        co_return readable;
    }
    const auto restored = co_await restoreOpenableMessageFile(message);
    if (!*alive || !restored || !isNonEmpty(restored->localPath)) {
        co_return std::nullopt;
    }
    // The writer may have answered with a photos reference; a second call with forceLocalFile set
    // asks for a real file.
    if (LocalPath(*restored->localPath).isPhotosReference()) {
        const auto local = co_await restoreOpenableMessageFile(message, true);
        co_return local ? local->localPath : std::nullopt;
    }
    co_return restored->localPath;
}

QCoro::Task<std::optional<std::string>> LocalFileResolver::attachmentFilePath(TransferMessage message,
                                                                              TransferAttachment attachment) {
    std::optional<std::string> path = attachment.localPath;
    if (!isNonEmpty(path)) {
        const auto restored = co_await restoreOpenableMessageFile(message);
        if (!restored) {
            co_return std::nullopt;
        }
        path = restored->attachments.empty() ? restored->localPath : restored->attachments.front().localPath;
    }
    if (!isNonEmpty(path)) {
        co_return std::nullopt;
    }
    // As in messageFilePath, a photos reference is exchanged for a local file written from the
    // payload.
    if (LocalPath(*path).isPhotosReference()) {
        const auto restored = co_await restoreOpenableMessageFile(message, true);
        co_return restored ? restored->localPath : std::nullopt;
    }
    // A content reference passes untested; any other path must be a regular file right now.
    if (LocalPath(*path).isContentReference() || localFileExists(*path)) {
        co_return path;
    }
    co_return std::nullopt;
}

QCoro::Task<LocalFileResolver::HostAnswer>
LocalFileResolver::callFileAction(std::string_view method, std::string path, std::string_view kind) {
    const engine::MethodChannel channel(m_services.messenger, std::string(kFileActionsChannel));
    engine::EncodableMap arguments;
    // The host receives one map with the two keys "path" and "kind". `method` and `kind` arrive as
    // views and are copied into owned strings before the wait.
    arguments.emplace_back(std::string("path"), std::move(path));
    arguments.emplace_back(std::string("kind"), std::string(kind));
    std::string methodName(method);
    engine::EncodableValue argumentValue(std::move(arguments)); // named: GCC 12 may destroy awaited temporaries twice
    const engine::MethodResult reply = co_await channel.invokeMethod(std::move(methodName), std::move(argumentValue));
    if (!reply.isSuccess()) {
        co_return HostAnswer{HostAnswer::Kind::error}; // an error, or nobody serves the channel
    }
    // Only a reply that holds the boolean true is `yes`; false, or a value of another type, is
    // `other`.
    co_return HostAnswer{reply.value().asBool() == true ? HostAnswer::Kind::yes : HostAnswer::Kind::other};
}

// Gives true when the host opened the file or when a fallback could at least show where it is. A
// failed call ends in false at once, whereas a host that answers without true leads to
// revealMessageFile, or to openStorageLocation for a folder.
QCoro::Task<bool> LocalFileResolver::openMessageFile(TransferMessage message) {
    const auto alive = m_alive;
    if (message.kind == TransferKind::folderZip) {
        if (!m_fileUtilities) {
            co_return false;
        }
        const std::optional<std::string> folder = co_await m_fileUtilities->folderDirectoryFor(message);
        if (!*alive || !folder) {
            co_return false;
        }
        const HostAnswer answer = co_await callFileAction("open", *folder, "directory");
        // If the object is gone the host's answer is still passed on, but no fallback is started.
        if (!*alive || answer.kind != HostAnswer::Kind::other) {
            co_return answer.kind == HostAnswer::Kind::yes;
        }
        co_return co_await openStorageLocation();
    }
    const std::optional<std::string> path = co_await messageFilePath(message);
    // A photos reference may still come out of the lookup, and it is not sent to the host for
    // opening.
    if (!*alive || !path || LocalPath(*path).isPhotosReference()) {
        co_return false;
    }
    const HostAnswer answer = co_await callFileAction("open", *path, enumName(message.kind));
    if (!*alive || answer.kind != HostAnswer::Kind::other) {
        co_return answer.kind == HostAnswer::Kind::yes;
    }
    co_return co_await revealMessageFile(message);
}

// Prefers the original source path, then the file that would be opened, then whatever lies at the
// stored path. The message is taken by reference, so the caller has to keep it alive across the
// wait, as revealMessageFile does with its own parameter.
QCoro::Task<std::optional<std::string>>
LocalFileResolver::messageLocationPath(const TransferMessage& message) {
    if (auto source = existingOutgoingSourcePath(message)) {
        co_return source;
    }
    const std::optional<std::string> file = co_await messageFilePath(message);
    if (file && !LocalPath(*file).isContentReference()) {
        co_return file;
    }
    const std::string local = message.localPath.value_or("");
    const LocalPath localPath(local);
    // Catches what messageFilePath refuses, such as a folder at the stored path: it cannot be
    // opened as a file, but it can be shown.
    if (localPath.isContentReference() ||
        (!local.empty() && !localPath.isPhotosReference() && somethingExistsAt(local))) {
        co_return local;
    }
    co_return std::nullopt;
}

// Library references pass unchecked. For a path where nothing exists any more, the general receive
// folder is shown instead.
std::string LocalFileResolver::pathForReveal(const std::string& path) const {
    if (LocalPath(path).isLibraryReference() || somethingExistsAt(path)) {
        return path;
    }
    return m_locations.receivedFilesDirectory();
}

QCoro::Task<bool> LocalFileResolver::revealMessageFile(TransferMessage message) {
    const auto alive = m_alive;
    if (message.kind == TransferKind::folderZip && m_fileUtilities) {
        const std::optional<std::string> folder = co_await m_fileUtilities->folderDirectoryFor(message);
        if (!*alive) {
            co_return false;
        }
        if (folder) {
            const HostAnswer answer = co_await callFileAction("reveal", *folder, "directory");
            if (!*alive) {
                co_return false;
            }
            // The three answers part here: `yes` is done, `error` goes straight to the storage
            // folder, and `other` falls through to the message's own location below, as a missing
            // folder does.
            if (answer.kind == HostAnswer::Kind::yes) {
                co_return true;
            }
            if (answer.kind == HostAnswer::Kind::error) {
                co_return co_await openStorageLocation();
            }
        }
    }
    const std::optional<std::string> location = co_await messageLocationPath(message);
    if (!*alive) {
        co_return false;
    }
    if (location) {
        const std::string shown = pathForReveal(*location);
        std::error_code error;
        // A library reference is no directory on disk, so it is sent with the kind "file".
        const bool isFolder = fs::is_directory(shown, error);
        const std::string_view kind = isFolder ? "directory" : "file";
        const HostAnswer answer = co_await callFileAction("reveal", shown, kind);
        if (!*alive) {
            co_return false;
        }
        // Here a failed call and an answer without true are treated alike: both end at the storage
        // folder.
        if (answer.kind == HostAnswer::Kind::yes) {
            co_return true;
        }
    }
    co_return co_await openStorageLocation();
}

QCoro::Task<bool> LocalFileResolver::openStorageLocation() {
    const std::string folder = m_locations.receivedFilesDirectory();
    // A content reference names no folder that could be created on disk. For a real path a
    // creation error is ignored, and the host's answer decides the result.
    if (!LocalPath(folder).isContentReference()) {
        std::error_code error;
        fs::create_directories(folder, error);
    }
    const HostAnswer answer = co_await callFileAction("reveal", folder, "directory");
    co_return answer.kind == HostAnswer::Kind::yes;
}

// The order of the tests matters: the direction comes before the status, so an outgoing message
// gets the same label whatever its state, and the paths and import settings are consulted only for
// files that were neither pending, failed nor rejected.
std::string LocalFileResolver::savedLocationLabelFor(const TransferMessage& message) const {
    const ReceiveSaveCategory category = saveCategoryForKind(message.kind);
    if (message.direction == TransferDirection::outgoing) {
        return m_texts("localOriginalLocation");
    }
    if (message.status == TransferStatus::pending) {
        std::string text = m_texts("saveAfterReceive");
        const std::string location = m_locations.receivedFilesLocationLabelForCategory(category);
        // Only the first placeholder is filled in: "Into {location}" with "Downloads" becomes
        // "Into Downloads". A text without the placeholder is returned unchanged.
        if (const size_t at = text.find("{location}"); at != std::string::npos) {
            text.replace(at, std::string_view("{location}").size(), location);
        }
        return text;
    }
    if (message.status == TransferStatus::failed || message.status == TransferStatus::rejected) {
        return m_texts("notSaved");
    }
    if (message.localPath && LocalPath(*message.localPath).isPhotosReference()) {
        return m_texts(message.kind == TransferKind::video ? "systemVideoLibrary" : "systemPhotos");
    }
    const UserProfile& profile = m_identity.profile();
    // The label follows the current setting, not where this particular image was stored, so
    // changing the setting also changes the label of older messages.
    if (message.kind == TransferKind::image && profile.autoImportImages) {
        return m_locations.imageImportDirectory();
    }
    if (message.kind == TransferKind::video && profile.autoImportVideos) {
        return m_locations.videoImportDirectory();
    }
    return m_locations.receivedFilesLocationLabelForCategory(category);
}

// Judges by the message's data alone and never looks at the disk, so a true answer does not
// promise that the file still exists; messageFilePath finds that out.
bool LocalFileResolver::transferMessageOpenable(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        return false;
    }
    if (message.direction == TransferDirection::incoming && message.status != TransferStatus::received) {
        return false;
    }
    // Only unfinished outgoing states are refused; one that failed or was rejected can still be
    // opened if it has a file or payload.
    if (message.direction == TransferDirection::outgoing &&
        (message.status == TransferStatus::sending || message.status == TransferStatus::paused ||
         message.status == TransferStatus::pending)) {
        return false;
    }
    if (message.localPath || isNonEmpty(message.payloadBase64)) {
        return true;
    }
    // With no attachments any_of gives false, so a message without a path and payload of its own
    // is not openable.
    return std::any_of(message.attachments.begin(), message.attachments.end(),
                       [](const TransferAttachment& attachment) {
                           return attachment.localPath || isNonEmpty(attachment.payloadBase64);
                       });
}

} // namespace vantrel
