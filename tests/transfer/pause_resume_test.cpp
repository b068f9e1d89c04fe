#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/forwarding_peer_link.h"
#include "state/peer_directory.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_transfer.h"
#include "utils/shared_result.h"

namespace vantrel::transfer_test {
namespace {

constexpr std::int64_t kFileBytes = 16LL * 1024 * 1024;

class PauseResumeTest : public ChunkedTransferTest {
protected:
    TransferPauseResume& controls(PeerApp& app) { return app.state->testAccess().transfers().pauseResume(); }
    std::int64_t moved(PeerApp& app, PeerApp& peer) const {
        const auto message = only(app, peer);
        return message ? message->transferredBytes.value_or(0) : 0;
    }
    // Starts the send and waits until the receiver holds at least 1 MiB of it.
    void startAndWaitForProgress() {
        source = a.fixture.folders.documents() + "/movie.bin";
        writeRandomFile(source, kFileBytes, 21);
        startSend(source, "movie.bin");
        ASSERT_TRUE(runUntil([&] { return moved(b, a) >= 1024 * 1024; }));
    }
    // Both ends finished and the received file equals the source.
    void expectCompleted() {
        ASSERT_TRUE(runUntil(
            [&] { return statusIs(b, a, TransferStatus::received) && statusIs(a, b, TransferStatus::sent); }, clocks()));
        const TransferMessage received = *only(b, a);
        ASSERT_TRUE(received.localPath);
        EXPECT_EQ(sha256Of(*received.localPath), sha256Of(source));
    }

    std::string source;
};

TEST_F(PauseResumeTest, SenderPausesAndResumes) {
    startAndWaitForProgress();
    EXPECT_TRUE(TransferPauseResume::canPauseTransfer(*only(a, b)));
    EXPECT_EQ(runTask(controls(a).pauseTransfer(*only(a, b)), clocks()), true);
    EXPECT_TRUE(statusIs(a, b, TransferStatus::paused));
    // The sender's pause pauses the receive record: the send loop ended without completing, and the
    // send reports no failure (the composer would say the file was not sent).
    ASSERT_TRUE(runUntil([&] { return statusIs(b, a, TransferStatus::paused) && sendResult->has_value(); }));
    EXPECT_TRUE(**sendResult);
    const std::int64_t pausedAt = moved(a, b);
    EXPECT_LT(pausedAt, kFileBytes);
    drainEvents();
    EXPECT_EQ(moved(a, b), pausedAt) << "nothing is sent while paused";

    EXPECT_TRUE(TransferPauseResume::canResumeTransfer(*only(a, b)));
    EXPECT_EQ(runTask(controls(a).resumeTransfer(*only(a, b)), clocks()), true);
    expectCompleted();

}

// A file paused while it waits for its turn behind another send to the same peer (its message shows
// "sending", with the pause button) stays paused when its turn comes, the peer hearing nothing of it,
// and the user's resume sends it whole.
TEST_F(PauseResumeTest, AFilePausedWhileItWaitsForItsTurnIsHeldUntilResumed) {
    startAndWaitForProgress(); // the first file holds the peer's sends while it goes
    const std::string second = a.fixture.folders.documents() + "/second.bin";
    writeRandomFile(second, 2 * 1024 * 1024, 22);
    const auto secondResult = std::make_shared<std::optional<bool>>();
    [](SendOperations& send, std::string peerId, SelectedTransferFile file,
       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await send.sendFile(std::move(peerId), std::move(file), TransferKind::file);
    }(a.send(), b.id(), selection(second, "second.bin"), secondResult);
    const auto named = [](PeerApp& app, PeerApp& peer) -> std::optional<TransferMessage> {
        for (const TransferMessage& message : app.messagesWith(peer.id())) {
            if (message.fileName == "second.bin") {
                return message;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] { return named(a, b).has_value(); }));
    ASSERT_TRUE(TransferPauseResume::canPauseTransfer(*named(a, b)));
    EXPECT_EQ(runTask(controls(a).pauseTransfer(*named(a, b)), clocks()), true);
    EXPECT_EQ(named(a, b)->status, TransferStatus::paused);

    // The first file ends and the second's turn comes: it sends nothing.
    ASSERT_TRUE(runUntil([&] { return secondResult->has_value() && sendResult->has_value(); }, clocks()));
    drainEvents();
    EXPECT_EQ(named(a, b)->status, TransferStatus::paused) << "its turn sent the paused file";
    EXPECT_FALSE(named(b, a).has_value()) << "the peer heard of the paused file";

    ASSERT_TRUE(TransferPauseResume::canResumeTransfer(*named(a, b)));
    EXPECT_EQ(runTask(controls(a).resumeTransfer(*named(a, b)), clocks()), true);
    ASSERT_TRUE(runUntil(
        [&] {
            const std::optional<TransferMessage> received = named(b, a);
            return received && received->status == TransferStatus::received &&
                   named(a, b)->status == TransferStatus::sent;
        },
        clocks()));
    ASSERT_TRUE(named(b, a)->localPath);
    EXPECT_EQ(sha256Of(*named(b, a)->localPath), sha256Of(second));
}

// A loop stopped because the peer stayed away is a failure to report, unlike a pause.
TEST_F(PauseResumeTest, ASendStoppedByThePeerStayingAwayReportsNotSent) {
    startAndWaitForProgress();
    // What the connection manager does when the grace time ends: the link is down, then the sends stop.
    a.state->testAccess().peers().linkStates().set(b.id(), PeerLinkState::disconnected);
    a.state->testAccess().transfers().liveTransfers().markPeerTransfersInterrupted(b.id());
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
    EXPECT_FALSE(**sendResult);
    EXPECT_TRUE(statusIs(a, b, TransferStatus::failed));
}

TEST_F(PauseResumeTest, ReceiverPausesAndResumes) {
    startAndWaitForProgress();
    EXPECT_EQ(runTask(controls(b).pauseTransfer(*only(b, a)), clocks()), true);
    // The receiver's pause stops the sender's loop.
    ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::paused) && sendResult->has_value(); }, clocks()));
    EXPECT_TRUE(**sendResult);
    drainEvents();
    const std::int64_t held = moved(b, a);
    EXPECT_LT(held, kFileBytes);

    ASSERT_TRUE(TransferPauseResume::canResumeTransfer(*only(a, b)));
    ASSERT_TRUE(TransferPauseResume::canResumeTransfer(*only(b, a)));
    EXPECT_EQ(runTask(controls(b).resumeTransfer(*only(b, a)), clocks()), true);
    expectCompleted();
}

