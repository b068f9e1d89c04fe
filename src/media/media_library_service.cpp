/*
 * Keeps media file records, favorites and playlists in memory and mirrors them to one JSON file.
 * Changing methods edit memory first, without a wait, and then await save(), whose writer joins
 * the requests of one event loop turn into a single write. m_fileIndex maps a record id to its
 * place in m_files, so erasing from that list or replacing it calls for reindexFiles(). The stored
 * file is read at most once, by load(), an import, flush() or the writer, and merged with what
 * memory already holds. Imports copy files into the storage folder and look for duplicates there,
 * while the repair pass finds a new place for stored paths that broke.
 */
#include "media/media_library_service.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>

#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

#include "branding/storage_folder_migration.h"
#include "media/content_fingerprint.h"
#include "media/library_file_copy.h"
#include "media/media_library_file.h"
#include "models/media_format_utils.h"
#include "utils/clock.h"
#include "utils/local_path.h"
#include "utils/persisted_json_file.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcMediaLibrary, "vantrel.media.library")

namespace fs = std::filesystem;

// Both id prefixes are followed by the microseconds of uniqueNow(), which keeps two ids made in
// the same instant apart.
constexpr std::string_view kPlaylistIdPrefix = "playlist-";
constexpr std::string_view kImportIdPrefix = "import-";
constexpr std::string_view kDefaultPlaylistName = "Playlist";
// Compared with a lower-cased path whose separators are '/', so an entry with a capital or a
// backslash would never match. The slashes around a folder name stop "/tmp/" from matching
// "/tmpfiles/"; the entries without them match part of a name.
constexpr std::array<std::string_view, 8> kEphemeralMarkers{
    "/tmp/", "/caches/", "/temp/", "pellixslection-", "tessaryselection-", "/nsimagedownloads/", "/inbox/",
    "/.ferrow_data/previews/"};
// Compared with the end of a lower-cased name; the dot keeps a name such as "mypdf" from counting
// as a document.
constexpr std::array<std::string_view, 11> kDocumentSuffixes{".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt",
                                                             ".pptx", ".txt", ".rtf", ".md", ".csv"};
// The path segment after this marker is the application's container id, which iOS may change
// between installs, so a stored absolute path can go stale although the file is still there.
constexpr std::string_view kSandboxMarker = "/Containers/Data/Application/";

// stat() follows links, so a link to a regular file counts with the size of its target. An empty
// file gives 0, while a folder, a missing path or a failing call gives none.
std::optional<std::int64_t> fileLength(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_size);
}

// Lets the '/' markers below match whichever separator the path was stored with: "a\tmp\b.png"
// becomes "a/tmp/b.png".
std::string slashes(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// Whether the file at `path` can be the record's file found elsewhere: a regular file of the record's
// size (when known) and, when the record has a content fingerprint, of that fingerprint. A file that
// only shares the name is somebody else's and must never be adopted (a later delete would remove it).
bool holdsRecordContent(const MediaFileRef& record, const std::string& path) {
    // The size is compared first because it costs one stat() call, whereas the fingerprint needs
    // the file's content. A record with bytes 0 has no known size, so its fingerprint alone
    // decides.
    const std::optional<std::int64_t> length = fileLength(path);
    if (!length || (record.bytes >= 1 && *length != record.bytes)) {
        return false;
    }
    // A fingerprint that cannot be computed never equals the record's non-empty one, so such a
    // file is refused. Without a recorded fingerprint the size check has to do.
    return !isNonEmpty(record.contentHash) || computeContentFingerprint(path, *length) == record.contentHash;
}

// Whether the record's own entry is still at `path`: a folder for a received or sent folder, a regular
// file for everything else.
bool holdsRecordEntry(const MediaFileRef& record, const std::string& path) {
    // Looks at presence only, not at size or content. The searches for a new place use
    // holdsRecordContent, which takes regular files alone, so a folder that was moved elsewhere is
    // not found by them.
    if (record.kind == MediaFileKind::folder) {
        // With the error code overload a path that cannot be examined counts as gone instead of
        // throwing in the middle of a repair pass.
        std::error_code error;
        return fs::is_directory(path, error) && !error;
    }
    return isRegularFile(path);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes every occurrence of the id and keeps the order of the rest; an id that is not in the
// list gives an equal copy.
std::vector<std::string> without(const std::vector<std::string>& ids, const std::string& id) {
    std::vector<std::string> kept;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(kept), [&id](const std::string& each) { return each != id; });
    return kept;
}

// The library kind of a message's file.
MediaFileKind mediaKindOfMessage(const TransferMessage& message) {
    const std::optional<std::string_view> name =
        message.fileName ? std::optional<std::string_view>(*message.fileName) : std::nullopt;
    // Only a message sent as a plain file is classified by its name; for the other kinds the
    // declared kind is taken as it is. Audio is asked first, so a name that both tests accept
    // becomes audio.
    if (message.kind == TransferKind::file) {
        if (isAudioFileName(name)) {
            return MediaFileKind::audio;
        }
        if (isVideoFileName(name)) {
            return MediaFileKind::video;
        }
    }
    switch (message.kind) {
    case TransferKind::image:
        return MediaFileKind::image;
    case TransferKind::video:
        return MediaFileKind::video;
    case TransferKind::audio:
        return MediaFileKind::audio;
    case TransferKind::file: {
        // A message without a file name gives an empty text here, which ends in no suffix and so
        // becomes a plain file.
        const std::string lower = lowerCaseText(message.fileName.value_or(""));
        const bool document = std::any_of(kDocumentSuffixes.begin(), kDocumentSuffixes.end(),
                                          [&lower](std::string_view suffix) { return lower.ends_with(suffix); });
        return document ? MediaFileKind::document : MediaFileKind::file;
    }
    case TransferKind::folderZip:
        return MediaFileKind::folder;
    // Neither kind has a media kind of its own; both leave the switch and end as a plain file.
    case TransferKind::text:
    case TransferKind::clipboard:
        break;
    }
    return MediaFileKind::file;
}

// `stored` followed by the entries of `added` it lacks (by `key`), each list in its own order.
template <typename T, typename Key>
std::vector<T> withAddedEntries(std::vector<T> stored, std::vector<T> added, Key key) {
    // For a key present in both lists the stored entry stays and the added one is dropped. Stored
    // {a, b} with added {b, c, c} gives {a, b, c}: the second c is refused because the first one
    // entered `known`.
    std::unordered_set<std::string> known;
    for (const T& entry : stored) {
        known.insert(key(entry));
    }
    for (T& entry : added) {
        // The key is copied into the set before the entry is moved away; the other way round the
        // key would be read from an emptied entry.
        if (known.insert(key(entry)).second) {
            stored.push_back(std::move(entry));
        }
    }
    return stored;
}

} // namespace

