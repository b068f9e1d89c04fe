/*
 * Checks how storage use is measured and how the cache is cleared, with files of known sizes so
 * that each total can be worked out by hand. Messages go into the conversations, files go to disk,
 * and a refresh combines both into a snapshot of used, cached and total bytes. Clearing then has
 * to remove just what the refresh counted as cache, which the last test proves by comparing the
 * figure before and after. The disk size comes from the host over a method channel, with a fixed
 * fallback when nobody answers.
 */
#include "state/storage_statistics.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "storage/app_folders.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "storage/receive_locations.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Writes count bytes and creates the parent folders first, since opening a stream does not create
// them.
void writeBytes(const fs::path& path, std::size_t count) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

// The default payload is eight base64 characters without padding, which decode to 6 bytes. The
// cache sums below count 6 for each payload that has a file.
TransferMessage payloadMessage(std::string id, TransferStatus status, std::optional<std::string> localPath,
                               std::optional<std::string> payload = "AAAAAAAA") {
    TransferMessage message;
    message.id = std::move(id);
    message.contactId = "ts-windows-peer01";
    message.kind = TransferKind::file;
    message.direction = TransferDirection::incoming;
    message.status = status;
    message.localPath = std::move(localPath);
    message.payloadBase64 = std::move(payload);
    return message;
}

class StorageStatisticsTest : public ::testing::Test {
protected:
    fs::path temporary() const { return fixture.folders.temporary(); }

    // The members depend on those above them: the statistics need the meter, conversations and
    // store, which in turn need the services and folders. Reordering them would pass objects that
    // are not built yet.
    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    // The folder picker is left empty because no test here chooses a folder.
    ReceiveLocations locations{fixture.services, folders, {}};
    Conversations conversations{fixture.services, "ts-windows-local1"};
    ConversationIdentityMerger merger{conversations};
    MessageStore store{fixture.services, folders, conversations, merger};
    StorageMeter meter{fixture.services, folders, locations};
    StorageStatistics statistics{fixture.services, meter, conversations, store};
};

TEST(StorageSnapshotTest, UsageRatio) {
    // The fields are used, cache and total bytes. An unknown total of 0 gives 0.0 instead of a
    // division by zero, 3 of 2 is capped at 1.0, and 1 of 4 gives 0.25.
    EXPECT_EQ((StorageSnapshot{3, 0, 0}).usageRatio(), 0.0);
    EXPECT_EQ((StorageSnapshot{3, 0, 2}).usageRatio(), 1.0);
    EXPECT_EQ((StorageSnapshot{1, 0, 4}).usageRatio(), 0.25);
    EXPECT_EQ(StorageSnapshot{}.totalBytes, 10737418240);
}

TEST(DirectorySizeTest, CountsRegularFilesWithoutFollowingLinksUpToTheCap) {
    TempFolder root;
    const fs::path folder = root.filePath("measured");
    writeBytes(folder / "a", 10);
    writeBytes(folder / "deep/b", 5);
    writeBytes(root.filePath("outside/big"), 1000);
    // Both links lead to the 1000-byte file outside the measured folder. Following either would
    // push the result far above the 15 bytes of the two regular files.
    fs::create_directory_symlink(root.filePath("outside"), folder / "linked");
    fs::create_symlink(root.filePath("outside/big"), folder / "linked-file");
    EXPECT_EQ(QCoro::waitFor(directorySize(folder.string())), 15);
    EXPECT_EQ(QCoro::waitFor(directorySize(root.filePath("missing"))), 0);
    // The repeated folder counts once, and the empty path and the content address add nothing.
    EXPECT_EQ(QCoro::waitFor(uniqueDirectorySize({folder.string(), "", folder.string(), "content://x"})), 15);

    const fs::path full = root.filePath("full");
    // Each file is one byte, so the size equals the number of files counted. With 100 files more
    // than the cap, the result must stop at the cap.
    for (int i = 0; i < kMaxCountedFilesPerFolder + 100; ++i) {
        writeBytes(full / std::to_string(i), 1);
    }
    EXPECT_EQ(QCoro::waitFor(directorySize(full.string())), kMaxCountedFilesPerFolder);
}

TEST_F(StorageStatisticsTest, RefreshMeasuresTheFoldersPayloadsAndTemporaryEntries) {
    // Used bytes are the support, received and image folders: 100 + 20 + 3 = 123. The temporary
    // files are left out of that sum.
    writeBytes(fs::path(folders.appSupportDirectory()) / "x.bin", 100);
    writeBytes(fs::path(locations.receivedFilesDirectory()) / "r.bin", 20);
    writeBytes(fs::path(locations.imageImportDirectory()) / "i.bin", 3);
    writeBytes(temporary() / "tessary-copy.bin", 7);
    writeBytes(temporary() / "TessarySelection123/inner.bin", 4);
    // Its name does not mark it as the app's own, so its 1000 bytes must not reach the cache
    // figure.
    writeBytes(temporary() / "unrelated.bin", 1000);
    // Only a payload that caches a file of its own counts as cache: the one without a file is kept by a
    // clear, and so it is not counted.
    conversations.appendMessage(
        payloadMessage("m1", TransferStatus::received, (fs::path(locations.receivedFilesDirectory()) / "r.bin").string()));
    // An empty payload with no file adds nothing, so m1 alone contributes its 6 bytes to the cache
    // sum.
    conversations.appendMessage(payloadMessage("m2", TransferStatus::received, std::nullopt, ""));
    conversations.appendMessage(payloadMessage("m3", TransferStatus::received, std::nullopt));

    QCoro::waitFor(statistics.refreshStorageStats());

    EXPECT_EQ(statistics.snapshot().usedBytes, 123);
    EXPECT_EQ(statistics.snapshot().cacheBytes, 6 + 7 + 4);
    EXPECT_EQ(statistics.snapshot().totalBytes,
              StorageSnapshot::kUnknownTotalBytes); // "storageStats" not served
    EXPECT_EQ(fixture.notifications, 1);
}

