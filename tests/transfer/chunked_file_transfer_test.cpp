#include <cstdint>
#include <string>
#include <vector>

#include <QFileInfo>

#include <gtest/gtest.h>

#include "transfer/chunked_transfer_fixture.h"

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
    EXPECT_FALSE(a.state->transfers().chunkedSender().find(sent.id)) << "a completed record is dropped";

    const TransferMessage received = *only(b, a);
    EXPECT_EQ(received.direction, TransferDirection::incoming);
    EXPECT_EQ(received.id, sent.id);
    EXPECT_EQ(received.bytes, size.bytes);
    EXPECT_EQ(received.transferredBytes, size.bytes);
    ASSERT_TRUE(received.localPath);
    EXPECT_EQ(QFileInfo(QString::fromStdString(*received.localPath)).size(), size.bytes);
    EXPECT_EQ(sha256Of(*received.localPath), sha256Of(source));
    EXPECT_TRUE(b.state->transfers().chunkedReceiver().records().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedRoadTest,
                         ::testing::Values(SizeCase{"OneMebibytePlusOne", 1048577},
                                           SizeCase{"ExactlyFiveChunks", 5 * kChunkSize},
                                           SizeCase{"SixtyFourMebibytes", 64LL * 1024 * 1024}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The sender reads exactly the size it announced: a file that grows after the start is cut there, and
// the receiver gets a complete, consistent file of the announced size.
TEST_F(ChunkedTransferTest, ReadsExactlyTheAnnouncedSizeWhenTheFileGrows) {
    const std::string source = a.fixture.folders.documents() + "/grow.bin";
    writeRandomFile(source, 3 * kChunkSize, 3);
    const QByteArray expected = sha256Of(source);
    ReceivedPackets atB(b);
    startSend(source, "grow.bin");
    // Appended once the size was announced.
    ASSERT_TRUE(runUntil([&] { return only(b, a).has_value(); }));
    {
        QFile file(QString::fromStdString(source));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && statusIs(b, a, TransferStatus::received); }));
    const TransferMessage received = *only(b, a);
    EXPECT_EQ(received.bytes, 3 * kChunkSize);
    EXPECT_EQ(sha256Of(*received.localPath), expected);
}

} // namespace
} // namespace vantrel::transfer_test