// The repair pass's search for a moved file by name in the known library folders; a file of that name
// counts only when it holds the record's content (holdsRecordContent). Each folder is
// listed once per pass (recursively, links not followed) and indexed by file name, so a pass over many
// missing records costs one walk per folder instead of one per record. Files the pass itself copies
// into these folders are not in the index; they are the records' own copies, never another's match.
class MediaLibraryService::RecoverySearch {
public:
    // The order is the priority, as find() returns from the first folder with a match: the current
    // folder name comes before the legacy one, and the application-support storage is last.
    RecoverySearch(std::string documents, std::string appSupport) {
        const std::string vantrel = documents + "/" + std::string(StorageFolderMigration::kFolderName);
        const std::string pellix = documents + "/" + std::string(StorageFolderMigration::kLegacyFolderName);
        m_folders = {vantrel, pellix, vantrel + "/MediaLibrary", pellix + "/MediaLibrary",
                     appSupport + "/media_library_files"};
    }

    // Looks for the file name of the stored path first and then for the display name. A record
    // stored at "/old/a.jpg" and shown as "Holiday.jpg" is searched under both names, in each
    // folder in turn.
    std::optional<std::string> find(const MediaFileRef& record) {
        std::vector<std::string> names;
        if (isNonEmpty(record.localPath)) {
            const std::string path = slashes(*record.localPath);
            // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole text is
            // taken as the name.
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        const std::string display = trimmedText(record.displayName);
        if (!contains(names, display)) {
            names.push_back(display);
        }
        // A stored path that ends in a slash or a blank display name leaves an empty name, which
        // would point at the folder itself.
        std::erase(names, std::string());
        for (std::size_t folder = 0; folder < m_folders.size(); ++folder) {
            if (!fs::is_directory(m_folders[folder])) {
                continue;
            }
            for (const std::string& name : names) {
                // A file directly in the folder is tried before the walk, so the common case needs
                // no listing.
                const std::string direct = m_folders[folder] + "/" + name;
                if (holdsRecordContent(record, direct)) {
                    return direct;
                }
            }
            if (auto found = firstInWalk(folder, names, record)) {
                return found;
            }
        }
        return std::nullopt;
    }

private:
    struct Entry {
        // Counted over the whole folder, not per name, so that entries found under different names
        // can be compared.
        std::size_t position = 0; // in walk order
        std::string path;
    };
    using Index = std::unordered_map<std::string, std::vector<Entry>>;

    // Gives the matching entry that comes earliest in the walk, whichever name it was found under.
    // With "a.jpg" at 7 and "b.jpg" at 3 and 9, the a at 7 is taken first; the b at 3 replaces it
    // if its content matches, otherwise the b at 9 ends the loop unread.
    std::optional<std::string> firstInWalk(std::size_t folder, const std::vector<std::string>& names,
                                           const MediaFileRef& record) {
        const Index& index = indexOf(folder);
        const Entry* best = nullptr;
        for (const std::string& name : names) {
            const auto entries = index.find(name);
            if (entries == index.end()) {
                continue;
            }
            for (const Entry& entry : entries->second) {
                // The entries of a name are in rising walk order, so once one lies behind the best
                // match the later ones do too, and their content need not be read.
                if (best && best->position < entry.position) {
                    break;
                }
                if (!holdsRecordContent(record, entry.path)) {
                    continue;
                }
                best = &entry;
                break;
            }
        }
        return best ? std::optional(best->path) : std::nullopt;
    }

    // The returned reference stays valid while other folders are added, because an unordered_map
    // does not move its elements when it grows.
    const Index& indexOf(std::size_t folder) {
        // The empty index is entered before the listing, so a folder that cannot be listed is not
        // tried again for the next record.
        auto [index, isNew] = m_indexes.try_emplace(folder);
        if (!isNew) {
            return index->second;
        }
        std::error_code error;
        fs::recursive_directory_iterator walk(m_folders[folder], fs::directory_options::none, error);
        std::size_t position = 0;
        // increment(error) reports a failure through the code instead of throwing, and the loop
        // then stops with the entries gathered so far.
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code statusError;
            // symlink_status() examines the entry itself, so a link is left out even when it leads
            // to a regular file.
            if (walk->symlink_status(statusError).type() == fs::file_type::regular && !statusError) {
                index->second[walk->path().filename().string()].push_back(Entry{position++, walk->path().string()});
            }
        }
        if (error) {
            // What was listed before the error still counts; the search goes on with the next folder.
            qCWarning(lcMediaLibrary) << "cannot list" << QString::fromStdString(m_folders[folder])
                                      << QString::fromStdString(error.message());
        }
        return index->second;
    }

    std::vector<std::string> m_folders;
    // Keyed by the position in m_folders and filled when a folder is first walked.
    std::unordered_map<std::size_t, Index> m_indexes;
};

