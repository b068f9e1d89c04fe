/*
 * Packs files into ZIP archives without compression, either into a file or as a stream of bytes
 * whose exact length is known beforehand. Both ways start with planMembers, which skips missing
 * files, settles the names and checks the limits. writeArchive then copies one file after another
 * and writes each CRC into its header afterwards; prepare reads the files once for their CRCs, and
 * read opens them again and compares. A file whose length changes while it is read makes the whole
 * archive fail. There is no ZIP64 here, so sizes and offsets must fit 32 bits, which rests on the
 * limits passed in.
 */
#include "media/zip_export_service.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <zlib.h>

#include "utils/worker_thread.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcZip, "vantrel.media.zip")

namespace fs = std::filesystem;

// Written low byte first, the signatures begin with the letters PK: this one comes out as 50 4b 03
// 04.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
// The format writes versions times ten: 20 stands for 2.0.
constexpr std::uint16_t kVersion = 20;
// Bit 11 of the flags: the stored names are UTF-8.
constexpr std::uint16_t kUtf8NamesFlag = 0x0800;
// The fixed part of each record, without its name. The three sizes must match what localHeader,
// appendCentralHeader and appendEndRecord write, since offsets and the total size are computed
// from them.
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kEndRecordBytes = 22;
// Where the CRC-32 sits in a local header (after signature, versions, flags, method, time and date).
constexpr std::uint64_t kCrcFieldOffset = 14;

// Logs first, because the message is then moved into the result.
ZipResult failure(ZipFailure code, std::string message) {
    qCWarning(lcZip).noquote() << QString::fromStdString(message);
    return ZipResult{code, std::move(message)};
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Splits numbers by shifting, so the bytes come out the same on any processor: 0x0800 becomes 00
// 08.
class LittleEndian {
public:
    void u16(std::uint16_t value) {
        m_bytes += static_cast<char>(value & 0xff);
        m_bytes += static_cast<char>(value >> 8);
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value & 0xffff));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void bytes(std::string_view text) { m_bytes += text; }
    // Not const, so that a caller can move the bytes out.
    std::string& text() { return m_bytes; }

private:
    std::string m_bytes;
};

// A member as it goes into the archive; the sizes are checked against the limits before any cast.
struct Member {
    std::string name;
    std::string file;
    // The size seen while planning; ArchiveWriter::add replaces it with that of the open file.
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Counted from the archive's first byte. The central directory stores it, and ArchiveWriter
    // finds the CRC field by it.
    std::uint64_t localHeaderOffset = 0;
};

// ArchiveWriter calls this while the CRC is still zero and fills it in later; the stream calls it
// with the CRC known.
std::string localHeader(const Member& member) {
    LittleEndian out;
    out.u32(kLocalHeaderSignature);
    out.u16(kVersion);
    out.u16(kUtf8NamesFlag);
    out.u16(0); // stored
    out.u16(0); // time
    out.u16(0); // date
    out.u32(member.crc);
    // The compressed size, then the real one; they are equal because the bytes are stored as they
    // are.
    out.u32(static_cast<std::uint32_t>(member.size));
    out.u32(static_cast<std::uint32_t>(member.size));
    out.u16(static_cast<std::uint16_t>(member.name.size()));
    out.u16(0); // extra field
    out.bytes(member.name);
    return std::move(out.text());
}

// Repeats the values of the local header, with which it must agree, and adds where that header
// lies. It needs the final CRC, so it is called after the member's bytes were read.
void appendCentralHeader(LittleEndian& out, const Member& member) {
    out.u32(kCentralHeaderSignature);
    out.u16(kVersion); // made by
    out.u16(kVersion); // needed
    out.u16(kUtf8NamesFlag);
    out.u16(0); // stored
    out.u16(0); // time
    out.u16(0); // date
    out.u32(member.crc);
    out.u32(static_cast<std::uint32_t>(member.size));
    out.u32(static_cast<std::uint32_t>(member.size));
    out.u16(static_cast<std::uint16_t>(member.name.size()));
    out.u16(0); // extra field
    out.u16(0); // comment
    out.u16(0); // disk number
    out.u16(0); // internal attributes
    out.u32(0); // external attributes
    out.u32(static_cast<std::uint32_t>(member.localHeaderOffset));
    out.bytes(member.name);
}