// Which side resumes a transfer the receiver paused.
struct ResumeCase {
    const char* name;
    bool byReceiver;
};

class ReceiverPauseTest : public PauseResumeTest, public ::testing::WithParamInterface<ResumeCase> {
protected:
    // The receiver pauses while chunks the sender wrote before it heard of the pause are still on
    // their way: they wait at the receiver (its reading held) and arrive only after the pause.
    void pauseWithChunksInFlight() {
        startAndWaitForProgress();
        b.loopback->setReadingHeld(a.id(), true);
        ASSERT_TRUE(runUntil([&] { return b.loopback->heldLineCount() > 0; }, clocks()));
        EXPECT_EQ(runTask(controls(b).pauseTransfer(*only(b, a)), clocks()), true);
        ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::paused) && sendResult->has_value(); },
                             clocks()));
        const std::int64_t atPause = moved(b, a);
        b.loopback->setReadingHeld(a.id(), false);
        ASSERT_TRUE(runUntil([&] { return b.loopback->heldLineCount() == 0; }, clocks()));
        drainEvents();
        EXPECT_GT(moved(b, a), atPause) << "the chunks in flight are written";
    }
    void resume() {
        PeerApp& side = GetParam().byReceiver ? b : a;
        PeerApp& peer = GetParam().byReceiver ? a : b;
        ASSERT_TRUE(TransferPauseResume::canResumeTransfer(*only(side, peer)));
        EXPECT_EQ(runTask(controls(side).resumeTransfer(*only(side, peer)), clocks()), true);
    }
};

// Chunks that arrive after the receiver's pause never show it receiving again: both sides stay paused
// until a resume, from either side, which brings the file in whole.
TEST_P(ReceiverPauseTest, HoldsAgainstChunksInFlightAndResumesWhole) {
    pauseWithChunksInFlight();
    EXPECT_TRUE(statusIs(b, a, TransferStatus::paused));
    EXPECT_TRUE(statusIs(a, b, TransferStatus::paused));
    resume();
    expectCompleted();
}

// A link lost while paused fails neither side: both stay paused, the sender is not told of a failure,
// and the transfer resumes from where it stopped.
TEST_P(ReceiverPauseTest, HoldsThroughTheLinkBeingLost) {
    pauseWithChunksInFlight();
    ReceivedPackets atA(a);
    a.state->testAccess().transfers().liveTransfers().markPeerTransfersInterrupted(b.id());
    b.state->testAccess().transfers().liveTransfers().markPeerTransfersInterrupted(a.id());
    drainEvents();
    EXPECT_TRUE(statusIs(b, a, TransferStatus::paused));
    EXPECT_TRUE(statusIs(a, b, TransferStatus::paused));
    EXPECT_TRUE(atA.ofType(FileTransferEventType::decision).empty());
    resume();
    expectCompleted();
}

