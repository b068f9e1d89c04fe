/*
 * Checks the zip writer down to single bytes: header fields, CRC-32, member names, limits and the
 * walk through a folder. Small helpers read numbers and names straight from the archive at the
 * offsets of the zip format, so the expectations do not rest on the service's own reading of it.
 * Most tests put source files into the test's folder, write one archive to out/archive.zip and
 * inspect the result. The last one hands an archive to Python's zipfile module and to bsdtar, then
 * unpacks it and compares the content.
 */
#include "media/zip_export_service.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>
#include <zlib.h>
#include <qcoro/qcorotask.h>

#include "media/media_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::readBytes;
using media_test::writeBytes;

// Little-endian, built from the highest byte down: 50 4B 03 04 gives 0x04034b50. Reading past the
// end throws from at() and fails the test.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int index = 3; index >= 0; --index) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(index)));
    }
    return value;
}

std::uint16_t u16At(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                      (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

// The stored names of an archive, read from its central directory.
std::vector<std::string> centralNames(const std::string& archive) {
    // The end record is 22 bytes long when the archive has no comment, so it is found by counting
    // back from the end. An archive with a comment would be misread here.
    const std::size_t end = archive.size() - 22;
    // The end record holds the start of the central directory at 16 and the total number of
    // entries at 10.
    std::size_t at = u32At(archive, end + 16);
    std::vector<std::string> names;
    for (int count = u16At(archive, end + 10); count > 0; --count) {
        const std::uint16_t length = u16At(archive, at + 28);
        names.push_back(archive.substr(at + 46, length));
        // An entry is 46 fixed bytes and its name. Extra fields and entry comments are not
        // counted, so this holds only for archives without them.
        at += 46 + length;
    }
    return names;
}

class ZipExportTest : public ::testing::Test {
protected:
    std::string file(const std::string& relative, std::string_view bytes) {
        const std::string path = m_folder.filePath(relative);
        writeBytes(path, bytes);
        return path;
    }
    std::string output() const { return m_folder.filePath("out/archive.zip"); }
    // The folder for the archive is made beforehand, so a failed write in these tests does not
    // come from a missing folder.
    void SetUp() override { fs::create_directories(m_folder.filePath("out")); }

    TempFolder m_folder;
};

TEST_F(ZipExportTest, OneSmallFileGivesTheGoldenLayout) {
    const std::string source = file("abc", "abc");
    const ZipResult result = ZipExportService::writeArchive({{"a.txt", source}}, output());
    ASSERT_TRUE(result.ok()) << result.message;
    const std::string archive = readBytes(output());
    // 30 + 5 + 3 = 38 bytes for the local header, the name "a.txt" and the content, 46 + 5 = 51
    // for the directory entry, and 22 for the end record: 111 in all.
    ASSERT_EQ(archive.size(), 111u);
    const std::uint32_t crc = 0x352441c2; // CRC-32 of "abc"
    EXPECT_EQ(ZipExportService::crc32("abc"), crc);
    // Local header.
    EXPECT_EQ(u32At(archive, 0), 0x04034b50u);
    // Version 20 stands for zip 2.0, flag 0x0800 marks the name as UTF-8, and method 0 means
    // stored without compression.
    EXPECT_EQ(u16At(archive, 4), 20);
    EXPECT_EQ(u16At(archive, 6), 0x0800);
    EXPECT_EQ(u16At(archive, 8), 0);
    EXPECT_EQ(u32At(archive, 14), crc);
    // The compressed and the plain size are equal because the content is stored as it is.
    EXPECT_EQ(u32At(archive, 18), 3u);
    EXPECT_EQ(u32At(archive, 22), 3u);
    EXPECT_EQ(u16At(archive, 26), 5);
    EXPECT_EQ(archive.substr(30, 8), "a.txtabc");
    // Central directory at 38, 51 bytes, then the end record.
    EXPECT_EQ(u32At(archive, 38), 0x02014b50u);
    EXPECT_EQ(u16At(archive, 38 + 8), 0x0800);
    EXPECT_EQ(u32At(archive, 38 + 16), crc);
    // The first member's local header lies at the very start of the archive.
    EXPECT_EQ(u32At(archive, 38 + 42), 0u);
    // The end record follows the directory: 38 + 51 = 89.
    EXPECT_EQ(u32At(archive, 89), 0x06054b50u);
    EXPECT_EQ(u16At(archive, 89 + 8), 1);
    EXPECT_EQ(u16At(archive, 89 + 10), 1);
    EXPECT_EQ(u32At(archive, 89 + 12), 51u);
    EXPECT_EQ(u32At(archive, 89 + 16), 38u);
}

// The fast path folds 64-byte blocks and leaves the last 0-15 bytes to the table: every length around
// those edges, at unaligned starts and continued across calls, must give zlib's CRC.
TEST(ZipCrcTest, AgreesWithZlibAcrossLengthsAlignmentsAndContinuations) {
    // The 37 spare bytes leave room for the longest case: offset 3 plus 3 MiB + 33 ends at 3 MiB +
    // 36.
    std::string bytes(3 * 1024 * 1024 + 37, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        // A fixed seed and arithmetic that wraps at 32 bits give the same bytes on every run, so a
        // failing length can be repeated.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    const auto zlibCrc = [](std::string_view piece, std::uint32_t crc = 0) {
        return static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    };
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 192u,
                                     1000u, 4109u, 1048576u, 3u * 1024u * 1024u + 33u}) {
        for (const std::size_t offset : {0u, 1u, 3u}) {
            // The view starts inside the buffer without copying, so the offsets 1 and 3 really
            // give unaligned starts.
            const std::string_view piece(bytes.data() + offset, length);
            EXPECT_EQ(ZipExportService::crc32(piece), zlibCrc(piece)) << length << " at " << offset;
        }
    }
    const std::string_view whole(bytes);
    for (const std::size_t split : {1u, 64u, 100u, 65536u + 5u}) {
        // The CRC of the first part is the starting value for the rest, and the result must equal
        // the CRC of the whole in one go. The split at 65,541 falls inside a 16-byte block and
        // leaves an odd start for the second part.
        const std::uint32_t first = ZipExportService::crc32(whole.substr(0, split));
        EXPECT_EQ(ZipExportService::crc32(whole.substr(split), first), zlibCrc(whole)) << split;
    }
    EXPECT_EQ(ZipExportService::crc32(std::string(100, 'a')), zlibCrc(std::string(100, 'a')));
}