// `directoryBytes` covers the central headers alone, without this record.
void appendEndRecord(LittleEndian& out, std::size_t count, std::uint64_t directoryBytes, std::uint64_t directoryOffset) {
    out.u32(kEndOfCentralDirectorySignature);
    out.u16(0); // this disk
    out.u16(0); // disk of the central directory
    // The members on this disk, then those on all disks; there is one disk, so the two are equal.
    out.u16(static_cast<std::uint16_t>(count));
    out.u16(static_cast<std::uint16_t>(count));
    out.u32(static_cast<std::uint32_t>(directoryBytes));
    out.u32(static_cast<std::uint32_t>(directoryOffset));
    out.u16(0); // comment
}

// Owns one file descriptor, -1 when it has none, and closes it when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    // A copy would close the same number twice, the second time perhaps a file opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now; false (errno set) when the close reported an error.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }
    // Closes the descriptor held and takes `fd` in its place.
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// write may take fewer bytes than asked: of 100 it may take 60, and the loop goes on with the
// other 40. A call cut short by a signal is repeated. On false, errno tells why.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// pwrite leaves the file position where it is, so after a CRC is filled in the next writeAll still
// appends at the end.
bool writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Reads at most `want` bytes into the buffer; the bytes read (none at the end), or nothing on an error.
std::optional<std::string_view> readPiece(int fd, std::string& buffer, std::size_t want) {
    for (;;) {
        // The view returned points into the buffer and holds until the next read. The buffer must
        // have room for at least one byte, or an empty read would look like the end of the file.
        const ssize_t count = ::read(fd, buffer.data(), std::min(want, buffer.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        return std::string_view(buffer.data(), static_cast<std::size_t>(count));
    }
}

// The CRC counts only when `result` is ok.
struct MemberCrc {
    std::uint32_t crc = 0;
    ZipResult result;
};

// Reads the member's bytes from `input`, exactly `member.size` of them, in pieces of the buffer, and
// hands each piece to `take` (which may fail). A file that ends early or goes on past that size
// changed since it was measured, and fails.
template <class Take> MemberCrc readMember(const Member& member, int input, std::string& buffer, Take take) {
    MemberCrc out;
    std::uint64_t copied = 0;
    while (copied < member.size) {
        // With a buffer of 100 and a member of 250 bytes this asks for 100, 100 and 50, so nothing
        // past the measured size is handed on.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), member.size - copied));
        const auto piece = readPiece(input, buffer, want);
        if (!piece) {
            out.result = failure(ZipFailure::readFailed, "cannot read " + member.file + ": " + errnoText(errno));
            return out;
        }
        if (piece->empty()) {
            // Ended early; the check after the loop turns this into the failure.
            break;
        }
        // Carries on from the pieces before, so the last value covers the whole member.
        out.crc = ZipExportService::crc32(*piece, out.crc);
        if (ZipResult taken = take(*piece); !taken.ok()) {
            out.result = std::move(taken);
            return out;
        }
        copied += piece->size();
    }
    // Asks for one byte more than expected; getting it means that the file has grown.
    const auto beyond = readPiece(input, buffer, 1);
    if (copied != member.size || !beyond || !beyond->empty()) {
        out.result = failure(ZipFailure::readFailed, member.file + " changed while it was archived");
    }
    return out;
}

// Writes the archive; the caller removes the output when this fails.
class ArchiveWriter {
public:
    // Keeps a reference to the limits and the bare descriptor: both must outlive the writer, which
    // does not close the output.
    ArchiveWriter(const ZipLimits& limits, int output) : m_limits(limits), m_output(output) {
        m_buffer.resize(limits.pieceBytes);
    }

    // The member's bytes after its header, exactly `member.size` of them; their CRC is known only at
    // the end, so it is written into the header afterwards. A file that ends early or has grown since
    // it was measured fails: the archive holds what the header says or nothing.
    ZipResult copy(Member& member, int input) {
        const MemberCrc read = readMember(member, input, m_buffer, [this](std::string_view piece) {
            return writeAll(m_output, piece)
                       ? ZipResult{}
                       : failure(ZipFailure::writeFailed, "cannot write the archive: " + errnoText(errno));
        });
        if (!read.result.ok()) {
            return read.result;
        }
        member.crc = read.crc;
        LittleEndian field;
        field.u32(read.crc);
        // A member whose header begins at 100 gets its CRC at 114, where the header was written
        // with zero.
        if (!writeAllAt(m_output, field.text(), member.localHeaderOffset + kCrcFieldOffset)) {
            return failure(ZipFailure::writeFailed, "cannot write the archive: " + errnoText(errno));
        }
        return {};
    }

    ZipResult add(Member member, int input) {
        // Measures the open file, not its path, which may lead to another file than it did when
        // the members were planned.
        struct stat status {};
        if (::fstat(input, &status) != 0) {
            return failure(ZipFailure::readFailed, "cannot read " + member.file + ": " + errnoText(errno));
        }
        member.size = static_cast<std::uint64_t>(status.st_size);
        if (member.size > m_limits.maxMemberBytes) {
            return failure(ZipFailure::tooLarge, member.file + " grew past the size a ZIP member can have");
        }
        member.localHeaderOffset = m_offset;
        // For a first member with a 5-byte name and 100 bytes, `end` is 135 and the directory
        // takes 51; with the end record that makes 208, the size of the finished archive. The
        // check comes before the header is written, so nothing is appended for a member that does
        // not fit.
        const std::uint64_t end = m_offset + kLocalHeaderBytes + member.name.size() + member.size;
        m_directoryBytes += kCentralHeaderBytes + member.name.size();
        if (end + m_directoryBytes + kEndRecordBytes > m_limits.maxArchiveBytes) {
            return failure(ZipFailure::tooLarge, "the archive would pass the 4 GiB a ZIP file without ZIP64 can hold");
        }
        if (!writeAll(m_output, localHeader(member))) {
            return failure(ZipFailure::writeFailed, "cannot write the archive: " + errnoText(errno));
        }
        if (ZipResult copied = copy(member, input); !copied.ok()) {
            return copied;
        }
        // Moves on once the member's bytes and CRC are in place.
        m_offset = end;
        m_members.push_back(std::move(member));
        return {};
    }

    std::size_t memberCount() const { return m_members.size(); }

    ZipResult finish() {
        LittleEndian directory;
        for (const Member& member : m_members) {
            appendCentralHeader(directory, member);
        }
        // Taken before the end record goes into the same buffer and would be counted as part of
        // the directory.
        const std::uint64_t directoryBytes = directory.text().size();
        appendEndRecord(directory, m_members.size(), directoryBytes, m_offset);
        if (!writeAll(m_output, directory.text())) {
            return failure(ZipFailure::writeFailed, "cannot write the archive: " + errnoText(errno));
        }
        return {};
    }

private:
    const ZipLimits& m_limits;
    int m_output;
    std::string m_buffer;
    std::vector<Member> m_members;
    // Where the next local header goes; between two members it equals the file position.
    std::uint64_t m_offset = 0;
    // What the central headers of the members so far will take.
    std::uint64_t m_directoryBytes = 0;
};

// The members whose files exist, with their stored names; the sizes seen now are checked against the
// limits so an archive that cannot fit fails before anything is written.
struct PlannedMembers {
    std::vector<Member> members;
    ZipResult result;
};

PlannedMembers planMembers(const std::vector<ZipFileEntry>& entries, const ZipLimits& limits) {
    PlannedMembers plan;
    std::unordered_set<std::string> used;
    // An archive has one end record whatever it holds, so the sum starts with it.
    std::uint64_t total = kEndRecordBytes;
    for (const ZipFileEntry& entry : entries) {
        struct stat status {};
        // stat follows symbolic links, so a link to a regular file counts as that file, while
        // folders and devices are skipped.
        if (::stat(entry.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue; // a missing file takes no name
        }
        Member member{ZipExportService::uniqueEntryName(entry.name, used), entry.file,
                      static_cast<std::uint64_t>(status.st_size)};
        if (member.name.size() > limits.maxNameBytes) {
            plan.result = failure(ZipFailure::tooLarge, "a member name is longer than a ZIP name can be");
            return plan;
        }
        if (member.size > limits.maxMemberBytes) {
            plan.result = failure(ZipFailure::tooLarge, entry.file + " is larger than a ZIP member can be (4 GiB)");
            return plan;
        }
        // The name counts twice, once in each header: 5 bytes of name and 100 of content add 186.
        total += kLocalHeaderBytes + kCentralHeaderBytes + 2 * member.name.size() + member.size;
        if (total > limits.maxArchiveBytes) {
            plan.result = failure(ZipFailure::tooLarge, "the archive would pass the 4 GiB a ZIP file can hold");
            return plan;
        }
        plan.members.push_back(std::move(member));
        if (plan.members.size() > limits.maxEntries) {
            plan.result = failure(ZipFailure::tooLarge, "more members than a ZIP file can count");
            return plan;
        }
    }
    if (plan.members.empty()) {
        plan.result = failure(ZipFailure::noReadableFiles, "No readable files to zip");
    }
    return plan;
}

ZipResult writeMembers(std::vector<Member> members, const std::string& output, const ZipLimits& limits) {
    // O_NOFOLLOW makes this fail when the output itself is a symbolic link, rather than write to
    // its target. O_TRUNC empties a file already there, so offsets count from zero.
    Descriptor archive(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!archive.isOpen()) {
        return failure(ZipFailure::writeFailed, "cannot create " + output + ": " + errnoText(errno));
    }
    ArchiveWriter writer(limits, archive.get());
    for (Member& member : members) {
        Descriptor input(::open(member.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!input.isOpen()) {
            if (errno == ENOENT) {
                continue; // gone since it was planned: skipped like a missing file
            }
            return failure(ZipFailure::readFailed, "cannot open " + member.file + ": " + errnoText(errno));
        }
        ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        if (ZipResult added = writer.add(std::move(member), input.get()); !added.ok()) {
            return added;
        }
    }
    // The plan had members, but all of their files may have gone since.
    if (writer.memberCount() == 0) {
        return failure(ZipFailure::noReadableFiles, "No readable files to zip");
    }
    if (ZipResult finished = writer.finish(); !finished.ok()) {
        return finished;
    }
    // Closed by hand because a late write error may show only here, and the destructor would drop
    // it.
    if (!archive.close()) {
        return failure(ZipFailure::writeFailed, "cannot close " + output + ": " + errnoText(errno));
    }
    return {};
}

// Segments of a name without empty, "." and ".." segments and without a drive prefix ("C:").
std::string cleanEntryName(std::string_view name) {
    // "C:\docs\..\a.txt" becomes "docs/a.txt": the ".." is left out and does not take "docs" away
    // with it.
    std::string cleaned;
    std::size_t start = 0;
    bool first = true;
    // `start` can equal the length, after a closing slash or for an empty name; that gives one
    // empty segment, which is dropped, and then the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view segment = name.substr(start, end - start);
        // A drive is a letter and a colon as the whole first segment, so "C:a" stays as it is.
        const bool drive = first && segment.size() == 2 && segment[1] == ':' &&
                           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
        first = false;
        if (!segment.empty() && segment != "." && segment != ".." && !drive) {
            if (!cleaned.empty()) {
                cleaned += '/';
            }
            cleaned += segment;
        }
        start = end + 1;
    }
    // A name of which nothing is left, such as "../", still needs something to be stored under.
    return cleaned.empty() ? std::string("file") : cleaned;
}

// CRC-32 by folding with carry-less multiplication (the reflected polynomial 0x04C11DB7 with the
// folding constants x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64 mod P, then a Barrett
// reduction). zlib's table-driven CRC runs at about 2 GB/s here, which made it the largest cost of an
// export after the writes themselves. `crc` is the register without zlib's inversions; `length` is a
// multiple of 16, at least 64.
constexpr std::size_t kFoldMinimumBytes = 64;

#if defined(__x86_64__)
bool hasCarrylessMultiply() {
    // Asked of the processor once and then remembered.
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

// Multiplies the block's low half by the low constant and its high half by the high one. The XOR
// of the two products stands for the same block further on in the data, so it can be combined with
// the block found there.
__attribute__((target("pclmul,sse4.1"))) __m128i foldBlock(__m128i block, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldCrc32(std::uint32_t crc, const unsigned char* data,
                                                                 std::size_t length) {
    // Unaligned loads, since the data may start at any address.
    const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i foldBy4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i foldBy1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i fold32 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

    // The register so far enters through the first four bytes, as if it were part of the data.
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    length -= 64;
    // Four blocks run side by side, each folded over 64 bytes, and none waits for another's
    // result. Of 160 bytes the start takes 64, one pass here 64 more, and the loop over single
    // blocks the last 32.
    for (; length >= 64; data += 64, length -= 64) {
        x1 = _mm_xor_si128(foldBlock(x1, foldBy4), load(data));
        x2 = _mm_xor_si128(foldBlock(x2, foldBy4), load(data + 16));
        x3 = _mm_xor_si128(foldBlock(x3, foldBy4), load(data + 32));
        x4 = _mm_xor_si128(foldBlock(x4, foldBy4), load(data + 48));
    }
    // Joins the four into one. The order matters, as each block lies 16 bytes behind the one
    // before it.
    x1 = _mm_xor_si128(foldBlock(x1, foldBy1), x2);
    x1 = _mm_xor_si128(foldBlock(x1, foldBy1), x3);
    x1 = _mm_xor_si128(foldBlock(x1, foldBy1), x4);
    for (; length >= 16; data += 16, length -= 16) {
        x1 = _mm_xor_si128(foldBlock(x1, foldBy1), load(data));
    }
    // 128 bits to 64, adding the 32 zero bits the CRC appends.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(foldBy1, x1, 0x01));
    // 64 to 32, then the Barrett reduction.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold32, 0x00), _mm_srli_si128(x1, 4));
    // The product with the high constant gives the quotient; that times the low constant, the
    // polynomial, is what has to come off. The remainder is then in the second 32-bit lane.
    __m128i reduced = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    reduced = _mm_xor_si128(_mm_clmulepi64_si128(reduced, barrett, 0x00), x1);
    return static_cast<std::uint32_t>(_mm_extract_epi32(reduced, 1));
}
#else
// Other processors take zlib's tables for every byte.
bool hasCarrylessMultiply() { return false; }
// Not reached, as crc32 asks hasCarrylessMultiply first; it lets the shared code compile.
std::uint32_t foldCrc32(std::uint32_t crc, const unsigned char*, std::size_t) { return crc; }
#endif

// Goes down into folders by calling itself, with all levels adding to the same `out`. `prefix` is
// the path from the top folder: with "a", a child "b.txt" is listed as "a/b.txt".
void walkDirectory(const fs::path& folder, const std::string& prefix, ZipExportService::DirectoryEntries& out) {
    std::error_code error;
    fs::directory_iterator children(folder, error);
    // The iterator calls that take an error code report through it instead of throwing; an error
    // ends the loop and is handled below it.
    for (; !error && children != fs::directory_iterator(); children.increment(error)) {
        const fs::directory_entry& child = *children;
        const std::string name = child.path().filename().string();
        // Hidden files are left out, and hidden folders with all they hold.
        if (name.starts_with('.')) {
            continue;
        }
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        std::error_code statusError;
        // Does not follow links, so a symbolic link is neither folder nor file here and is
        // skipped; a link back to a parent cannot make the walk endless.
        const fs::file_status status = child.symlink_status(statusError);
        if (statusError) {
            error = statusError;
            break;
        }
        if (fs::is_directory(status)) {
            walkDirectory(child.path(), relative, out);
            // The inner call has already logged and set the failure, naming the folder it happened
            // in.
            if (!out.result.ok()) {
                return;
            }
        } else if (fs::is_regular_file(status)) {
            // Only files make entries, so an empty folder leaves no trace in the archive.
            out.entries.push_back(ZipFileEntry{relative, child.path().string()});
        }
    }
    if (error) {
        out.result = failure(ZipFailure::listingFailed, "cannot list " + folder.string() + ": " + error.message());
    }
}

} // namespace

// Takes and returns the CRC in zlib's form, so calls can be chained: start with 0 and pass each
// result along with the next piece.
std::uint32_t ZipExportService::crc32(std::string_view bytes, std::uint32_t crc) {
    // The bulk by carry-less multiplication where the processor has it; zlib's tables take the rest.
    if (bytes.size() >= kFoldMinimumBytes && hasCarrylessMultiply()) {
        // The largest multiple of 16: of 100 bytes, 96 are folded and 4 are left for zlib.
        const std::size_t folded = bytes.size() & ~std::size_t{15};
        // zlib inverts the register on the way in and out, foldCrc32 does not; the two inversions
        // here let either carry on from the other.
        crc = ~foldCrc32(~crc, reinterpret_cast<const unsigned char*>(bytes.data()), folded);
        bytes.remove_prefix(folded);
    }
    // zlib takes at most 4 GiB - 1 per call; pieces are far smaller, but stay correct for any length.
    while (!bytes.empty()) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1U << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), piece));
        bytes.remove_prefix(piece);
    }
    return crc;
}

