#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// One member of an archive: its name inside the archive ("/" between folder names) and the file on
// disk whose bytes it holds.
struct ZipFileEntry {
    std::string name;
    std::string file;
    friend bool operator==(const ZipFileEntry&, const ZipFileEntry&) = default;
};

enum class ZipFailure {
    none,
    emptyEntries,    // no entries were given
    noReadableFiles, // every entry's file was missing
    tooLarge,        // past the 32-bit and 16-bit fields of the format (there are no ZIP64 records)
    readFailed,      // a member could not be read, or changed while it was archived
    writeFailed,     // the archive could not be written (a full disk)
    listingFailed,   // a folder could not be listed
};

struct ZipResult {
    ZipFailure failure = ZipFailure::none;
    std::string message; // for the log; empty on success
    bool ok() const { return failure == ZipFailure::none; }
};

// Bounds of the format: every size and offset is a 32-bit field, entry counts and name lengths are
// 16-bit fields. The all-ones values mean "look in the ZIP64 record" to readers, so they are refused too.
struct ZipLimits {
    std::uint64_t maxArchiveBytes = 0xFFFFFFFEULL;
    std::uint64_t maxMemberBytes = 0xFFFFFFFEULL;
    std::size_t maxEntries = 0xFFFE;
    std::size_t maxNameBytes = 0xFFFF;
    // Bytes read and written at a time: the memory an export holds whatever the member sizes.
    std::size_t pieceBytes = 1024 * 1024;
};

// Writes ZIP archives of stored (uncompressed) members with UTF-8 names (flag 0x0800), no data
// descriptors, no extra fields and no comment, and lists a folder's files as members. Each member is
// streamed once in bounded pieces, its CRC-32 taken on the way and written into its local header
// when the member is complete, so no file is ever held in memory and the archive is written at about
// the speed of a plain copy. An archive that would not fit the format is refused before anything is
// written.
class ZipExportService {
public:
    struct DirectoryEntries {
        std::vector<ZipFileEntry> entries;
        ZipResult result;
    };

    // Writes the entries, in order, to `output` (created or replaced). Entries whose file does not
    // exist are skipped and take no name; names are made unique within the archive. On any failure the
    // output is removed. Blocking: runs on the worker thread behind createZipFromFiles.
    static ZipResult writeArchive(const std::vector<ZipFileEntry>& entries, const std::string& output,
                                  const ZipLimits& limits = {});
    // writeArchive on the worker thread; the result comes back on the calling thread's event loop.
    static QCoro::Task<ZipResult> createZipFromFiles(std::vector<ZipFileEntry> entries, std::string output,
                                                     ZipLimits limits = {});

    // Every regular file below `folder`, depth first in listing order, named by its path relative to
    // the folder. Names that begin with "." are skipped (a hidden folder with everything in it); links
    // are neither followed nor listed. Blocking.
    static DirectoryEntries listDirectoryEntries(const std::string& folder);
    // listDirectoryEntries on the worker thread.
    static QCoro::Task<DirectoryEntries> collectDirectoryEntries(std::string folder);

    // The name as stored: "\" read as "/", empty, "." and ".." segments and a drive prefix dropped
    // ("file" when nothing is left); a name already used gets " (2)", " (3)", ... before its extension
    // (from the last "." when that is not the first character). Adds the result to `used`.
    static std::string uniqueEntryName(std::string_view name, std::unordered_set<std::string>& used);

    // The CRC-32 of ZIP (ISO 3309), continued from `crc` (0 to start).
    static std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);
};

// The same archive made piece by piece for a reader that cannot seek (an HTTP answer), without a file
// of its own. Preparing reads every member once for its CRC-32, so each header is final and the exact
// size is known before the first byte; reading then sends each member again and fails when one
// changed in between (its size or its bytes), so a reader never gets an archive whose headers lie.
class ZipArchiveStream {
public:
    struct Prepared {
        std::shared_ptr<ZipArchiveStream> stream; // none when the archive cannot be made
        ZipResult result;
    };

    // Entries as for writeArchive: missing files skipped, names made unique, nothing past the format's
    // limits. Blocking.
    static Prepared prepare(const std::vector<ZipFileEntry>& entries, const ZipLimits& limits = {});
    // prepare on the worker thread; the result comes back on the calling thread's event loop.
    static QCoro::Task<Prepared> prepareInBackground(std::vector<ZipFileEntry> entries, ZipLimits limits = {});

    ~ZipArchiveStream();
    ZipArchiveStream(const ZipArchiveStream&) = delete;
    ZipArchiveStream& operator=(const ZipArchiveStream&) = delete;

    // The archive's length in bytes.
    std::uint64_t size() const;
    // The next bytes of the archive into `out`, at most `capacity`: how many (0 once all are read), or
    // nothing when a member cannot be read or differs from what was prepared (and for every call after).
    // Blocking; the memory it holds is one header at a time.
    std::optional<std::size_t> read(char* out, std::size_t capacity);

private:
    struct State;
    explicit ZipArchiveStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace vantrel
