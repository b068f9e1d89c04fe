#include <cstdint>
#include <filesystem>
#include <string>

#include <QFile>

#include <gtest/gtest.h>

#include "transfer/announced_file_reader.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_transfer_fixture.h"
#include "support/temp_folder.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

// Large enough that the sender is still reading when the file changes: the window holds at most 8 chunks.
constexpr std::int64_t kFileBytes = 32 * kChunkSize;

enum class Change { grows, shrinks };

struct ChangeCase {
    const char* name;
    bool folder;
    Change change;
};

void changeFile(const std::string& path, Change change) {
    QFile file(QString::fromStdString(path));
    if (change == Change::grows) {
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(QByteArray(1000, 'x')), 1000);
    } else {
        ASSERT_TRUE(file.resize(kFileBytes / 2));
    }
}

class ChangingFileTest : public ChunkedTransferTest, public ::testing::WithParamInterface<ChangeCase> {};

// A file whose length no longer matches the one announced to the peer fails the send, the same way for a
// single file and for a file inside a folder: the message is failed, the peer is told ("receiveFailed")
// and keeps nothing as received.
TEST_P(ChangingFileTest, AFileChangedWhileItIsSentFailsTheSend) {
    const ChangeCase row = GetParam();
    const std::string folder = a.fixture.folders.documents() + "/album";
    fs::create_directories(folder);
    const std::string path = folder + "/track.bin";
    writeRandomFile(path, kFileBytes, 11);
    // Changed once the peer holds the first chunk, while most of the file is still to be read.
    const AtFirstChunk change(b, [&] { changeFile(path, row.change); });

    if (row.folder) {
        auto result = sendResult;
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::folderZip);
        }(a.send(), b.id(), SelectedTransferFile{folder, "album", 0, true, {}, {}}, result);
    } else {
        startSend(path, "track.bin");
    }
    ASSERT_TRUE(runUntil([&] { return change.done; }));

    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }));
    EXPECT_FALSE(**sendResult);
    ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::failed) && statusIs(b, a, TransferStatus::failed); }));
    // A folder logs its failure; a single file's failure is not a transfer-log line.
    EXPECT_EQ(a.logHas({"folder_fail", "error=\"Folder entry size changed during send\"", "probeMisses="}), row.folder);
    EXPECT_FALSE(a.logHas({"chunked_fail"}));
    EXPECT_LT(only(a, b)->transferredBytes.value_or(0), kFileBytes) << "the last chunk never went out";
    const TransferMessage received = *only(b, a);
    EXPECT_FALSE(received.localPath && fs::exists(*received.localPath));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangingFileTest,
                         ::testing::Values(ChangeCase{"FileGrows", false, Change::grows},
                                           ChangeCase{"FileShrinks", false, Change::shrinks},
                                           ChangeCase{"FolderFileGrows", true, Change::grows},
                                           ChangeCase{"FolderFileShrinks", true, Change::shrinks}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The one reading rule, on a file changed before it is opened or while it is read.
TEST(AnnouncedFileReaderTest, FailsWhereTheFileStopsMatchingItsAnnouncedLength) {
    const TempFolder folder;
    const std::string path = folder.filePath("file.bin");
    const std::int64_t length = 2 * kChunkSize + 5;
    writeRandomFile(path, length, 3);
    std::vector<std::uint8_t> chunk;

    {
        AnnouncedFileReader reader(path, length);
        ASSERT_EQ(reader.open(), std::nullopt);
        for (const std::int64_t expected : {kChunkSize, kChunkSize, std::int64_t{5}}) {
            ASSERT_EQ(reader.readChunk(chunk), std::nullopt);
            EXPECT_EQ(static_cast<std::int64_t>(chunk.size()), expected);
        }
        EXPECT_TRUE(reader.atEnd());
    }
    {
        AnnouncedFileReader resumed(path, length);
        ASSERT_EQ(resumed.open(kChunkSize + 1), std::nullopt);
        ASSERT_EQ(resumed.readChunk(chunk), std::nullopt);
        EXPECT_EQ(static_cast<std::int64_t>(chunk.size()), kChunkSize);
    }
    EXPECT_EQ(AnnouncedFileReader(path, length - 1).open(), TransferFailure::sizeChanged);
    EXPECT_EQ(AnnouncedFileReader(path, length + 1).open(), TransferFailure::sizeChanged);
    EXPECT_EQ(AnnouncedFileReader(folder.filePath("missing.bin"), 1).open(), TransferFailure::fileUnreadable);

    // Changed after it was opened: shorter fails at the missing bytes, longer at the announced end.
    {
        AnnouncedFileReader reader(path, length);
        ASSERT_EQ(reader.open(), std::nullopt);
        ASSERT_TRUE(QFile::resize(QString::fromStdString(path), kChunkSize + 1));
        EXPECT_EQ(reader.readChunk(chunk), std::nullopt);
        EXPECT_EQ(reader.readChunk(chunk), TransferFailure::sizeChanged);
    }
    writeRandomFile(path, length, 3);
    {
        AnnouncedFileReader reader(path, length);
        ASSERT_EQ(reader.open(), std::nullopt);
        {
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("more");
        }
        EXPECT_EQ(reader.readChunk(chunk), std::nullopt);
        EXPECT_EQ(reader.readChunk(chunk), std::nullopt);
        EXPECT_EQ(reader.readChunk(chunk), TransferFailure::sizeChanged);
    }
}

} // namespace
} // namespace vantrel::transfer_test
