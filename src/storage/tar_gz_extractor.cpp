#include "storage/tar_gz_extractor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QLoggingCategory>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/worker_thread.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcTarGz, "vantrel.state.targz")

namespace {

constexpr size_t kReadBlockBytes = 64 * 1024;

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Closes the descriptor it holds when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // False when the close reported an error (data may not have reached the disk).
    bool close() {
        if (m_descriptor < 0) {
            return true;
        }
        const int result = ::close(std::exchange(m_descriptor, -1));
        return result == 0;
    }
    void reset() { close(); }

private:
    int m_descriptor;
};

// Where an entry's name puts it: below the target (its segments), at the archive's top level (not
// written), or outside the target (the archive is refused).
struct EntryPlace {
    enum class Kind { below, topLevel, outside };
    Kind kind = Kind::outside;
    std::vector<std::string> segments;
};

// The archive's top folder (the first segment) is dropped, and the rest is cleaned below the target:
// empty and "." segments go, ".." takes back the segment before it. An absolute name, a ".." in place
// of the top folder, or one that climbs above the target leaves it.
EntryPlace placeOf(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return {};
    }
    std::vector<std::string> segments;
    bool topFolderSeen = false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!topFolderSeen || segments.empty()) {
                return {};
            }
            segments.pop_back();
            continue;
        }
        if (!topFolderSeen) {
            topFolderSeen = true;
            continue;
        }
        std::string segment(part);
        for (char& c : segment) {
            if (c == '\\' || c == ':') {
                c = '_';
            }
        }
        segments.push_back(std::move(segment));
    }
    if (segments.empty()) {
        return {.kind = EntryPlace::Kind::topLevel}; // the top folder itself, or a file beside it
    }
    return {.kind = EntryPlace::Kind::below, .segments = std::move(segments)};
}

constexpr std::size_t kTarBlockBytes = 512;
constexpr std::size_t kSizeFieldOffset = 124;
constexpr std::size_t kSizeFieldBytes = 12;
constexpr std::size_t kTypeFlagOffset = 156;

// A size field as tar writers write it: octal digits (at least one) after optional spaces, then only
// spaces and NULs; or a base-256 number (first byte 0x80 or 0xff). Blank or anything else is malformed.
bool isValidSizeField(const unsigned char* field) {
    if (field[0] == 0x80 || field[0] == 0xff) {
        return true;
    }
    std::size_t i = 0;
    while (i < kSizeFieldBytes && field[i] == ' ') {
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < kSizeFieldBytes && field[i] >= '0' && field[i] <= '7') {
        ++i;
    }
    if (i == digitsStart) {
        return false;
    }
    for (; i < kSizeFieldBytes; ++i) {
        if (field[i] != ' ' && field[i] != 0) {
            return false;
        }
    }
    return true;
}