TEST_F(StorageStatisticsTest, HostAnswerGivesTheDiskSize) {
    engine::BinaryMessenger host;
    // The ends must be joined before the meter asks, or the request finds no handler and the
    // fallback size is returned.
    engine::BinaryMessenger::connectEnds(fixture.messenger, host);
    std::string askedPath;
    engine::MethodChannel(host, "tessary/file_actions")
        .setMethodCallHandler(
            [&askedPath](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                askedPath = *call.arguments.find("path")->asString();
                result->success(
                    engine::EncodableMap{{"totalBytes", std::int64_t{500'000'000'000}}, {"freeBytes", 1}});
            });
    EXPECT_EQ(QCoro::waitFor(meter.storageTotalBytes()), 500'000'000'000);
    EXPECT_EQ(askedPath, folders.appSupportDirectory());
}

// Clearing the cache drops only payloads that have a file of their own: a payload whose file could not
// be written (a failed single file, a group picture without a path) or whose file is gone since is the
// only copy of that picture and stays.
TEST_F(StorageStatisticsTest, ClearCacheDropsOnlyPayloadsWithAFileOfTheirOwnAndTemporaryEntries) {
    writeBytes(temporary() / "tessary-copy.bin", 7);
    writeBytes(temporary() / "OrvaneSelection1/inner.bin", 4);
    writeBytes(temporary() / "unrelated.bin", 1);
    const std::string file = fixture.folders.root() + "/r/file.bin";
    const std::string gone = fixture.folders.root() + "/r/gone.bin";
    writeBytes(file, 6);
    // One message and whether its payload must still be there after the clear.
    struct Row {
        std::string id;
        TransferStatus status;
        std::optional<std::string> localPath;
        bool keepsPayload;
    };
    const std::vector<Row> rows = {
        {"withFile", TransferStatus::received, file, false},
        {"failedWithFile", TransferStatus::failed, file, false},
        {"failedNoFile", TransferStatus::failed, std::nullopt, true},
        {"fileGone", TransferStatus::received, gone, true},
        {"pending", TransferStatus::pending, file, true},
        {"photos", TransferStatus::received, "photos://asset/1", true},
        {"noFile", TransferStatus::received, std::nullopt, true},
    };
    for (const Row& row : rows) {
        conversations.appendMessage(payloadMessage(row.id, row.status, row.localPath));
    }
    // The group message has no payload itself, so the rule has to be applied to each attachment.
    // Only the first one has an existing file.
    TransferMessage group = payloadMessage("group", TransferStatus::received, std::nullopt, std::nullopt);
    group.attachments = {TransferAttachment{"a.jpg", 6, "AAAAAAAA", file},
                         TransferAttachment{"b.jpg", 6, "AAAAAAAA", "photos://asset/2"},
                         TransferAttachment{"unwritten.jpg", 6, "AAAAAAAA", std::nullopt},
                         TransferAttachment{"gone.jpg", 6, "AAAAAAAA", gone}};
    conversations.appendMessage(group);

    // The figure is what the clear drops: three payloads of a file of their own, the temporary entries.
    QCoro::waitFor(statistics.refreshStorageStats());
    // The three payloads are withFile, failedWithFile and the group's a.jpg: 18 + 7 + 4 = 29
    // bytes.
    EXPECT_EQ(statistics.snapshot().cacheBytes, 3 * 6 + 7 + 4);
    QCoro::waitFor(statistics.clearCache());

    for (const Row& row : rows) {
        EXPECT_EQ(conversations.messageFor("ts-windows-peer01", row.id)->payloadBase64.has_value(), row.keepsPayload)
            << row.id;
    }
    // Looked up again after the clear, because the local group variable still holds the payloads
    // as they were before appending.
    const auto attachments = conversations.messageFor("ts-windows-peer01", "group")->attachments;
    EXPECT_FALSE(attachments[0].payloadBase64);
    EXPECT_TRUE(attachments[1].payloadBase64);
    EXPECT_TRUE(attachments[2].payloadBase64) << "the only copy of a picture whose file could not be written";
    EXPECT_TRUE(attachments[3].payloadBase64);
    EXPECT_FALSE(fs::exists(temporary() / "tessary-copy.bin"));
    EXPECT_FALSE(fs::exists(temporary() / "OrvaneSelection1"));
    EXPECT_TRUE(fs::exists(temporary() / "unrelated.bin"));
    EXPECT_TRUE(fs::exists(store.path()));              // the change was saved
    // No refresh is called in between, so clearCache has to bring the snapshot up to date itself.
    EXPECT_EQ(statistics.snapshot().cacheBytes, 0) << "what the clear keeps is no cache";
}

} // namespace
} // namespace vantrel