TEST_F(ZipExportTest, NamesAreCleanedAndMadeUnique) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> stored;
    };
    // A repeated name gets its number before the ending, counting from 2. The dot that begins
    // ".profile" does not start an ending, so the number goes last. Backslashes become slashes,
    // while "." and "..", a drive letter and doubled or outer slashes are dropped; a name with
    // nothing left becomes "file".
    const std::vector<Case> cases{
        {{"photo.jpg", "photo.jpg", "photo.jpg"}, {"photo.jpg", "photo (2).jpg", "photo (3).jpg"}},
        {{".profile", ".profile"}, {".profile", ".profile (2)"}},
        {{"notes", "notes"}, {"notes", "notes (2)"}},
        {{"a\\b\\c.txt", "/", ""}, {"a/b/c.txt", "file", "file (2)"}},
        {{"../x/./y.txt", "C:\\dir\\f.txt", "//lead//trail//"}, {"x/y.txt", "dir/f.txt", "lead/trail"}},
        {{"day.2/clip", "day.2/clip"}, {"day.2/clip", "day (2).2/clip"}}, // the last "." of the whole name
    };
    for (const Case& test : cases) {
        // The set carries the names already taken from one call to the next. It must be shared
        // within one archive and new for each, or names would be numbered for no reason.
        std::unordered_set<std::string> used;
        std::vector<std::string> stored;
        for (const std::string& name : test.names) {
            stored.push_back(ZipExportService::uniqueEntryName(name, used));
        }
        EXPECT_EQ(stored, test.stored) << test.names.front();
    }
}