INSTANTIATE_TEST_SUITE_P(Sides, ReceiverPauseTest,
                         ::testing::Values(ResumeCase{"ResumedByReceiver", true}, ResumeCase{"ResumedBySender", false}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// The receiving application stops mid-transfer and starts again on the same folders: its message
// was failed by the store load, and its resume continues from the partial file's length on disk.
TEST_F(PauseResumeTest, ReceiverRestartResumesFromTheLengthOnDisk) {
    startAndWaitForProgress();
    const std::string receiverId = b.id();
    b.stop();
    // The sender notices (a failed write, or the acknowledgement time-out on its clock).
    ASSERT_TRUE(runUntil(
        [&] {
            const auto message = only(a, receiverId);
            return message && message->status == TransferStatus::failed && sendResult->has_value();
        },
        {&a.fixture.clock}));
    EXPECT_FALSE(**sendResult);

    b.start();
    ASSERT_EQ(b.id(), receiverId);
    connectPeers(b, a);
    const TransferMessage stored = *only(b, a);
    EXPECT_EQ(stored.status, TransferStatus::failed);
    ASSERT_TRUE(stored.localPath);
    const std::int64_t onDisk = QFileInfo(QString::fromStdString(*stored.localPath)).size();
    EXPECT_GT(onDisk, 0);
    ASSERT_TRUE(TransferPauseResume::canResumeTransfer(stored));
    ReceivedPackets atA(a);
    EXPECT_EQ(runTask(controls(b).resumeTransfer(stored), clocks()), true);
    expectCompleted();
    const auto resumes = atA.ofType(FileTransferEventType::resume);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes.front().offset, onDisk);
}

// A peer's "fileResume" never revives a transfer that ended on this side.
TEST_F(PauseResumeTest, PeerResumeDoesNotReviveACancelledTransfer) {
    startAndWaitForProgress();
    EXPECT_EQ(runTask(controls(a).pauseTransfer(*only(a, b)), clocks()), true);
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
    const std::string id = only(a, b)->id;
    a.state->testAccess().conversations().updateMessageStatus(b.id(), id, TransferStatus::cancelled);
    drainEvents(); // chunks written before the pause have landed
    ReceivedPackets atB(b);
    EXPECT_EQ(runTask(b.link().send(a.id(), FileResumePacket{id, 0}), clocks()), true);
    // A text behind it on the same link marks that the resume was handled.
    EXPECT_EQ(runTask(b.send().sendText(a.id(), "marker"), clocks()), true);
    ASSERT_TRUE(runUntil([&] { return a.messagesWith(b.id()).size() == 2; }, clocks()));
    EXPECT_EQ(a.state->testAccess().conversations().messageFor(b.id(), id)->status, TransferStatus::cancelled);
    EXPECT_FALSE(a.state->testAccess().transfers().outgoingTransfers().find(b.id(), id)->isRunning());
    drainEvents();
    EXPECT_TRUE(atB.ofType(FileTransferEventType::chunk).empty());
}

// The link of `a`, whose connection checks wait for the test once asked to.
class HeldCheckLink final : public ForwardingPeerLink {
public:
    explicit HeldCheckLink(PeerLink& inner) : ForwardingPeerLink(inner) {}

    void holdChecks() { m_hold = true; }
    int heldChecks() const { return m_held; }
    // `verified` false answers the held checks as a link whose peer went away does.
    void release(bool verified = true) {
        m_verified = verified;
        m_gate.setValue();
    }

    QCoro::Task<bool> verifyConnection(std::string peerId) override {
        if (!m_hold || m_gate.isReady()) {
            return ForwardingPeerLink::verifyConnection(std::move(peerId));
        }
        return verifyWhenReleased(std::move(peerId));
    }

private:
    QCoro::Task<bool> verifyWhenReleased(std::string peerId) {
        ++m_held;
        co_await m_gate.settled();
        co_return m_verified && co_await ForwardingPeerLink::verifyConnection(std::move(peerId));
    }

    bool m_hold = false;
    bool m_verified = true;
    int m_held = 0;
    SharedResult<> m_gate;
};

class ResumeWhileCheckingTest : public PauseResumeTest {
protected:
    ResumeWhileCheckingTest() { a.linkInFront = &m_link; }

    HeldCheckLink m_link{*a.loopback};
};

// A failed outgoing file (after a restart: no live job) is resumed, and the resume first checks the
// connection. The user deletes the message meanwhile: the resume gives up, and the peer gets nothing of it.
TEST_F(ResumeWhileCheckingTest, AFileDeletedWhileItsResumeChecksTheConnectionIsNotSent) {
    source = a.fixture.folders.documents() + "/movie.bin";
    writeRandomFile(source, 3 * 1024 * 1024, 9);
    TransferMessage failed;
    failed.id = "local-1000";
    failed.contactId = b.id();
    failed.kind = TransferKind::file;
    failed.direction = TransferDirection::outgoing;
    failed.timestamp = a.fixture.clock.now();
    failed.status = TransferStatus::failed;
    failed.fileName = "movie.bin";
    failed.bytes = 3 * 1024 * 1024;
    failed.localPath = source;
    failed.transferredBytes = 0;
    a.state->testAccess().conversations().appendMessage(failed);
    ASSERT_TRUE(TransferPauseResume::canResumeTransfer(failed));

    m_link.holdChecks();
    auto result = std::make_shared<std::optional<bool>>();
    [](OwnedTask<bool> running, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await std::move(running);
    }(controls(a).resumeTransfer(failed), result);
    ASSERT_TRUE(runUntil([&] { return m_link.heldChecks() >= 1; }, clocks()));
    ASSERT_TRUE(runTask(a.state->facades().conversations.deleteMessage(failed), clocks()));
    ASSERT_TRUE(a.messagesWith(b.id()).empty());
    ASSERT_FALSE(result->has_value());

    ReceivedPackets atB(b);
    m_link.release();
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, clocks()));
    EXPECT_FALSE(**result);
    // A text behind it on the same link marks that everything written before has arrived.
    EXPECT_EQ(runTask(a.send().sendText(b.id(), "marker"), clocks()), true);
    ASSERT_TRUE(runUntil([&] { return !b.messagesWith(a.id()).empty(); }, clocks()));
    drainEvents();
    EXPECT_TRUE(atB.packets.empty()) << "the deleted file was announced or sent";
    const std::vector<TransferMessage> atBMessages = b.messagesWith(a.id());
    ASSERT_EQ(atBMessages.size(), 1u);
    EXPECT_EQ(atBMessages[0].kind, TransferKind::text);
    EXPECT_TRUE(a.state->testAccess().transfers().outgoingTransfers().find(b.id(), failed.id) == nullptr);
}