// Does not ask for the application-support folder yet: file() does so on first use, and the
// records are read later still.
MediaLibraryService::MediaLibraryService(AppSupportDirectory appSupportDirectory, Clock& clock,
                                         JsonFileWriteOptions writeOptions)
    : m_appSupportDirectory(std::move(appSupportDirectory)), m_clock(clock), m_writeOptions(writeOptions) {}

MediaLibraryService::~MediaLibraryService() = default;

// One object serves reading and writing, so a markUnreadable() from the read is known to the next
// save. The folder is asked for once; a different answer later has no effect on the path.
PersistedJsonFile& MediaLibraryService::file() {
    if (!m_file) {
        m_file = std::make_unique<PersistedJsonFile>(
            m_appSupportDirectory() + "/" + std::string(media_library_file::kFileName), m_clock, m_writeOptions);
    }
    return *m_file;
}

// Gives strictly rising times even when the clock stands still or is set back. After 1000, a clock
// at 1000 gives 1001; a clock at 5000 then gives 5000, and one set back to 900 gives 5001. The
// last value is not stored, so the promise holds for the life of this object.
DateTime MediaLibraryService::uniqueNow() {
    const DateTime now = m_clock.now();
    m_lastMicros = std::max(m_lastMicros + 1, now.microsecondsSinceEpoch());
    return DateTime::fromMicrosecondsSinceEpoch(m_lastMicros, now.isUtc());
}

// ---- queries ----

MediaFileRef* MediaLibraryService::findFile(const std::string& id) {
    // The pointer leads into m_files and must not be kept across a wait or a change of the list,
    // either of which can move the records.
    const auto place = m_fileIndex.find(id);
    return place == m_fileIndex.end() ? nullptr : &m_files[place->second];
}

// Hands out a copy, which a caller may keep across a wait, though it can be out of date
// afterwards.
std::optional<MediaFileRef> MediaLibraryService::fileById(const std::string& id) const {
    const auto place = m_fileIndex.find(id);
    return place == m_fileIndex.end() ? std::nullopt : std::optional(m_files[place->second]);
}