TEST_F(ZipExportTest, MissingFilesAreSkippedAndNothingIsLeftWhenNoneIsReadable) {
    const std::string empty = file("empty.bin", "");
    const std::string present = file("present.txt", "here");
    // One missing source does not fail the export: the result is ok and the other members keep
    // their order.
    const ZipResult written = ZipExportService::writeArchive(
        {{"gone.txt", m_folder.filePath("gone.txt")}, {"empty.bin", empty}, {"x.txt", present}}, output());
    ASSERT_TRUE(written.ok()) << written.message;
    const std::string archive = readBytes(output());
    EXPECT_EQ(centralNames(archive), (std::vector<std::string>{"empty.bin", "x.txt"}));
    // The 0-byte member: CRC 0 and sizes 0.
    EXPECT_EQ(u32At(archive, 14), 0u);
    EXPECT_EQ(u32At(archive, 18), 0u);

    // The good archive is removed first, so the check below shows that the failed export made no
    // file itself.
    fs::remove(output());
    const ZipResult none = ZipExportService::writeArchive({{"gone.txt", m_folder.filePath("gone.txt")}}, output());
    EXPECT_EQ(none.failure, ZipFailure::noReadableFiles);
    EXPECT_EQ(none.message, "No readable files to zip");
    EXPECT_FALSE(fs::exists(output()));
    const ZipResult nothing = ZipExportService::writeArchive({}, output());
    EXPECT_EQ(nothing.failure, ZipFailure::emptyEntries);
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(ZipExportTest, ArchivesPastTheFormatsLimitsFailCleanly) {
    // A sparse member of 4 GiB + 1 byte: refused before anything is written.
    const std::string huge = m_folder.filePath("huge.bin");
    writeBytes(huge, "");
    // 4,294,967,297 cut to 32 bits would be 1, so the size has to be compared in 64 bits to be
    // refused.
    fs::resize_file(huge, (std::uint64_t{1} << 32) + 1);
    const ZipResult member = ZipExportService::writeArchive({{"small.txt", file("s.txt", "s")}, {"huge.bin", huge}},
                                                            output());
    EXPECT_EQ(member.failure, ZipFailure::tooLarge);
    EXPECT_FALSE(fs::exists(output()));

    // The archive as a whole, with the limits scaled down: members that fit alone but not together.
    const ZipLimits small{.maxArchiveBytes = 200, .maxMemberBytes = 150};
    const std::string hundred = file("hundred.bin", std::string(100, 'x'));
    // One member takes 30 + 1 + 100 bytes, its directory entry 46 + 1 and the end record 22:
    // exactly 200, so the limit itself is still allowed.
    EXPECT_TRUE(ZipExportService::writeArchive({{"a", hundred}}, output(), small).ok());
    // Two members need 2 * 131 + 2 * 47 + 22 = 378 bytes. Each passes the member limit of 150, so
    // the refusal comes from the total.
    const ZipResult archive = ZipExportService::writeArchive({{"a", hundred}, {"b", hundred}}, output(), small);
    EXPECT_EQ(archive.failure, ZipFailure::tooLarge);
    EXPECT_FALSE(fs::exists(output())); // also the earlier archive of that name is gone
    const ZipLimits twoEntries{.maxEntries = 2};
    const std::string one = file("one.txt", "1");
    // Three tiny members are far below the size limits, so here the number of entries alone causes
    // the refusal.
    EXPECT_EQ(ZipExportService::writeArchive({{"a", one}, {"b", one}, {"c", one}}, output(), twoEntries).failure,
              ZipFailure::tooLarge);
}

TEST_F(ZipExportTest, FolderWalkSkipsHiddenEntriesAndLinks) {
    const std::string root = m_folder.filePath("trip");
    file("trip/a.jpg", "a");
    file("trip/.hidden", "h");
    // The file's own name is not hidden; it must be left out because the folder above it is.
    file("trip/.cache/inside.jpg", "i");
    file("trip/day2/b.jpg", "b");
    file("trip/day2/deeper/c.jpg", "c");
    fs::create_symlink(m_folder.filePath("trip/a.jpg"), m_folder.filePath("trip/link.jpg"));
    // Following this link would list the files of day2 a second time under another name.
    fs::create_directory_symlink(m_folder.filePath("trip/day2"), m_folder.filePath("trip/linked-folder"));

    const ZipExportService::DirectoryEntries walked =
        QCoro::waitFor(ZipExportService::collectDirectoryEntries(root));
    ASSERT_TRUE(walked.result.ok()) << walked.result.message;
    std::vector<std::string> names;
    for (const ZipFileEntry& entry : walked.entries) {
        names.push_back(entry.name);
        // Names are relative to the walked folder, so joining them to the root gives back the
        // source path.
        EXPECT_EQ(entry.file, root + "/" + entry.name);
    }
    // The walk promises no order, hence the sorting before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "day2/b.jpg", "day2/deeper/c.jpg"}));

    const auto missing = ZipExportService::listDirectoryEntries(m_folder.filePath("absent"));
    EXPECT_EQ(missing.result.failure, ZipFailure::listingFailed);
}

// Checks an archive with the two independent readers the machine has.
void expectReadersAccept(const std::string& archive, const std::vector<std::string>& names) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"),
                                             QString::fromStdString(archive)});
    // False also when python3 could not be started, so a missing interpreter fails the test
    // instead of skipping it.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_NE(python.readAllStandardOutput().indexOf("Done testing"), -1);

    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    ASSERT_FALSE(bsdtar.isEmpty()) << "bsdtar missing: run scripts/setup";
    QProcess tar;
    tar.start(bsdtar, {QStringLiteral("-tvf"), QString::fromStdString(archive)});
    ASSERT_TRUE(tar.waitForFinished(30000));
    EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(tar.readAllStandardOutput());
    // The listing is searched as text, so this shows that the names are present and readable, not
    // their order or number.
    for (const std::string& name : names) {
        EXPECT_TRUE(listing.contains(QString::fromStdString(name))) << name << "\n" << listing.toStdString();
    }
}

