#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "models/packet_types.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunk_sink.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/outgoing_transfer.h"

namespace vantrel::transfer_test {
namespace {

struct SizeCase {
    const char* name;
    std::int64_t bytes;
};

class ChunkedRoadTest : public ChunkedTransferTest, public ::testing::WithParamInterface<SizeCase> {};

// The whole road between two applications over loopback: fileStart, chunks cut at exact 262,144-byte
// offsets, an acknowledgement per chunk, fileComplete, the receiver's decision; the received file is
// byte-identical and both messages end in their final states.
TEST_P(ChunkedRoadTest, DeliversByteIdenticalFileInExactChunks) {
    const SizeCase size = GetParam();
    const std::string source = a.fixture.folders.documents() + "/data.bin";
    writeRandomFile(source, size.bytes, 7);
    ReceivedPackets atB(b);
    ReceivedPackets atA(a);

    startSend(source, "data.bin");
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && statusIs(b, a, TransferStatus::received); }));
    EXPECT_TRUE(**sendResult);

    const std::int64_t chunkCount = (size.bytes + kChunkSize - 1) / kChunkSize;
    const auto chunks = atB.ofType(FileTransferEventType::chunk);
    ASSERT_EQ(static_cast<std::int64_t>(chunks.size()), chunkCount);
    for (std::int64_t i = 0; i < chunkCount; ++i) {
        EXPECT_EQ(chunks[i].chunkIndex, i);
        EXPECT_EQ(chunks[i].offset, i * kChunkSize);
        EXPECT_EQ(chunks[i].payloadBytes, std::min(kChunkSize, size.bytes - i * kChunkSize));
    }
    ASSERT_EQ(atB.ofType(FileTransferEventType::start).size(), 1u);
    EXPECT_EQ(atB.ofType(FileTransferEventType::complete).size(), 1u);

    ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::sent) && !atA.ofType(FileTransferEventType::decision).empty(); }));
    const auto acks = atA.ofType(FileTransferEventType::chunkAck);
    ASSERT_EQ(static_cast<std::int64_t>(acks.size()), chunkCount);
    EXPECT_EQ(acks.back().offset, size.bytes);
    const auto decisions = atA.ofType(FileTransferEventType::decision);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions.front().accepted, true);

    const TransferMessage sent = *only(a, b);
    EXPECT_EQ(sent.direction, TransferDirection::outgoing);
    EXPECT_EQ(sent.transferredBytes, size.bytes);
    EXPECT_FALSE(a.state->testAccess().transfers().outgoingTransfers().find(b.id(), sent.id))
        << "a completed job is dropped";

    const TransferMessage received = *only(b, a);
    EXPECT_EQ(received.direction, TransferDirection::incoming);
    EXPECT_EQ(received.id, sent.id);
    EXPECT_EQ(received.bytes, size.bytes);
    EXPECT_EQ(received.transferredBytes, size.bytes);
    ASSERT_TRUE(received.localPath);
    EXPECT_EQ(QFileInfo(QString::fromStdString(*received.localPath)).size(), size.bytes);
    EXPECT_EQ(sha256Of(*received.localPath), sha256Of(source));
    EXPECT_TRUE(b.state->testAccess()
                    .transfers()
                    .incomingTransfers()
                    .of(a.id(), IncomingTransfer::Kind::file)
                    .empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedRoadTest,
                         ::testing::Values(SizeCase{"OneMebibytePlusOne", 1048577},
                                           SizeCase{"ExactlyFiveChunks", 5 * kChunkSize},
                                           SizeCase{"SixtyFourMebibytes", 64LL * 1024 * 1024}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The rules of the wire, counted where the link carries them: the sender keeps at most 8 chunks
// unacknowledged (and does use all 8), forces a flush with every 4th chunk once the peer is known to
// acknowledge (the first chunk, which probes, is flushed on its own), and the receiver answers every
// chunk with a flushed acknowledgement.
TEST_F(ChunkedTransferTest, KeepsEightChunksInFlightAndFlushesEveryFourth) {
    constexpr std::int64_t kChunks = 64;
    const std::string source = a.fixture.folders.documents() + "/wire.bin";
    writeRandomFile(source, kChunks * kChunkSize, 5);
    startSend(source, "wire.bin");
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && statusIs(b, a, TransferStatus::received); }));
    EXPECT_TRUE(**sendResult);

    using Way = LoopbackPeerLink::Crossing::Way;
    std::int64_t written = 0;
    std::int64_t acknowledged = 0;
    std::int64_t mostInFlight = 0;
    std::vector<std::int64_t> flushedChunks;
    for (const LoopbackPeerLink::Crossing& crossing : a.loopback->crossings()) {
        if (crossing.way == Way::written && crossing.type == packet_types::kFileChunk) {
            if (crossing.flushed) {
                flushedChunks.push_back(written);
            }
            ++written;
            mostInFlight = std::max(mostInFlight, written - acknowledged);
        } else if (crossing.way == Way::read && crossing.type == packet_types::kFileChunkAck) {
            ++acknowledged;
        }
    }
    EXPECT_EQ(written, kChunks);
    EXPECT_EQ(acknowledged, kChunks);
    EXPECT_EQ(mostInFlight, 8);
    std::vector<std::int64_t> everyFourth;
    for (std::int64_t index = 0; index < kChunks; index += 4) {
        everyFourth.push_back(index);
    }
    EXPECT_EQ(flushedChunks, everyFourth);
    // Whatever the cadence left unflushed goes out before "fileComplete".
    EXPECT_GE(a.loopback->flushCount(), 1u);

    EXPECT_EQ(b.loopback->sentCount(packet_types::kFileChunkAck), static_cast<std::size_t>(kChunks));
    EXPECT_EQ(b.loopback->flushedSendCount(packet_types::kFileChunkAck), static_cast<std::size_t>(kChunks));
}

// A receiver flushes its file with every 8th chunk and at the end of each file (a folder's files share
// one count, which starts over after each flush).
TEST(ReceiverFlushCadenceTest, FlushesEveryEighthChunkAndAtEachFilesEnd) {
    struct Case {
        const char* name;
        std::vector<int> fileChunks; // chunks of each file, in order
        std::vector<int> flushedAt;  // 1-based positions of the chunks after which the file is flushed
    };
    const std::vector<Case> cases{
        {"one chunk", {1}, {1}},
        {"seven chunks", {7}, {7}},
        {"eight chunks", {8}, {8}},
        {"nine chunks", {9}, {8, 9}},
        {"twenty chunks", {20}, {8, 16, 20}},
        {"files of a folder", {3, 10, 2}, {3, 11, 13, 15}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ReceiverFlushCadence cadence;
        std::vector<int> flushedAt;
        int position = 0;
        for (const int chunks : row.fileChunks) {
            for (int chunk = 1; chunk <= chunks; ++chunk) {
                ++position;
                if (cadence.countChunk(chunk == chunks)) {
                    flushedAt.push_back(position);
                }
            }
        }
        EXPECT_EQ(flushedAt, row.flushedAt);
    }
}

} // namespace
} // namespace vantrel::transfer_test