std::string ZipExportService::uniqueEntryName(std::string_view name, std::unordered_set<std::string>& used) {
    std::string candidate = cleanEntryName(name);
    // `used` holds the names given out so far and takes in each new one, so one set must serve a
    // whole archive. A second "a.txt" becomes "a (2).txt", a third "a (3).txt".
    if (used.insert(candidate).second) {
        return candidate;
    }
    const std::size_t dot = candidate.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= 1;
    const std::string base = hasExtension ? candidate.substr(0, dot) : candidate;
    const std::string extension = hasExtension ? candidate.substr(dot) : std::string();
    for (std::size_t counter = 2;; ++counter) {
        std::string numbered = base + " (" + std::to_string(counter) + ")" + extension;
        // The numbered name may be taken too, by a file really called that; then the next number
        // is tried.
        if (used.insert(numbered).second) {
            return numbered;
        }
    }
}

ZipResult ZipExportService::writeArchive(const std::vector<ZipFileEntry>& entries, const std::string& output,
                                         const ZipLimits& limits) {
    // Returns before the removal below, so a file at the output's place stays.
    if (entries.empty()) {
        return failure(ZipFailure::emptyEntries, "entries: cannot be empty");
    }
    PlannedMembers plan = planMembers(entries, limits);
    ZipResult result = plan.result.ok() ? writeMembers(std::move(plan.members), output, limits) : plan.result;
    if (!result.ok()) {
        // Whatever was at the output's place is no archive of these entries any more.
        std::error_code ignored;
        fs::remove(output, ignored);
    }
    return result;
}