TEST_F(ZipExportTest, ArchivesPassIndependentReadersWithUtf8Names) {
    std::string large(3 * 1024 * 1024 + 17, '\0'); // several pieces
    for (std::size_t index = 0; index < large.size(); ++index) {
        large[index] = static_cast<char>(index * 7);
    }
    // The first and last entries share a name but come from different files, so the later one must
    // be stored with " (2)" before its ending.
    const std::vector<ZipFileEntry> entries{
        {"照片/长城.jpg", file("1", "great wall")},
        {"दस्तावेज़/नोट.txt", file("2", "हिन्दी")},
        {"large.bin", file("3", large)},
        {"empty", file("4", "")},
        {"照片/长城.jpg", file("5", "again")},
    };
    // The coroutine form is used here, where the tests above call writeArchive directly.
    const ZipResult result = QCoro::waitFor(ZipExportService::createZipFromFiles(entries, output()));
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(centralNames(readBytes(output())),
              (std::vector<std::string>{"照片/长城.jpg", "दस्तावेज़/नोट.txt", "large.bin", "empty", "照片/长城 (2).jpg"}));
    expectReadersAccept(output(), {"照片/长城.jpg", "दस्तावेज़/नोट.txt", "large.bin", "照片/长城 (2).jpg"});

    // The bytes come back out unchanged.
    const std::string unpacked = m_folder.filePath("unpacked");
    QProcess extract;
    extract.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-e"),
                                              QString::fromStdString(output()), QString::fromStdString(unpacked)});
    ASSERT_TRUE(extract.waitForFinished(30000));
    // Comparing the whole content shows that the pieces of a member of more than 3 MiB were joined
    // in order and without loss.
    EXPECT_EQ(readBytes(unpacked + "/large.bin"), large);
    EXPECT_EQ(readBytes(unpacked + "/दस्तावेज़/नोट.txt"), "हिन्दी");
}

} // namespace
} // namespace vantrel