// Follows the favorites' own order, not that of m_files, and passes over ids without a record.
std::vector<MediaFileRef> MediaLibraryService::favoriteFiles() const {
    std::vector<MediaFileRef> records;
    for (const std::string& id : m_favorites.orderedIds) {
        if (auto record = fileById(id)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

bool MediaLibraryService::isFavorite(const std::string& id) const {
    return contains(m_favorites.orderedIds, id);
}

bool MediaLibraryService::isPinnedFavorite(const std::string& id) const {
    return contains(m_favorites.pinnedIds, id);
}

// Sorts a copy, newest change first, so m_playlists and the stored order stay as they are. The
// stable sort keeps playlists with equal times in their stored order.
std::vector<MediaPlaylist> MediaLibraryService::playlists() const {
    std::vector<MediaPlaylist> sorted = m_playlists;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MediaPlaylist& a, const MediaPlaylist& b) { return a.updatedAt > b.updatedAt; });
    return sorted;
}

// The pointer is valid until m_playlists changes, so its callers finish with it before they await
// save().
MediaPlaylist* MediaLibraryService::findPlaylist(const std::string& id) {
    const auto place = std::find_if(m_playlists.begin(), m_playlists.end(),
                                    [&id](const MediaPlaylist& playlist) { return playlist.id == id; });
    return place == m_playlists.end() ? nullptr : &*place;
}

std::optional<MediaPlaylist> MediaLibraryService::playlistById(const std::string& id) const {
    const auto place = std::find_if(m_playlists.begin(), m_playlists.end(),
                                    [&id](const MediaPlaylist& playlist) { return playlist.id == id; });
    return place == m_playlists.end() ? std::nullopt : std::optional(*place);
}

// An unknown playlist and an empty one both give an empty list; a caller who must tell them apart
// asks playlistById().
std::vector<MediaFileRef> MediaLibraryService::filesInPlaylist(const std::string& playlistId) const {
    std::vector<MediaFileRef> records;
    if (const auto playlist = playlistById(playlistId)) {
        for (const std::string& id : playlist->fileIds) {
            if (auto record = fileById(id)) {
                records.push_back(std::move(*record));
            }
        }
    }
    return records;
}

std::optional<MediaFileRef> MediaLibraryService::findDuplicate(std::int64_t bytes,
                                                               const std::optional<std::string>& fingerprint) const {
    // Two missing fingerprints compare equal, so without this check a record of the same size that
    // has no fingerprint would pass as a duplicate.
    if (!isNonEmpty(fingerprint)) {
        return std::nullopt;
    }
    // Size and fingerprint must both agree; among several such records the earliest in the list is
    // returned.
    const auto place = std::find_if(m_files.begin(), m_files.end(), [&](const MediaFileRef& record) {
        return record.bytes == bytes && record.contentHash == fingerprint;
    });
    return place == m_files.end() ? std::nullopt : std::optional(*place);
}

// ---- changes ----

void MediaLibraryService::putFile(MediaFileRef file) {
    // Replacing in place keeps the record's position, so m_fileIndex needs no change.
    if (MediaFileRef* existing = findFile(file.id)) {
        *existing = std::move(file);
        return;
    }
    // The size before the push is the place the record is about to take, and the id has to be read
    // before the record is moved away.
    m_fileIndex.emplace(file.id, m_files.size());
    m_files.push_back(std::move(file));
}

void MediaLibraryService::putPlaylist(MediaPlaylist playlist) {
    if (MediaPlaylist* existing = findPlaylist(playlist.id)) {
        *existing = std::move(playlist);
        return;
    }
    m_playlists.push_back(std::move(playlist));
}

// Needed whenever records were erased or the list was replaced, since places shift: erasing the
// first of three moves the others from 1 and 2 to 0 and 1. If two records share an id, the first
// keeps it.
void MediaLibraryService::reindexFiles() {
    m_fileIndex.clear();
    for (std::size_t place = 0; place < m_files.size(); ++place) {
        m_fileIndex.emplace(m_files[place].id, place);
    }
}

// A QCoro task runs at the call up to its first real wait, so the new record is visible to queries
// before the caller awaits the result.
QCoro::Task<> MediaLibraryService::updateFile(MediaFileRef file) {
    putFile(std::move(file));
    co_await save();
}

QCoro::Task<bool> MediaLibraryService::updateExistingFile(std::string id,
                                                         std::function<MediaFileRef(const MediaFileRef&)> change) {
    // Read and written with no wait between them, so the change applies to the record as it is now.
    const std::optional<MediaFileRef> current = fileById(id);
    // Ends before `change` is called, so the function may count on being given an existing record.
    if (!current) {
        co_return false;
    }
    MediaFileRef changed = change(*current);
    changed.id = id; // the change edits the record, it never makes another one
    co_await updateFile(std::move(changed));
    co_return true;
}

// Drops the records and all references to them in favorites and playlists before the save, so the
// stored file never names a record that is gone. The media files themselves are not touched here.
QCoro::Task<> MediaLibraryService::deleteFileRecords(std::vector<std::string> ids) {
    const std::unordered_set<std::string> doomed(ids.begin(), ids.end());
    if (doomed.empty()) {
        co_return;
    }
    const auto isDoomed = [&doomed](const std::string& id) { return doomed.contains(id); };
    std::erase_if(m_files, [&isDoomed](const MediaFileRef& record) { return isDoomed(record.id); });
    reindexFiles();
    std::erase_if(m_favorites.orderedIds, isDoomed);
    std::erase_if(m_favorites.pinnedIds, isDoomed);
    const DateTime now = m_clock.now();
    for (MediaPlaylist& playlist : m_playlists) {
        const bool holds = std::any_of(playlist.fileIds.begin(), playlist.fileIds.end(), isDoomed);
        // Checked apart from the file list because the cover need not be one of the playlist's
        // files.
        const bool cover = playlist.coverFileId && isDoomed(*playlist.coverFileId);
        // An unaffected playlist keeps its updatedAt; otherwise a deletion elsewhere would reorder
        // what playlists() returns.
        if (!holds && !cover) {
            continue;
        }
        std::vector<std::string> kept = playlist.fileIds;
        std::erase_if(kept, isDoomed);
        playlist = playlist.copyWith({.fileIds = std::move(kept), .clearCoverFileId = cover, .updatedAt = now});
    }
    co_await save();
}

// Answers with the state after the call, so false means either no longer a favorite or no such
// record. Removing a favorite also unpins it.
QCoro::Task<bool> MediaLibraryService::toggleFavorite(std::string id) {
    if (!findFile(id)) {
        co_return false;
    }
    const bool wasFavorite = isFavorite(id);
    if (wasFavorite) {
        m_favorites = m_favorites.copyWith(without(m_favorites.orderedIds, id), without(m_favorites.pinnedIds, id));
    } else {
        std::vector<std::string> ordered = m_favorites.orderedIds;
        // A new favorite goes to the front: adding a to {b, c} gives {a, b, c}.
        ordered.insert(ordered.begin(), id);
        m_favorites = m_favorites.copyWith(std::move(ordered));
    }
    co_await save();
    co_return !wasFavorite;
}

QCoro::Task<> MediaLibraryService::setFavoritePinned(std::string id, bool pinned) {
    if (!isFavorite(id)) {
        co_return;
    }
    // The id is taken out of both lists first, so pinning a pinned favorite again moves it instead
    // of entering it twice.
    std::vector<std::string> ordered = without(m_favorites.orderedIds, id);
    std::vector<std::string> pinnedIds = without(m_favorites.pinnedIds, id);
    if (pinned) {
        // The two lists grow at opposite ends: pinning a and then b gives pinnedIds {a, b}, while
        // orderedIds starts with b, a.
        pinnedIds.push_back(id);
        ordered.insert(ordered.begin(), id);
    } else {
        // An unpinned favorite goes right behind the leading pinned ones. With the order {p, q, x}
        // and p, q pinned, unpinning p leaves {q, x}, finds x and gives {q, p, x}. When only
        // pinned ones are left it goes to the end.
        const auto firstUnpinned = std::find_if(ordered.begin(), ordered.end(),
                                                [&pinnedIds](const std::string& each) { return !contains(pinnedIds, each); });
        ordered.insert(firstUnpinned, id);
    }
    m_favorites = m_favorites.copyWith(std::move(ordered), std::move(pinnedIds));
    co_await save();
}

// The given list replaces the order, so callers pass each favorite once: an id left out drops out
// of orderedIds, and one that is not a favorite is ignored.
QCoro::Task<> MediaLibraryService::reorderFavorites(std::vector<std::string> ids) {
    std::erase_if(ids, [this](const std::string& id) { return !isFavorite(id); });
    m_favorites = m_favorites.copyWith(std::move(ids));
    co_await save();
}

QCoro::Task<MediaPlaylist> MediaLibraryService::createPlaylist(std::string name) {
    // uniqueNow() instead of the plain clock, because the id is built from this value and
    // putPlaylist() would replace a playlist with the same id.
    const DateTime now = uniqueNow();
    const std::string trimmed = trimmedText(name);
    MediaPlaylist playlist{
        .id = std::string(kPlaylistIdPrefix) + std::to_string(now.microsecondsSinceEpoch()),
        .name = trimmed.empty() ? std::string(kDefaultPlaylistName) : trimmed,
        .fileIds = {},
        .coverFileId = std::nullopt,
        .createdAt = now,
        .updatedAt = now,
    };
    // The list gets a copy, so the caller is given the playlist as created even if it is renamed
    // or deleted while the save waits.
    putPlaylist(playlist);
    co_await save();
    co_return playlist;
}

QCoro::Task<> MediaLibraryService::renamePlaylist(std::string id, std::string name) {
    MediaPlaylist* playlist = findPlaylist(id);
    const std::string trimmed = trimmedText(name);
    // A name of nothing but blanks is ignored without a write, whereas createPlaylist() falls back
    // to the default name.
    if (!playlist || trimmed.empty()) {
        co_return;
    }
    *playlist = playlist->copyWith({.name = trimmed, .updatedAt = m_clock.now()});
    co_await save();
}

// Removes only the list; the records it named stay in the library. An unknown id changes nothing
// but still asks for a save.
QCoro::Task<> MediaLibraryService::deletePlaylist(std::string id) {
    std::erase_if(m_playlists, [&id](const MediaPlaylist& playlist) { return playlist.id == id; });
    co_await save();
}

QCoro::Task<bool> MediaLibraryService::addToPlaylist(std::string playlistId, std::string fileId) {
    MediaPlaylist* playlist = findPlaylist(playlistId);
    // Refusing a file that is already there keeps each id once in a playlist, and refusing an
    // unknown one keeps dangling ids out.
    if (!playlist || !findFile(fileId) || contains(playlist->fileIds, fileId)) {
        co_return false;
    }
    std::vector<std::string> ids = playlist->fileIds;
    ids.push_back(fileId);
    *playlist = playlist->copyWith({.fileIds = std::move(ids), .updatedAt = m_clock.now()});
    co_await save();
    co_return true;
}

// Also clears the cover when it is the removed file. The time is renewed and the library saved
// even if the file was not in the playlist.
QCoro::Task<> MediaLibraryService::removeFromPlaylist(std::string playlistId, std::string fileId) {
    MediaPlaylist* playlist = findPlaylist(playlistId);
    if (!playlist) {
        co_return;
    }
    *playlist = playlist->copyWith({.fileIds = without(playlist->fileIds, fileId),
                                    .clearCoverFileId = playlist->coverFileId == fileId,
                                    .updatedAt = m_clock.now()});
    co_await save();
}

QCoro::Task<> MediaLibraryService::reorderPlaylist(std::string playlistId, std::vector<std::string> ids) {
    MediaPlaylist* playlist = findPlaylist(playlistId);
    if (!playlist) {
        co_return;
    }
    // Filters against the current list before it is replaced, so a reorder cannot add files. An id
    // the caller leaves out is removed from the playlist.
    std::erase_if(ids, [playlist](const std::string& id) { return !contains(playlist->fileIds, id); });
    *playlist = playlist->copyWith({.fileIds = std::move(ids), .updatedAt = m_clock.now()});
    co_await save();
}

// Merges three sources, in general the arguments before the message and the message before the old
// record. It changes memory only and asks for no save, so the caller has to see to one.
MediaFileRef MediaLibraryService::upsertFromMessage(const TransferMessage& message, std::string guidedPath,
                                                    std::optional<std::string> localPath,
                                                    std::optional<std::string> sourceDeviceName) {
    // The message id is the record id, so a second call for the same message updates its record
    // and keeps what the message cannot tell, such as the fingerprint, preview and duration.
    const std::optional<MediaFileRef> old = fileById(message.id);
    // The old record's value of a field, or nothing without an old record.
    const auto fromOld = [&old](auto member) {
        // Takes a pointer to a member, so one helper serves fields of different types; without an
        // old record it gives that type's default value, an empty optional for the optional
        // fields.
        return old ? (*old).*member : std::remove_cvref_t<decltype((*old).*member)>{};
    };
    const MediaFileKind kind = mediaKindOfMessage(message);
    // Decides the availability: when empty the record is notLocal, otherwise an old record keeps
    // its state and a new one starts as available.
    const std::optional<std::string> effectivePath = localPath ? localPath : message.localPath;
    // A content reference is kept in contentUri as well, so it is not lost when localPath names a
    // real file that takes its place in the record's localPath.
    const bool contentProvider = message.localPath && LocalPath(*message.localPath).isContentReference();

    MediaFileRef record{
        .id = message.id,
        .displayName = message.fileName ? *message.fileName
                       : old             ? old->displayName
                                         : std::string(enumName(kind)),
        .kind = kind,
        .bytes = message.bytes ? *message.bytes : old ? old->bytes : 0,
        .localPath = localPath         ? localPath
                     : message.localPath ? message.localPath
                                         : fromOld(&MediaFileRef::localPath),
        .contentUri = contentProvider ? message.localPath : fromOld(&MediaFileRef::contentUri),
        .realPath = localPath ? localPath : fromOld(&MediaFileRef::realPath),
        .guidedPath = std::move(guidedPath),
        .contentHash = fromOld(&MediaFileRef::contentHash),
        .sourceDeviceName = sourceDeviceName ? sourceDeviceName : fromOld(&MediaFileRef::sourceDeviceName),
        .sourceMessageId = message.id,
        .sourceContactId = message.contactId,
        .createdAt = old ? old->createdAt : message.timestamp,
        .receivedAt = message.direction == TransferDirection::incoming ? std::optional(message.timestamp)
                                                                       : fromOld(&MediaFileRef::receivedAt),
        .modifiedAt = m_clock.now(),
        .previewPath = fromOld(&MediaFileRef::previewPath),
        .durationMs = fromOld(&MediaFileRef::durationMs),
        .availability = !isNonEmpty(effectivePath) ? MediaFileAvailability::notLocal
                        : old                      ? old->availability
                                                   : MediaFileAvailability::available,
        .isTemporary = old && old->isTemporary,
        .bookmarkBase64 = fromOld(&MediaFileRef::bookmarkBase64),
    };
    putFile(record);
    return record;
}

// Points a record at a file the user picked. True means it was accepted; false means no such
// record, no readable regular file (both leave the library as it is), or different content, which
// is marked on the record.
QCoro::Task<bool> MediaLibraryService::relocateFile(std::string id, std::string pickedPath, std::int64_t expectedSize) {
    const std::optional<MediaFileRef> record = fileById(id);
    if (!record) {
        co_return false;
    }
    const std::optional<std::int64_t> length = fileLength(pickedPath);
    if (!length) {
        co_return false;
    }
    const DateTime now = m_clock.now();
    // An expected size below 1 stands for unknown and lets any length through to the fingerprint
    // check.
    if (*length == expectedSize || expectedSize < 1) {
        const std::optional<std::string> fingerprint = computeContentFingerprint(pickedPath, *length);
        // The fingerprint can only refuse the file when both sides have one; otherwise the size
        // check above has already decided.
        if (!record->contentHash || !fingerprint || fingerprint == record->contentHash) {
            putFile(record->copyWith({.bytes = *length,
                                      .localPath = pickedPath,
                                      .realPath = pickedPath,
                                      .contentHash = fingerprint ? fingerprint : record->contentHash,
                                      .modifiedAt = now,
                                      .availability = MediaFileAvailability::available}));
            co_await save();
            co_return true;
        }
    }
    // Only the availability changes; the record keeps its old path, size and fingerprint, so
    // another file can still be picked and compared.
    putFile(record->copyWith({.availability = MediaFileAvailability::contentChanged}));
    co_await save();
    co_return false;
}

// Copies the file, fingerprints the copy and then either returns a known record, repoints a known
// record whose file is lost, or adds a new one. A failed copy returns the error and leaves the
// library unchanged.
OwnedTask<MediaImportResult> MediaLibraryService::importLocalFile(MediaImportRequest request,
                                                                  StorageDirectory storageDirectory) {
    readFileOnce(); // the duplicate check sees the stored records
    // The same value goes to the copy step and into the record id, so it has to be unique among
    // the imports of this service.
    const DateTime now = uniqueNow();
    const bool fromTemporaryArea = isEphemeralImportPath(request.sourcePath);
    const std::string folder = storageDirectory(request.kind);
    LibraryCopyResult copy = co_await copyToLibraryStorage(folder, request.displayName, now.microsecondsSinceEpoch(),
                                                           request.sourcePath);
    if (!copy.path) {
        co_return MediaImportResult{std::nullopt, std::move(copy.error)};
    }
    const std::string& copyPath = *copy.path;
    // The size passed in, not the copy's length: a duplicate is found by what the caller announced.
    const std::optional<std::string> fingerprint = computeContentFingerprint(copyPath, request.bytes);
    if (!request.forceNewCopy) {
        // Looked up after the copy has been awaited and with no further wait before putFile(), so
        // a record added or removed during the copy is taken into account.
        if (const std::optional<MediaFileRef> duplicate = findDuplicate(request.bytes, fingerprint)) {
            // A duplicate's file in a temporary area counts as lost even while it still exists,
            // since the system may clear it.
            const bool lost = !isNonEmpty(duplicate->localPath) || !isRegularFile(*duplicate->localPath) ||
                              isEphemeralImportPath(*duplicate->localPath);
            // Equal paths mean that the copy step gave back the source itself, so there is no new
            // copy to point the known record at.
            if (!lost || copyPath == request.sourcePath) {
                // The fresh copy stays in the storage folder without a record.
                co_return MediaImportResult{duplicate, {}};
            }
            // Keeps the id of the known record, so favorites and playlists that name it work again
            // with the new copy.
            MediaFileRef repointed = duplicate->copyWith({.localPath = copyPath,
                                                          .realPath = copyPath,
                                                          .modifiedAt = now,
                                                          .availability = MediaFileAvailability::available,
                                                          .isTemporary = false});
            putFile(repointed);
            co_await save();
            co_return MediaImportResult{std::move(repointed), {}};
        }
    }
    // Reached with no duplicate or with forceNewCopy, in which case several records may share size
    // and fingerprint. A bookmark to a source in a temporary area is not kept, because that source
    // will not last.
    MediaFileRef record{
        .id = std::string(kImportIdPrefix) + std::to_string(now.microsecondsSinceEpoch()),
        .displayName = request.displayName,
        .kind = request.kind,
        .bytes = request.bytes,
        .localPath = copyPath,
        .realPath = copyPath,
        .guidedPath = request.guidedPath,
        .contentHash = fingerprint,
        .createdAt = now,
        .modifiedAt = now,
        .availability = MediaFileAvailability::available,
        .isTemporary = false,
        .bookmarkBase64 = fromTemporaryArea ? std::nullopt : request.bookmarkBase64,
    };
    putFile(record);
    co_await save();
    co_return MediaImportResult{std::move(record), {}};
}

QCoro::Task<int> MediaLibraryService::healPersistedPaths(std::optional<std::string> documentsPath,
                                                         StorageDirectory storageDirectory) {
    return healStoredPaths(std::move(documentsPath), std::move(storageDirectory));
}

// Tries the stored path, the renamed folder, the current sandbox and last a search through the
// library folders, from cheap to costly, and stops at the first that fits. Stored records are not
// read here, so load() has to come first.
OwnedTask<int> MediaLibraryService::healStoredPaths(std::optional<std::string> documentsPath,
                                                    StorageDirectory storageDirectory) {
    if (m_files.empty()) {
        co_return 0;
    }
    const DateTime now = m_clock.now();
    const bool haveDocuments = isNonEmpty(documentsPath);
    // Created for the first record that needs it and shared by the rest, so a pass with nothing
    // missing walks no folder.
    std::optional<RecoverySearch> search;
    int changed = 0;
    // A copy of the list, because the wait for a file copy below lets other calls change m_files,
    // which would break a loop over it.
    const std::vector<MediaFileRef> snapshot = m_files;
    for (const MediaFileRef& record : snapshot) {
        // Without a path there is nothing to look for, and a content reference is no file path
        // that could be checked on disk.
        if (!isNonEmpty(record.localPath) || LocalPath(*record.localPath).isContentReference()) {
            continue;
        }
        const std::string& oldPath = *record.localPath;
        std::optional<std::string> place;
        // At its own path the entry only has to exist, so a file edited in place keeps its record;
        // size and content matter only for a file found elsewhere.
        if (holdsRecordEntry(record, oldPath)) {
            place = oldPath;
        }
        if (!place) {
            const std::string rewritten = StorageFolderMigration::rewritePath(oldPath);
            if (rewritten != oldPath && holdsRecordContent(record, rewritten)) {
                place = rewritten;
            }
        }
        if (!place && haveDocuments) {
            if (const auto remapped = remapSandboxAbsolutePath(oldPath, *documentsPath)) {
                // Both forms are tried because the container and the folder name may have changed
                // together.
                for (const std::string& candidate : {*remapped, StorageFolderMigration::rewritePath(*remapped)}) {
                    if (holdsRecordContent(record, candidate)) {
                        place = candidate;
                        break;
                    }
                }
            }
        }
        if (!place && haveDocuments) {
            if (!search) {
                search.emplace(*documentsPath, m_appSupportDirectory());
            }
            place = search->find(record);
        }
        // A file found in a temporary area is moved to lasting ground by copying it into the
        // storage folder of its kind.
        if (place && isEphemeralImportPath(*place)) {
            // Named arguments: GCC 12 may destroy non-trivial temporaries of an awaited call twice.
            std::string folder = storageDirectory(record.kind);
            std::string source = *place;
            LibraryCopyResult copy = co_await copyToLibraryStorage(std::move(folder), record.displayName,
                                                                   now.microsecondsSinceEpoch(), std::move(source));
            // When the copy fails, the temporary path stays in use, as the file can still be
            // opened there for now.
            if (copy.path) {
                place = std::move(copy.path);
            }
        }
        // The record may have been changed or removed while a copy ran: repair what is there now.
        const std::optional<MediaFileRef> current = fileById(record.id);
        // A record deleted during the wait is left out; putting it back would undo the deletion.
        if (!current) {
            continue;
        }
        if (place) {
            const MediaFileAvailability availability =
                current->isTemporary ? MediaFileAvailability::temporary : MediaFileAvailability::available;
            // Nothing to repair, so modifiedAt stays and the record does not count towards the
            // save.
            if (*place == current->localPath && availability == current->availability) {
                continue;
            }
            putFile(current->copyWith(
                {.localPath = *place, .realPath = *place, .modifiedAt = now, .availability = availability}));
            ++changed;
        } else if (current->availability != MediaFileAvailability::moved &&
                   current->availability != MediaFileAvailability::deleted) {
            // The old path is kept, so a later pass can search for the file by its name again.
            // Records already marked moved or deleted are passed over above; otherwise each start
            // would renew their time and write the library.
            putFile(current->copyWith({.modifiedAt = now, .availability = MediaFileAvailability::moved}));
            ++changed;
        }
    }
    // One save for the whole pass, and none when it found everything in order.
    if (changed > 0) {
        co_await save();
    }
    co_return changed;
}

// ---- persistence ----

void MediaLibraryService::pruneDanglingIds() {
    // Trusts m_fileIndex, so reindexFiles() has to run first: with a stale index, valid favorites
    // and playlist entries would be erased.
    const auto missing = [this](const std::string& id) { return !m_fileIndex.contains(id); };
    std::erase_if(m_favorites.orderedIds, missing);
    std::erase_if(m_favorites.pinnedIds, missing);
    for (MediaPlaylist& playlist : m_playlists) {
        std::erase_if(playlist.fileIds, missing);
        if (playlist.coverFileId && missing(*playlist.coverFileId)) {
            playlist.coverFileId.reset();
        }
    }
}

QCoro::Task<> MediaLibraryService::load() {
    readFileOnce();
    co_return;
}

void MediaLibraryService::readFileOnce() {
    if (m_fileRead) {
        return;
    }
    // Set before the read, so a missing or unreadable file is not tried again and a second call
    // cannot merge the same entries twice.
    m_fileRead = true;
    PersistedJsonFile& library = file();
    const std::optional<std::string> text = library.loadText();
    if (!text) {
        return;
    }
    MediaLibraryReading reading = media_library_file::read(*text, m_clock.now());
    // Independent of the contents check below: a partly readable file is marked and what could be
    // read is still used.
    if (reading.lossy) {
        library.markUnreadable("some of it does not read"); // logged, and kept aside before the next save
    }
    if (!reading.contents) {
        return;
    }
    // What was recorded before the read (a drive's download that finished while the application was
    // starting) stays, after what the file holds.
    const auto byId = [](const auto& entry) -> const std::string& { return entry.id; };
    const auto itself = [](const std::string& id) -> const std::string& { return id; };
    // Stored records come first, so those already in memory change their places and the index is
    // rebuilt at once.
    m_files = withAddedEntries(std::move(reading.contents->files), std::move(m_files), byId);
    reindexFiles();
    FavoriteCollectionState& stored = reading.contents->favorites;
    m_favorites.orderedIds =
        withAddedEntries(std::move(stored.orderedIds), std::move(m_favorites.orderedIds), itself);
    m_favorites.pinnedIds =
        withAddedEntries(std::move(stored.pinnedIds), std::move(m_favorites.pinnedIds), itself);
    m_playlists = withAddedEntries(std::move(reading.contents->playlists), std::move(m_playlists), byId);
    // Comes last, when stored and added records are all indexed; earlier, an id whose record comes
    // from the other source would be taken for dangling.
    pruneDanglingIds();
}

// Two calls in one turn share one batch and one write. A call that arrives during a write opens
// the next batch, because the text being written was made before its change. It returns when its
// batch was tried; a failed write is logged, not reported to the caller.
QCoro::Task<> MediaLibraryService::save() {
    PendingSaves& saves = *m_saves;
    if (!saves.next) {
        saves.next.emplace();
    }
    // A handle of its own, since the writer takes the batch out of saves.next while this caller
    // waits.
    const SharedResult<> written = *saves.next;
    // A running writer looks for a new batch after each write, so a second one is never started
    // beside it.
    if (!saves.writing) {
        saves.writing = true;
        m_lifetime.start(writePendingSaves());
    }
    co_await written.settled();
}

// Writes at once, without the event loop, for a stop that cannot wait for the writer. With no
// writer running, no requested save is outstanding.
void MediaLibraryService::flush() {
    if (!m_saves->writing) {
        return;
    }
    // The writer may still be in its first wait and not have read the file; writing now without
    // the read would replace the stored records with only those in memory.
    readFileOnce();
    if (!file().saveTextNow(media_library_file::write({m_files, m_favorites, m_playlists}))) {
        qCWarning(lcMediaLibrary) << "the library was not saved at stop";
    }
}

QCoro::Task<> MediaLibraryService::writePendingSaves() {
    // The guard tells after each wait whether the service still exists; members may be touched
    // only while it holds.
    const TaskLifetime::Guard alive = m_lifetime.guard();
    // Shared ownership keeps the queue alive when the service ends during a wait, so the callers
    // left in it can still be resumed.
    const std::shared_ptr<PendingSaves> saves = m_saves;
    // Changes made in this turn of the event loop (a batch of imports, a start-up repair) join one write.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // A write never replaces records it has not read.
    if (alive) {
        readFileOnce();
    }
    while (alive && saves->next) {
        // The batch is taken before the text is made, with no wait between, so the text holds
        // every change of the batch and later save() calls open a new one.
        SharedResult<> batch = std::move(*saves->next);
        saves->next.reset();
        const std::string text = media_library_file::write({m_files, m_favorites, m_playlists});
        const bool written = co_await file().saveText(text);
        if (!written) {
            qCWarning(lcMediaLibrary) << "the library was not saved; the next change writes it again";
        }
        batch.setValue(); // resumes the callers, which may end the service
    }
    // No wait lies between the loop's last check and this line, so a save() is either seen by the
    // loop or finds no writer and starts one.
    saves->writing = false;
    // Saves still queued here were asked of a service that is gone: flush() wrote their changes (or they
    // go with the process). Their callers still end.
    if (saves->next) {
        // Taken out of the queue before its callers resume, so that none of them finds a batch
        // that is already settled.
        SharedResult<> rest = std::move(*saves->next);
        saves->next.reset();
        rest.setValue();
    }
}

// ---- path rules ----

bool MediaLibraryService::isEphemeralImportPath(std::string_view path) {
    // Judges by the text alone, so the path need not exist. "/home/u/Caches/x.png" matches
    // "/caches/" after lower-casing, while "/home/u/tmpfiles/x.png" matches nothing.
    const std::string normalized = slashes(lowerCaseText(path));
    return std::any_of(kEphemeralMarkers.begin(), kEphemeralMarkers.end(),
                       [&normalized](std::string_view marker) { return normalized.find(marker) != std::string::npos; });
}

bool MediaLibraryService::isDurableLocalFile(const MediaFileRef& file) {
    if (!isNonEmpty(file.localPath)) {
        return isNonEmpty(file.contentUri);
    }
    // A content reference is accepted without being opened, so true does not promise that it can
    // be read.
    if (LocalPath(*file.localPath).isContentReference()) {
        return true;
    }
    // Asked before the disk, so a temporary file is refused even while it exists.
    if (isEphemeralImportPath(*file.localPath)) {
        return false;
    }
    return isRegularFile(*file.localPath);
}

// Maps a stored path to the present documents folder by text alone; the caller has to check that a
// file is there. None means that neither rule below applies.
std::optional<std::string> MediaLibraryService::remapSandboxAbsolutePath(std::string_view path,
                                                                         std::string_view documentsFolder) {
    const std::string source = slashes(path);
    const std::string documents = slashes(documentsFolder);
    const std::size_t pathMarker = source.find(kSandboxMarker);
    const std::size_t folderMarker = documents.find(kSandboxMarker);
    // With the marker in both, only the container id is exchanged:
    // "/Containers/Data/Application/A/Documents/x.jpg" with the folder
    // "/Containers/Data/Application/B/Documents" has the tail "Documents/x.jpg" and the prefix
    // ending in "/B", which gives "/Containers/Data/Application/B/Documents/x.jpg".
    if (pathMarker != std::string::npos && folderMarker != std::string::npos) {
        const std::string pathRest = source.substr(pathMarker + kSandboxMarker.size());
        const std::string folderRest = documents.substr(folderMarker + kSandboxMarker.size());
        const std::size_t pathSlash = pathRest.find('/');
        const std::string tail = pathSlash != std::string::npos && pathSlash > 0 ? pathRest.substr(pathSlash + 1) : pathRest;
        const std::size_t folderSlash = folderRest.find('/');
        const std::string prefix =
            folderSlash != std::string::npos && folderSlash > 0
                ? documents.substr(0, folderMarker + kSandboxMarker.size() + folderSlash)
                : documents.substr(0, documents.rfind('/'));
        return prefix + "/" + tail;
    }
    constexpr std::string_view kDocumentsSegment = "/Documents/";
    // Otherwise what follows the first "/Documents/" is put under the given folder:
    // "/old/Documents/Music/a.mp3" with "/home/u/Docs" gives "/home/u/Docs/Music/a.mp3".
    if (const std::size_t at = source.find(kDocumentsSegment); at != std::string::npos) {
        const std::string tail = source.substr(at + kDocumentsSegment.size());
        // A path that ends at the segment names the documents folder itself, not a file in it.
        if (!tail.empty()) {
            return documents + "/" + tail;
        }
    }
    return std::nullopt;
}

} // namespace vantrel