QCoro::Task<ZipResult> ZipExportService::createZipFromFiles(std::vector<ZipFileEntry> entries, std::string output,
                                                            ZipLimits limits) {
    // Named: GCC 12 may destroy non-trivial temporaries of an awaited call twice.
    auto work = [entries = std::move(entries), output = std::move(output), limits] {
        return writeArchive(entries, output, limits);
    };
    // The lambda owns the entries, the path and the limits, so the worker thread needs nothing of
    // the caller's.
    co_return co_await onWorkerThread<ZipResult>(std::move(work));
}

ZipExportService::DirectoryEntries ZipExportService::listDirectoryEntries(const std::string& folder) {
    DirectoryEntries out;
    // The empty prefix keeps the folder's own name out of the entries.
    walkDirectory(fs::path(folder), std::string(), out);
    // A failed listing gives no entries rather than some of them.
    if (!out.result.ok()) {
        out.entries.clear();
    }
    return out;
}

QCoro::Task<ZipExportService::DirectoryEntries> ZipExportService::collectDirectoryEntries(std::string folder) {
    auto work = [folder = std::move(folder)] { return listDirectoryEntries(folder); };
    co_return co_await onWorkerThread<DirectoryEntries>(std::move(work));
}

// The archive's bytes come in this order: for each member its local header, then its bytes; then the
// central directory with the end record. Only the member being sent is open.
struct ZipArchiveStream::State {
    // Final once prepare is done, CRCs and offsets included; the fields from `next` on keep the
    // reading position.
    std::vector<Member> members;
    std::string directory; // the central directory and the end record
    std::uint64_t size = 0;

