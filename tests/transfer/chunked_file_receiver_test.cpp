#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "storage/receive_locations.h"
#include "transfer/chunked_transfer_fixture.h"

namespace vantrel::transfer_test {
namespace {

struct Chunk {
    std::int64_t offset;
    std::int64_t size;
};

struct HostileCase {
    const char* name;
    std::int64_t announced;
    std::vector<Chunk> chunks;
    bool complete;              // a "fileComplete" follows the chunks
    const char* logEvent;       // the receiver's transfer-log event, or empty
    std::int64_t keptReceived;  // the failed message's byte count
};

// `a` plays a peer that writes raw transfer packets; `b` receives them.
class RawPacketTest : public ChunkedTransferTest {
protected:
    bool sendStart(const std::string& id, std::int64_t bytes) {
        return QCoro::waitFor(
            a.link().send(b.id(), FileStartPacket{id, TransferKind::file, "note.bin", bytes, a.fixture.clock.now()}));
    }
    bool sendChunk(const std::string& id, std::int64_t index, Chunk chunk) {
        const std::string bytes = randomBytes(static_cast<std::size_t>(chunk.size), 11);
        return QCoro::waitFor(a.link().send(b.id(), FileChunkPacket{id, index, chunk.offset, bytesOf(bytes)}));
    }
    std::vector<ReceivedPackets::Packet> refusals(const ReceivedPackets& packets) const {
        std::vector<ReceivedPackets::Packet> found;
        for (const auto& packet : packets.ofType(FileTransferEventType::decision)) {
            if (packet.accepted == false && packet.reason == "receiveFailed") {
                found.push_back(packet);
            }
        }
        return found;
    }
};

class ChunkedReceiverHostileTest : public RawPacketTest, public ::testing::WithParamInterface<HostileCase> {};

// A chunk at another offset than the bytes received, or one that would go past the announced size,
// ends the transfer: the partial file is deleted (nothing was written beyond the size), the message
// fails with what was received, and the sender hears "receiveFailed" (again for every later packet).
TEST_P(ChunkedReceiverHostileTest, FailsTheTransferAndWritesNothingBeyondTheSize) {
    const HostileCase hostile = GetParam();
    const std::string id = "local-1";
    ReceivedPackets atA(a);
    ASSERT_TRUE(sendStart(id, hostile.announced));
    std::int64_t index = 0;
    for (const Chunk& chunk : hostile.chunks) {
        ASSERT_TRUE(sendChunk(id, index++, chunk));
    }
    if (hostile.complete) {
        ASSERT_TRUE(QCoro::waitFor(a.link().send(b.id(), FileCompletePacket{id})));
    }
    ASSERT_TRUE(runUntil([&] { return statusIs(b, a, TransferStatus::failed) && refusals(atA).size() == 1; }));

    const TransferMessage failed = *only(b, a);
    EXPECT_EQ(failed.transferredBytes, hostile.keptReceived);
    EXPECT_EQ(failed.bytes, hostile.announced);
    EXPECT_FALSE(failed.localPath);
    const QString folder = QString::fromStdString(
        b.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::file));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "the partial file is deleted";
    if (*hostile.logEvent) {
        EXPECT_TRUE(b.logHas({"role=RX", hostile.logEvent}));
    }
    EXPECT_TRUE(b.state->testAccess().transfers().incomingTransfers().of(a.id(), IncomingTransfer::Kind::file).empty());

    // A later chunk of the failed transfer is refused again and changes nothing.
    ASSERT_TRUE(sendChunk(id, index, Chunk{hostile.keptReceived, 1}));
    ASSERT_TRUE(runUntil([&] { return refusals(atA).size() == 2; }));
    EXPECT_TRUE(statusIs(b, a, TransferStatus::failed));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedReceiverHostileTest,
    ::testing::Values(HostileCase{"FirstChunkPastSize", 10, {{0, 12}}, false, "file_overflow", 0},
                      HostileCase{"LaterChunkPastSize", 10, {{0, 6}, {6, 6}}, false, "file_overflow", 6},
                      HostileCase{"OffsetGap", 10, {{0, 4}, {5, 4}}, false, "offset_mismatch", 4},
                      HostileCase{"OffsetRepeated", 10, {{0, 4}, {0, 4}}, false, "offset_mismatch", 4},
                      HostileCase{"CompleteShort", 10, {{0, 4}}, true, "", 4}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A second "fileStart" with the same id starts over: the first partial file goes, the new one takes a
// unique name beside a finished file of the same name.
TEST_F(RawPacketTest, RepeatedStartReplacesThePartialFile) {
    const QString folder = QString::fromStdString(
        b.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::file));
    QDir().mkpath(folder);
    writeFile(folder.toStdString() + "/note.bin", "finished earlier");
    ASSERT_TRUE(sendStart("local-2", 20));
    ASSERT_TRUE(sendChunk("local-2", 0, Chunk{0, 5}));
    ASSERT_TRUE(sendStart("local-2", 8));
    ASSERT_TRUE(runUntil([&] {
        const auto message = only(b, a);
        return message && message->bytes == 8;
    }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"note (1).bin", "note.bin"}));
    EXPECT_EQ(readFile(folder.toStdString() + "/note.bin"), "finished earlier");
    EXPECT_EQ(QFileInfo(folder + "/note (1).bin").size(), 0);
}

} // namespace
} // namespace vantrel::transfer_test