// The size an extension header's content takes (octal or base-256), for skipping it; none when the
// field is malformed or the size does not fit.
std::optional<std::int64_t> sizeFieldValue(const unsigned char* field) {
    if (!isValidSizeField(field)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    if (field[0] == 0x80 || field[0] == 0xff) {
        if (field[0] == 0xff) {
            return std::nullopt; // negative
        }
        for (std::size_t i = 1; i < kSizeFieldBytes; ++i) {
            if (value > (std::numeric_limits<std::int64_t>::max() >> 8)) {
                return std::nullopt;
            }
            value = (value << 8) | field[i];
        }
        return value;
    }
    for (std::size_t i = 0; i < kSizeFieldBytes; ++i) {
        if (field[i] >= '0' && field[i] <= '7') {
            value = value * 8 + (field[i] - '0');
        }
    }
    return value;
}

// Header types that precede the entry they describe (pax, GNU long names, Solaris extensions, a volume
// label): the entry's own header follows their content.
bool isExtensionHeader(unsigned char type) {
    return type == 'x' || type == 'g' || type == 'X' || type == 'L' || type == 'K' || type == 'A' || type == 'V';
}

// A second, forward-only pass over the decoded archive that reads the raw header blocks: libarchive
// takes a blank or malformed size field as 0, and such an archive must fail, not unpack as a shorter
// one. Costs a second gzip decoding, never more memory than one decoded block.
class RawHeaderCheck {
public:
    bool open(const std::string& archivePath) {
        m_reader.reset(archive_read_new());
        if (!m_reader) {
            return false;
        }
        archive_read_support_filter_gzip(m_reader.get());
        archive_read_support_format_raw(m_reader.get());
        archive_entry* entry = nullptr;
        return archive_read_open_filename(m_reader.get(), archivePath.c_str(), kReadBlockBytes) == ARCHIVE_OK &&
               archive_read_next_header(m_reader.get(), &entry) == ARCHIVE_OK;
    }

    // Whether every header block of the entry that starts at `offset` (its extension headers and its
    // own) has a valid size field.
    bool entryHeadersValid(std::int64_t offset) {
        if (offset < m_position || !skip(offset - m_position)) {
            return false;
        }
        std::array<unsigned char, kTarBlockBytes> header{};
        for (;;) {
            if (!read(header.data(), header.size())) {
                return false;
            }
            const std::optional<std::int64_t> size = sizeFieldValue(header.data() + kSizeFieldOffset);
            if (!size) {
                return false;
            }
            if (!isExtensionHeader(header[kTypeFlagOffset])) {
                return true;
            }
            const auto block = static_cast<std::int64_t>(kTarBlockBytes);
            if (*size > std::numeric_limits<std::int64_t>::max() - block || !skip((*size + block - 1) / block * block)) {
                return false;
            }
        }
    }

private:
    // Makes decoded bytes available; false at the end or on an error.
    bool fill() {
        while (m_left == 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            if (archive_read_data_block(m_reader.get(), &block, &size, &offset) != ARCHIVE_OK) {
                return false;
            }
            m_next = static_cast<const unsigned char*>(block);
            m_left = size;
        }
        return true;
    }

    bool skip(std::int64_t bytes) {
        while (bytes > 0) {
            if (!fill()) {
                return false;
            }
            const std::size_t step = static_cast<std::size_t>(std::min<std::int64_t>(bytes, static_cast<std::int64_t>(m_left)));
            m_next += step;
            m_left -= step;
            m_position += static_cast<std::int64_t>(step);
            bytes -= static_cast<std::int64_t>(step);
        }
        return true;
    }

    bool read(unsigned char* out, std::size_t bytes) {
        while (bytes > 0) {
            if (!fill()) {
                return false;
            }
            const std::size_t step = std::min(bytes, m_left);
            std::copy_n(m_next, step, out);
            out += step;
            m_next += step;
            m_left -= step;
            m_position += static_cast<std::int64_t>(step);
            bytes -= step;
        }
        return true;
    }

    std::unique_ptr<archive, ArchiveDeleter> m_reader;
    const unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
    std::int64_t m_position = 0;
};

// Makes `path` a folder: an existing folder (not a link) is fine, anything else at the place fails.
bool ensureFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ensureFolderTree(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (!ensureFolder(prefix)) {
            return false;
        }
    }
    return ensureFolder(path);
}

bool writeAll(int descriptor, const char* data, size_t size, la_int64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// What a file takes on the disk beyond its content (its entry, its inode, the rest of its last block):
// an archive of many tiny files uses far more than the bytes it holds.
constexpr std::int64_t kFileOverheadBytes = 4096;

// Keeps the writes of one extraction out of the disk's reserve of bytes and of file nodes. The free
// space is read once a grant is used up; a grant is at most kMaxGrantBytes, held against the reserve's
// other writers (uploads, other extractions), so what those that do not take room there write meanwhile
// (incoming transfers) is seen within that many bytes. Free nodes are read likewise, kMaxGrantInodes
// at a time.
class DiskRoom {
public:
    static constexpr std::int64_t kMaxGrantBytes = 8LL * 1024 * 1024;
    static constexpr std::int64_t kMaxGrantInodes = 256;

    DiskRoom(std::string path, const TarGzLimits& limits)
        : m_path(std::move(path)), m_limits(limits),
          m_disk(limits.disk ? limits.disk : std::make_shared<DiskReserve>()) {}

    // Takes room for `bytes`; false when writing them would reach into the reserve.
    bool take(std::int64_t bytes) {
        if (!m_hold) {
            m_hold = m_disk->hold(m_path); // the target exists by now: its disk is known
        }
        // Unknown free space: a full disk still fails the write itself.
        return m_hold->spend(bytes) || m_hold->take(bytes, 0, kMaxGrantBytes).value_or(true);
    }

    // Takes a file node for a new file or folder; false when it would reach into the nodes' reserve.
    bool takeInode() {
        if (m_grantedInodes == 0) {
            const std::optional<std::int64_t> free = m_limits.freeInodes ? m_limits.freeInodes(m_path) : std::nullopt;
            if (!free) {
                return true; // no fixed number of nodes
            }
            m_grantedInodes = std::min(*free - m_limits.freeInodeReserve, kMaxGrantInodes);
            if (m_grantedInodes < 1) {
                m_grantedInodes = 0;
                return false;
            }
        }
        --m_grantedInodes;
        return true;
    }

    std::int64_t reserveBytes() const { return m_disk->reserve(); }

private:
    std::string m_path;
    const TarGzLimits& m_limits;
    std::shared_ptr<DiskReserve> m_disk;
    std::unique_ptr<DiskReserve::Hold> m_hold;
    std::int64_t m_grantedInodes = 0;
};

class Extraction {
public:
    Extraction(std::string target, const TarGzLimits& limits)
        : m_target(std::move(target)), m_limits(limits), m_room(m_target, m_limits) {}

    bool run(const std::string& archivePath) {
        if (!ensureFolderTree(m_target)) {
            return false;
        }
        std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
        if (!reader) {
            return false;
        }
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
            qCWarning(lcTarGz) << "cannot open archive:" << archive_error_string(reader.get());
            return false;
        }
        RawHeaderCheck headers;
        if (!headers.open(archivePath)) {
            qCWarning(lcTarGz) << "cannot open archive for its header check";
            return false;
        }
        std::int64_t entries = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF) {
                return true;
            }
            if (status < ARCHIVE_WARN) {
                qCWarning(lcTarGz) << "archive unreadable:" << archive_error_string(reader.get());
                return false;
            }
            if (++entries > m_limits.maxEntries) {
                qCWarning(lcTarGz) << "archive has more than" << m_limits.maxEntries << "entries";
                return false;
            }
            if (!headers.entryHeadersValid(archive_read_header_position(reader.get()))) {
                qCWarning(lcTarGz) << "archive header with a blank or malformed size field";
                return false;
            }
            if (!handleEntry(reader.get(), entry)) {
                return false;
            }
        }
    }