    std::size_t next = 0;   // the member whose header comes next
    std::string pending;    // header bytes not handed out yet, from pendingAt on
    std::size_t pendingAt = 0;
    Descriptor input;       // the member being sent, when sending
    bool sending = false;
    std::uint64_t sent = 0; // of that member's bytes
    std::uint32_t crc = 0;  // of those bytes
    bool directoryQueued = false;
    // Stays set, so every later read fails too.
    bool failed = false;

    // Replaces what was pending, so it may be called only once all of that has been handed out;
    // the order of the branches in read sees to it.
    void queue(std::string bytes) {
        pending = std::move(bytes);
        pendingAt = 0;
    }

    // failure is called for its log line; its result is dropped, since read tells its caller no
    // more than that it failed.
    void fail(ZipFailure code, std::string message) {
        failure(code, std::move(message));
        failed = true;
        input.reset();
    }

    void openNextMember() {
        // Steps on at once, so the member being sent is members[next - 1].
        const Member& member = members[next++];
        input.reset(::open(member.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!input.isOpen()) {
            // A file gone by now is a failure, not skipped as in prepare: the stream's size and
            // directory already count it.
            fail(ZipFailure::readFailed, "cannot open " + member.file + ": " + errnoText(errno));
            return;
        }
        ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        queue(localHeader(member));
        // read hands out the queued header before it looks at this flag, so the header comes
        // first.
        sending = true;
        sent = 0;
        crc = 0;
    }

    // Adds the member's next bytes to `out` from `filled` on; at its end checks that it is the file
    // that was prepared.
    void sendMemberBytes(char* out, std::size_t capacity, std::size_t& filled) {
        const Member& member = members[next - 1];
        // One read for each call; the loop in read calls again while there is room. A member of
        // zero bytes goes straight to the check below.
        if (sent < member.size) {
            // At least 1, as read calls this with room left, so a count of 0 means that the file
            // ended early.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, member.size - sent));
            ssize_t count = -1;
            do {
                count = ::read(input.get(), out + filled, want);
            } while (count < 0 && errno == EINTR);
            if (count < 0) {
                fail(ZipFailure::readFailed, "cannot read " + member.file + ": " + errnoText(errno));
            } else if (count == 0) {
                fail(ZipFailure::readFailed, member.file + " changed while it was archived");
            } else {
                crc = ZipExportService::crc32(std::string_view(out + filled, static_cast<std::size_t>(count)), crc);
                sent += static_cast<std::uint64_t>(count);
                filled += static_cast<std::size_t>(count);
            }
            return;
        }
        std::string probe(1, '\0');
        const auto beyond = readPiece(input.get(), probe, 1);
        // The CRC also catches a file rewritten at the same length. Its bytes have been handed out
        // by then, so the stream as a whole fails.
        if (!beyond || !beyond->empty() || crc != member.crc) {
            fail(ZipFailure::readFailed, member.file + " changed while it was archived");
            return;
        }
        input.reset();
        sending = false;
    }
};

ZipArchiveStream::ZipArchiveStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defined here, where State is complete, because the unique_ptr has to delete it.
ZipArchiveStream::~ZipArchiveStream() = default;

std::uint64_t ZipArchiveStream::size() const {
    return m_state->size;
}

// Reads the planned files in full, because each header goes out ahead of its member's bytes and a
// stream cannot be patched afterwards.
ZipArchiveStream::Prepared ZipArchiveStream::prepare(const std::vector<ZipFileEntry>& entries, const ZipLimits& limits) {
    if (entries.empty()) {
        return {nullptr, failure(ZipFailure::emptyEntries, "entries: cannot be empty")};
    }
    PlannedMembers plan = planMembers(entries, limits);
    if (!plan.result.ok()) {
        return {nullptr, plan.result};
    }
    auto state = std::make_unique<State>();
    std::string buffer(limits.pieceBytes, '\0');
    std::uint64_t offset = 0;
    for (Member& member : plan.members) {
        Descriptor input(::open(member.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!input.isOpen()) {
            if (errno == ENOENT) {
                continue; // gone since it was planned: skipped like a missing file
            }
            return {nullptr, failure(ZipFailure::readFailed, "cannot open " + member.file + ": " + errnoText(errno))};
        }
        ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        // The pieces themselves are not kept; this pass is for the CRC and the check of the
        // length.
        const MemberCrc read = readMember(member, input.get(), buffer, [](std::string_view) { return ZipResult{}; });
        if (!read.result.ok()) {
            return {nullptr, read.result};
        }
        member.crc = read.crc;
        member.localHeaderOffset = offset;
        // Advanced only for members that stay, so a skipped file leaves no gap in the offsets.
        offset += kLocalHeaderBytes + member.name.size() + member.size;
        state->members.push_back(std::move(member));
    }
    if (state->members.empty()) {
        return {nullptr, failure(ZipFailure::noReadableFiles, "No readable files to zip")};
    }
    LittleEndian directory;
    for (const Member& member : state->members) {
        appendCentralHeader(directory, member);
    }
    // The size is worked out before the call adds the end record, so it covers the central headers
    // alone.
    appendEndRecord(directory, state->members.size(), directory.text().size(), offset);
    state->directory = std::move(directory.text());
    // The exact length: a lone member with a 5-byte name and 100 bytes gives 135 + 73 = 208.
    state->size = offset + state->directory.size();
    return {std::shared_ptr<ZipArchiveStream>(new ZipArchiveStream(std::move(state))), {}};
}

QCoro::Task<ZipArchiveStream::Prepared> ZipArchiveStream::prepareInBackground(std::vector<ZipFileEntry> entries,
                                                                             ZipLimits limits) {
    auto work = [entries = std::move(entries), limits] { return prepare(entries, limits); };
    co_return co_await onWorkerThread<Prepared>(std::move(work));
}

// Fills `out` by going through the stages in turn, across members if there is room. For a capacity
// above zero, fewer bytes than asked mean that the archive ends here, and zero that it had ended
// before.
std::optional<std::size_t> ZipArchiveStream::read(char* out, std::size_t capacity) {
    State& state = *m_state;
    std::size_t filled = 0;
    while (!state.failed && filled < capacity) {
        if (state.pendingAt < state.pending.size()) {
            const std::size_t count = std::min(capacity - filled, state.pending.size() - state.pendingAt);
            std::memcpy(out + filled, state.pending.data() + state.pendingAt, count);
            state.pendingAt += count;
            filled += count;
        } else if (state.sending) {
            state.sendMemberBytes(out, capacity, filled);
        } else if (state.next < state.members.size()) {
            state.openNextMember();
        } else if (!state.directoryQueued) {
            // Comes after the last member was checked, and once only; when these bytes are spent,
            // the loop ends.
            state.queue(state.directory);
            state.directoryQueued = true;
        } else {
            break;
        }
    }
    if (state.failed) {
        // Bytes that this call already put into `out` do not count then.
        return std::nullopt;
    }
    return filled;
}

} // namespace vantrel
