/*
 * Checks an archive that is read as a stream instead of being written to disk. Preparing settles
 * the members, the total size and the headers, and reading then hands out the bytes piece by
 * piece. The tests compare the stream with the archive that writeArchive makes from the same
 * entries, change or remove members between preparing and reading, and ask for archives that must
 * be refused at once.
 */
#include "media/zip_export_service.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using media_test::readBytes;
using media_test::writeBytes;

// Members of several sizes (one empty, one across many pieces, two with the same name) in a folder.
class ZipArchiveStreamTest : public ::testing::Test {
protected:
    // Writing to a name that exists replaces its content, which is how a test changes a member
    // after preparing.
    std::string file(const std::string& name, std::string_view bytes) {
        const std::string path = m_folder.filePath(name);
        writeBytes(path, bytes);
        return path;
    }

    // Each call writes the files anew, so a change made in one round is undone before the next.
    // "gone.txt" points to a path that is never written and must be left out of the archive.
    std::vector<ZipFileEntry> entries() {
        std::string mixed;
        for (std::uint32_t i = 0; i < 300'000; ++i) {
            // The largest product, 299,999 * 7919, is about 2.38 billion and fits in 32 unsigned
            // bits, so the pattern has no wrap in it.
            mixed += static_cast<char>((i * 7919U) % 251U);
        }
        return {{"notes.txt", file("notes.txt", "alpha")},
                {"empty.bin", file("empty.bin", "")},
                {"notes.txt", file("other-notes.txt", "beta")},
                {"gone.txt", m_folder.filePath("never-written.txt")},
                {"folder/mixed.bin", file("mixed.bin", mixed)}};
    }

    // Everything the stream gives, `piece` bytes at a time; nothing when a read failed.
    static std::optional<std::string> readAll(ZipArchiveStream& stream, std::size_t piece) {
        std::string out;
        std::string buffer(piece, '\0');
        for (;;) {
            // An empty optional means the read failed, a count of zero means the end; bytes
            // gathered before a failure are dropped.
            const auto count = stream.read(buffer.data(), buffer.size());
            if (!count) {
                return std::nullopt;
            }
            if (*count == 0) {
                return out;
            }
            out.append(buffer.data(), *count);
        }
    }

    TempFolder m_folder;
};

TEST_F(ZipArchiveStreamTest, GivesTheWrittenArchiveByteForByteWhateverThePieceSize) {
    const std::string written = m_folder.filePath("written.zip");
    ASSERT_TRUE(ZipExportService::writeArchive(entries(), written).ok());
    const std::string expected = readBytes(written);
    // The sizes run from single bytes, which split each header field, to 1 MiB, which is more than
    // the whole archive of about 300 KB.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        ZipLimits limits;
        limits.pieceBytes = 1000; // preparing reads in small pieces too
        const ZipArchiveStream::Prepared prepared = ZipArchiveStream::prepare(entries(), limits);
        ASSERT_TRUE(prepared.result.ok()) << prepared.result.message;
        ASSERT_NE(prepared.stream, nullptr);
        // The size is compared before the first read, so it has to be known from preparing alone.
        EXPECT_EQ(prepared.stream->size(), expected.size()) << piece;
        EXPECT_EQ(readAll(*prepared.stream, piece), expected) << piece;
    }
}

TEST_F(ZipArchiveStreamTest, AMemberThatChangesAfterPreparingFailsTheRead) {
    struct Change {
        const char* what;
        std::string bytes;
    };
    // "alphX" has the five bytes of "alpha", so comparing sizes would not notice it; the content
    // has to be checked as well.
    for (const Change& change : {Change{"same size, other bytes", "alphX"}, Change{"shorter", "alp"},
                                 Change{"longer", "alphabet"}}) {
        const auto prepared = ZipArchiveStream::prepare(entries());
        ASSERT_NE(prepared.stream, nullptr);
        file("notes.txt", change.bytes);
        EXPECT_EQ(readAll(*prepared.stream, 4096), std::nullopt) << change.what;
        // The failure must last: a further read may neither go on with the next member nor report
        // the end.
        std::string buffer(16, '\0');
        EXPECT_EQ(prepared.stream->read(buffer.data(), buffer.size()), std::nullopt) << "failed for good: " << change.what;
    }
    // A member removed after preparing cannot be left out any more: its place is in the headers.
    const auto prepared = ZipArchiveStream::prepare(entries());
    ASSERT_NE(prepared.stream, nullptr);
    std::filesystem::remove(m_folder.filePath("mixed.bin"));
    EXPECT_EQ(readAll(*prepared.stream, 4096), std::nullopt);
}

TEST_F(ZipArchiveStreamTest, AnArchivePastTheFormatsLimitsIsRefusedBeforeAnyByte) {
    const std::string big = m_folder.filePath("big.bin");
    writeBytes(big, "");
    // 4,294,967,295 is the largest number a 32-bit size field can hold, so the headers alone push
    // the archive past it.
    std::filesystem::resize_file(big, 0xFFFFFFFFULL); // sparse: takes no room
    const auto prepared = ZipArchiveStream::prepare({{"big.bin", big}});
    EXPECT_EQ(prepared.stream, nullptr);
    EXPECT_EQ(prepared.result.failure, ZipFailure::tooLarge);

    // A list whose files are all missing and an empty list are told apart by their failure values.
    const auto none = ZipArchiveStream::prepare({{"gone.txt", m_folder.filePath("never-written.txt")}});
    EXPECT_EQ(none.stream, nullptr);
    EXPECT_EQ(none.result.failure, ZipFailure::noReadableFiles);
    EXPECT_EQ(ZipArchiveStream::prepare({}).result.failure, ZipFailure::emptyEntries);
}

} // namespace
} // namespace vantrel