private:
    bool handleEntry(archive* reader, archive_entry* entry) {
        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* rawName = utf8Name ? utf8Name : archive_entry_pathname(entry);
        const std::string_view name = rawName ? std::string_view(rawName) : std::string_view();
        const bool regular = archive_entry_filetype(entry) == AE_IFREG &&
                             archive_entry_hardlink(entry) == nullptr &&
                             archive_entry_symlink(entry) == nullptr;
        const EntryPlace place = placeOf(name);
        if (place.kind == EntryPlace::Kind::outside) {
            qCWarning(lcTarGz) << "archive entry leaves the target:"
                               << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            return false;
        }
        if (!regular || place.kind == EntryPlace::Kind::topLevel) {
            if (regular || archive_entry_filetype(entry) != AE_IFDIR) {
                qCInfo(lcTarGz) << "archive entry not written:"
                                << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            }
            return archive_read_data_skip(reader) >= ARCHIVE_WARN;
        }
        const std::vector<std::string>& segments = place.segments;
        std::string parent = m_target;
        for (size_t i = 0; i + 1 < segments.size(); ++i) {
            parent += '/';
            parent += segments[i];
            struct stat info {};
            if (::lstat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                continue;
            }
            // A new folder takes a block of the disk and a file node as a file does: an archive of deep
            // paths to empty files would otherwise fill the disk with folders alone.
            if (!takeEntryRoom()) {
                return false;
            }
            if (!ensureFolder(parent)) {
                return false;
            }
        }
        const std::string path = parent + '/' + segments.back();
        if (!takeEntryRoom()) {
            return false;
        }
        // Replaces a regular file; a link at the place (none is ever made here) fails instead of being
        // followed.
        FileDescriptor output(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!output.isOpen()) {
            return false;
        }
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status < ARCHIVE_WARN) {
                qCWarning(lcTarGz) << "archive data unreadable:" << archive_error_string(reader);
                return false;
            }
            m_totalBytes += static_cast<std::int64_t>(size);
            if (m_totalBytes > m_limits.maxTotalBytes) {
                qCWarning(lcTarGz) << "archive expands past" << m_limits.maxTotalBytes << "bytes";
                return false;
            }
            if (!m_room.take(static_cast<std::int64_t>(size))) {
                return reserveReached();
            }
            if (!writeAll(output.get(), static_cast<const char*>(block), size, offset)) {
                return false;
            }
        }
        // A sparse file may end in a hole.
        if (archive_entry_size_is_set(entry) && ::ftruncate(output.get(), archive_entry_size(entry)) != 0) {
            return false;
        }
        return output.close();
    }

    bool reserveReached() const {
        qCWarning(lcTarGz) << "archive stopped: unpacking it further would leave less than"
                           << m_room.reserveBytes() << "bytes free on the disk";
        return false;
    }

    // The room of one more file or folder: its node and its block.
    bool takeEntryRoom() {
        if (!m_room.takeInode()) {
            qCWarning(lcTarGz) << "archive stopped: unpacking it further would leave less than"
                               << m_limits.freeInodeReserve << "file nodes free on the disk";
            return false;
        }
        return m_room.take(kFileOverheadBytes) || reserveReached();
    }

    std::string m_target;
    TarGzLimits m_limits;
    DiskRoom m_room;
    std::int64_t m_totalBytes = 0;
};

} // namespace

bool extractTarGzToDirectory(const std::string& archivePath, const std::string& targetPath,
                             const TarGzLimits& limits) {
    if (archivePath.empty() || targetPath.empty()) {
        return false;
    }
    Extraction extraction(targetPath, limits);
    return extraction.run(archivePath);
}

QCoro::Task<bool> extractTarGzInBackground(std::string archivePath, std::string targetPath,
                                           TarGzLimits limits) {
    // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    auto work = [archivePath, targetPath, limits] { return extractTarGzToDirectory(archivePath, targetPath, limits); };
    co_return co_await onWorkerThread<bool>(std::move(work));
}

} // namespace vantrel
