#include <algorithm>
#include <cstdint>
#include <string>

#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_transfer.h"

namespace vantrel::transfer_test {
namespace {

constexpr std::int64_t kFileBytes = 16LL * 1024 * 1024;

// Cancel of a chunked file (not a folder) from either side, in the middle of the transfer.
class ChunkedCancelTest : public ChunkedTransferTest {
protected:
    std::int64_t moved(PeerApp& app, PeerApp& peer) const {
        const auto message = only(app, peer);
        return message ? message->transferredBytes.value_or(0) : 0;
    }
    void startAndWaitForProgress() {
        source = a.fixture.folders.documents() + "/movie.bin";
        writeRandomFile(source, kFileBytes, 5);
        startSend(source, "movie.bin");
        ASSERT_TRUE(runUntil([&] { return moved(b, a) >= 1024 * 1024; }));
        ASSERT_TRUE(statusIs(a, b, TransferStatus::sending));
        ASSERT_TRUE(statusIs(b, a, TransferStatus::receiving));
        id = only(a, b)->id;
        partial = only(b, a)->localPath.value_or("");
        ASSERT_FALSE(partial.empty());
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(partial)));
    }
    // After the send loop ended, no further chunk reaches b.
    void expectNoMoreChunks(ReceivedPackets& atB) {
        ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
        EXPECT_FALSE(**sendResult);
        const auto job = a.state->testAccess().transfers().outgoingTransfers().find(b.id(), id);
        if (job) {
            EXPECT_FALSE(job->isRunning());
        }
        drainEvents();
        const std::size_t seen = atB.ofType(FileTransferEventType::chunk).size();
        runUntil([] { return false; }, clocks(), 500);
        EXPECT_EQ(atB.ofType(FileTransferEventType::chunk).size(), seen) << "the sender's loop stopped";
        EXPECT_TRUE(atB.ofType(FileTransferEventType::complete).empty());
    }
    LiveTransfers& live(PeerApp& app) { return app.state->testAccess().transfers().liveTransfers(); }

    std::string source;
    std::string id;
    std::string partial;
};

TEST_F(ChunkedCancelTest, TheSenderCancelsMidFile) {
    startAndWaitForProgress();
    ReceivedPackets atB(b);
    EXPECT_EQ(runTask(live(a).cancelTransfer(*only(a, b)), clocks()), true);
    const TransferMessage cancelled = *only(a, b);
    EXPECT_EQ(cancelled.status, TransferStatus::cancelled);
    EXPECT_GT(cancelled.transferredBytes.value_or(0), 0);
    EXPECT_LT(cancelled.transferredBytes.value_or(0), kFileBytes);

    // The receiver gets "messageDecision" cancelled and then the recall: its partial file is deleted and
    // its message removed.
    ASSERT_TRUE(runUntil(
        [&] { return b.messagesWith(a.id()).empty() && !QFileInfo::exists(QString::fromStdString(partial)); },
        clocks()));
    const auto decisions = atB.ofType(FileTransferEventType::decision);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions.front().accepted, false);
    EXPECT_EQ(decisions.front().reason, std::string("cancelled"));
    EXPECT_FALSE(b.state->testAccess().transfers().incomingTransfers().find(transferKey(a.id(), id),
                                                                            IncomingTransfer::Kind::file));
    expectNoMoreChunks(atB);
    drainEvents();
    EXPECT_EQ(only(a, b)->status, TransferStatus::cancelled);
}

TEST_F(ChunkedCancelTest, TheReceiverCancelsMidFile) {
    startAndWaitForProgress();
    ReceivedPackets atA(a);
    ReceivedPackets atB(b);
    EXPECT_EQ(runTask(live(b).cancelTransfer(*only(b, a)), clocks()), true);
    const TransferMessage cancelled = *only(b, a);
    EXPECT_EQ(cancelled.status, TransferStatus::cancelled);
    EXPECT_GT(cancelled.transferredBytes.value_or(0), 0);
    EXPECT_FALSE(b.state->testAccess().transfers().incomingTransfers().find(transferKey(a.id(), id),
                                                                            IncomingTransfer::Kind::file));

    // The sender's message becomes cancelled and its loop stops; the recall it gets changes nothing.
    ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::cancelled); }, clocks()));
    // Chunks already on the way when the receiver cancelled are refused too (those arriving while the
    // cancel is saved as ones of no transfer); every answer refuses, and one says why.
    const auto decisions = atA.ofType(FileTransferEventType::decision);
    EXPECT_EQ(std::count_if(decisions.begin(), decisions.end(),
                            [](const auto& decision) { return decision.reason == std::string("cancelled"); }),
              1);
    for (const auto& decision : decisions) {
        EXPECT_EQ(decision.accepted, false);
    }
    expectNoMoreChunks(atB);
    drainEvents();
    EXPECT_EQ(only(a, b)->status, TransferStatus::cancelled);
    EXPECT_EQ(only(b, a)->status, TransferStatus::cancelled);
    // The receiver's own cancel keeps its partial file on disk and the message pointing at it.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(partial)));
    EXPECT_EQ(only(b, a)->localPath, partial);
}

} // namespace
} // namespace vantrel::transfer_test
