#include <functional>
#include <string>
#include <vector>

#include <QByteArray>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/folder_receiver.h"
#include "transfer/transfer_engine.h"
#include "utils/transfer_debug_log.h"

namespace vantrel::transfer_test {
namespace {

// The "receiveFailed" decisions `packets` hold for a transfer.
std::size_t receiveFailedCount(const ReceivedPackets& packets, const std::string& id) {
    std::size_t count = 0;
    for (const ReceivedPackets::Packet& packet : packets.ofType(FileTransferEventType::decision)) {
        count += packet.id == id && packet.accepted == false && packet.reason == "receiveFailed" ? 1 : 0;
    }
    return count;
}

struct KindCase {
    const char* name;
    bool folder;
    // Answers to a late chunk after the transfer failed: a file's sender is refused again, a folder's
    // chunks still in flight are dropped.
    std::size_t refusalsAfterLateChunk;
};

// b's packets for a transfer to a, handed straight to a's receivers.
class IncomingChunkTest : public ChunkedTransferTest, public ::testing::WithParamInterface<KindCase> {
protected:
    static constexpr const char* kId = "incoming-1";

    FileTransferEvent event(FileTransferEventType type) const {
        FileTransferEvent e;
        e.type = type;
        e.id = kId;
        return e;
    }
    void announce(std::int64_t bytes) {
        TransferEngine& engine = a.state->testAccess().transfers();
        if (GetParam().folder) {
            FileTransferEvent start = event(FileTransferEventType::folderStart);
            start.fileName = "box";
            start.bytes = bytes;
            start.fileCount = 1;
            start.timestamp = a.fixture.clock.now();
            QCoro::waitFor(engine.folderReceiver().startIncomingFolderTransfer(b.id(), start));
            FileTransferEvent file = event(FileTransferEventType::folderFile);
            file.relativePath = "evil.bin";
            file.bytes = bytes;
            QCoro::waitFor(engine.folderReceiver().appendIncomingFolderFile(b.id(), file));
        } else {
            FileTransferEvent start = event(FileTransferEventType::start);
            start.kind = TransferKind::file;
            start.fileName = "evil.bin";
            start.bytes = bytes;
            start.timestamp = a.fixture.clock.now();
            QCoro::waitFor(engine.chunkedReceiver().startIncomingChunkedTransfer(b.id(), start));
        }
    }
    void chunk(std::int64_t index, std::int64_t offset, std::string payloadBase64) {
        FileTransferEvent e = event(FileTransferEventType::chunk);
        e.chunkIndex = index;
        e.offset = offset;
        e.payloadBase64 = std::move(payloadBase64);
        TransferEngine& engine = a.state->testAccess().transfers();
        if (GetParam().folder) {
            QCoro::waitFor(engine.folderReceiver().appendIncomingFolderChunk(b.id(), e));
        } else {
            QCoro::waitFor(engine.chunkedReceiver().appendIncomingChunkedTransfer(b.id(), e));
        }
    }
    void complete() {
        TransferEngine& engine = a.state->testAccess().transfers();
        if (GetParam().folder) {
            QCoro::waitFor(engine.folderReceiver().completeIncomingFolderTransfer(
                b.id(), event(FileTransferEventType::folderComplete)));
        } else {
            QCoro::waitFor(engine.chunkedReceiver().completeIncomingChunkedTransfer(
                b.id(), event(FileTransferEventType::complete)));
        }
    }
    static std::string base64(const std::string& bytes) {
        return QByteArray::fromStdString(bytes).toBase64().toStdString();
    }
};

// What a peer sends wrong ends a file and a folder alike: logged with the same fields, the message
// failed for the same reason, the sender told once; only a late chunk is answered by the kind's rule.
TEST_P(IncomingChunkTest, ABadChunkEndsBothKindsAlike) {
    struct BadChunk {
        const char* name;
        std::int64_t offset;
        std::string payload;
        std::vector<std::string> logged;
        // The reason a folder fails for, as its "folder_fail" line gives it.
        std::string folderReason;
    };
    const std::vector<BadChunk> rows = {
        {"not base64", 4, "@@@@", {"chunk_write_error", "error=\"invalid base64\"", "chunk=1", "file=evil.bin"},
         "chunk_write_error"},
        {"past the size", 4, base64("0123456789"), {"file_overflow", "file=evil.bin", "recv=14", "declared=10"},
         "file_overflow"},
        {"at another offset", 5, base64("45"), {"offset_mismatch", "expect=4", "got=5", "chunk=1", "file=evil.bin"},
         "offset_mismatch"},
    };
    ReceivedPackets atB(b);
    for (const BadChunk& row : rows) {
        SCOPED_TRACE(row.name);
        announce(10);
        chunk(0, 0, base64("0123"));
        const std::size_t refusedBefore = receiveFailedCount(atB, kId);
        chunk(1, row.offset, row.payload);
        EXPECT_TRUE(a.logHas(row.logged));
        if (GetParam().folder) {
            EXPECT_TRUE(a.logHas({"event=folder_fail", "reason=" + row.folderReason}));
        }
        const std::optional<TransferMessage> failed = only(a, b);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, TransferStatus::failed);
        EXPECT_EQ(failed->failureReason, TransferFailureReason::arrivedIncomplete);
        EXPECT_TRUE(waitUntil([&] { return receiveFailedCount(atB, kId) == refusedBefore + 1; }));

        chunk(2, 10, base64("89"));
        EXPECT_TRUE(QCoro::waitFor(b.link().verifyConnection(a.id())));
        drainEvents();
        EXPECT_EQ(receiveFailedCount(atB, kId), refusedBefore + 1 + GetParam().refusalsAfterLateChunk);
    }
}

// However a file or a folder ends, the transfer log forgets its progress marks: the next progress
// line of its id is logged anew, and nothing of an ended transfer stays in memory for the run.
TEST_P(IncomingChunkTest, AnEndedTransferLeavesNoProgressMarkInTheLog) {
    TransferDebugLog& log = a.fixture.transferLog;
    log.setDiagnosticsEnabled(true);
    const struct {
        const char* name;
        std::function<void()> end;
    } rows[] = {
        {"received whole",
         [&] {
             chunk(0, 0, base64("0123456789"));
             complete();
         }},
        {"failed",
         [&] {
             chunk(0, 0, base64("0123456789"));
             chunk(1, 4, base64("45"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        announce(10);
        row.end();
        const std::string last = log.lines().back();
        log.progress(0, 10, b.id(), "RX", 10, kId);
        EXPECT_NE(log.lines().back(), last);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IncomingChunkTest,
                         ::testing::Values(KindCase{"File", false, 1}, KindCase{"Folder", true, 0}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::transfer_test