// A file paused while its send still checks the connection, which then finds the peer gone: it stays
// paused as the user left it, instead of being queued for the next connect.
TEST_F(ResumeWhileCheckingTest, AFilePausedWhileItsConnectionIsCheckedIsNotQueued) {
    source = a.fixture.folders.documents() + "/movie.bin";
    writeRandomFile(source, 2 * 1024 * 1024, 23);
    m_link.holdChecks();
    startSend(source, "movie.bin");
    ASSERT_TRUE(runUntil([&] { return m_link.heldChecks() >= 1; }, clocks()));
    ASSERT_TRUE(statusIs(a, b, TransferStatus::sending));
    const std::string bId = b.id();
    b.stop();
    drainEvents();
    EXPECT_EQ(runTask(controls(a).pauseTransfer(*only(a, bId)), {&a.fixture.clock}), true);

    m_link.release(false);
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, {&a.fixture.clock}));
    drainEvents();
    EXPECT_EQ(only(a, bId)->status, TransferStatus::paused) << "the paused file was queued";
    EXPECT_TRUE(TransferPauseResume::canResumeTransfer(*only(a, bId)));
}

TEST(PauseResumeRules, OnlySingleChunkedFilesCanBePausedOrResumed) {
    TransferMessage chunked;
    chunked.kind = TransferKind::video;
    chunked.bytes = 1048577;
    chunked.localPath = "/tmp/movie.mp4";
    TransferAttachment image{"a.png", 2000000, std::nullopt, std::string("/tmp/a.png")};
    const struct {
        const char* name;
        TransferMessage message;
        bool chunked;
    } cases[] = {
        {"large file", chunked, true},
        {"at the inline limit", chunked.copyWith({.bytes = 1048576}), false},
        {"folder", chunked.copyWith({.kind = TransferKind::folderZip}), false},
        {"image group", chunked.copyWith({.attachments = std::vector<TransferAttachment>{image}}), false},
        {"inline payload", chunked.copyWith({.payloadBase64 = std::string("AAAA")}), false},
        {"neither path nor bytes moved", chunked.copyWith({.clearLocalPath = true}), false},
        {"bytes moved, no path", chunked.copyWith({.clearLocalPath = true, .transferredBytes = 10}), true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TransferPauseResume::canPauseTransfer(row.message.copyWith({.status = TransferStatus::sending})),
                  row.chunked);
        EXPECT_EQ(TransferPauseResume::canPauseTransfer(row.message.copyWith({.status = TransferStatus::receiving})),
                  row.chunked);
        EXPECT_EQ(TransferPauseResume::canResumeTransfer(row.message.copyWith({.status = TransferStatus::failed})),
                  row.chunked);
        EXPECT_FALSE(TransferPauseResume::canResumeTransfer(row.message.copyWith({.status = TransferStatus::sent})));
        EXPECT_FALSE(TransferPauseResume::canPauseTransfer(row.message.copyWith({.status = TransferStatus::paused})));
    }
}

} // namespace
} // namespace vantrel::transfer_test
