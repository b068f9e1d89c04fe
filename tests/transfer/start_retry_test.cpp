#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "models/enum_names.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/forwarding_peer_link.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_pause_resume.h"
#include "utils/shared_result.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

// The link of `a`, whose connection dies under the announcement of a transfer: the "fileStart" or
// "folderStart" is not written, and from then on the link has no connection and a plain reconnect
// fails; only a forced reconnect, which drops what is left of the connection first, connects again.
// The first `failingStarts` announcements die that way. A chosen connection check or connect can be
// held at a checkpoint, so the test can act while the sender waits for it.
class DyingStartLink final : public ForwardingPeerLink {
public:
    explicit DyingStartLink(PeerLink& inner) : ForwardingPeerLink(inner) {}

    void failStarts(int count) { m_failingStarts = count; }
    // The connection dies now, as under an announcement.
    void loseConnection() { m_dead = true; }
    bool isDead() const { return m_dead; }
    // Whether a reconnect that dropped the dead connection brought the link back.
    bool revivedByDrop() const { return m_revived; }
    // The first connection check (verifyConnection) or connect made while `when` holds waits until
    // releaseCheck(); it then answers as the link is at that time.
    void holdNextCheck(std::function<bool()> when) { m_holdWhen = std::move(when); }
    bool checkHeld() const { return m_checkHeld; }
    void releaseCheck() { m_checkpoint.setValue(); }

    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override {
        return afterCheckpoint([this, peer = std::move(peer)]() mutable {
            return m_dead ? settledWith(false) : ForwardingPeerLink::connectToPeer(std::move(peer));
        });
    }
    bool hasConnection(std::string_view peerId) const override {
        return !m_dead && ForwardingPeerLink::hasConnection(peerId);
    }
    bool hasConnections() const override { return !m_dead && ForwardingPeerLink::hasConnections(); }
    QCoro::Task<bool> verifyConnection(std::string peerId) override {
        return afterCheckpoint([this, peerId = std::move(peerId)]() mutable {
            return m_dead ? settledWith(false) : ForwardingPeerLink::verifyConnection(std::move(peerId));
        });
    }
    void dropConnection(std::string_view peerId) override {
        m_revived = m_revived || m_dead;
        m_dead = false;
        ForwardingPeerLink::dropConnection(peerId);
    }
    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        const bool announcement = std::holds_alternative<FileStartPacket>(packet) ||
                                  std::holds_alternative<FolderStartPacket>(packet);
        if (announcement && m_failingStarts > 0) {
            --m_failingStarts;
            m_dead = true;
        }
        return m_dead ? settledWith(false) : ForwardingPeerLink::send(std::move(peerId), std::move(packet), flush);
    }
    QCoro::Task<bool> flush(std::string peerId) override {
        return m_dead ? settledWith(false) : ForwardingPeerLink::flush(std::move(peerId));
    }

private:
    QCoro::Task<bool> afterCheckpoint(std::function<QCoro::Task<bool>()> check) {
        if (m_holdWhen && !m_checkHeld && m_holdWhen()) {
            m_checkHeld = true;
            co_await m_checkpoint.settled();
        }
        co_return co_await check();
    }

    int m_failingStarts = 0;
    bool m_dead = false;
    bool m_revived = false;
    std::function<bool()> m_holdWhen;
    bool m_checkHeld = false;
    SharedResult<> m_checkpoint;
};

struct StartCase {
    const char* name;
    bool folder;
};

// A file above the inline limit, sent alone or as the one file of a folder.
class AnnouncementTest : public ChunkedTransferTest {
protected:
    AnnouncementTest() { a.linkInFront = &m_link; }

    void startTransfer(bool asFolder) {
        const std::string folder = a.fixture.folders.documents() + "/album";
        fs::create_directories(folder);
        const std::string path = folder + "/track.bin";
        writeRandomFile(path, 3 * 1024 * 1024, 17);
        if (!asFolder) {
            startSend(path, "track.bin");
            return;
        }
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::folderZip);
        }(a.send(), b.id(), SelectedTransferFile{folder, "album", 0, true, {}, {}}, sendResult);
    }

    DyingStartLink m_link{*a.loopback};
};

class StartRetryTest : public AnnouncementTest, public ::testing::WithParamInterface<StartCase> {
protected:
    void startTransfer() { AnnouncementTest::startTransfer(GetParam().folder); }
};

// A file and a folder climb the same ladder: after the plain reconnect fails, a forced one brings the
// announcement out, and the transfer arrives.
TEST_P(StartRetryTest, AnAnnouncementLostWithItsConnectionGoesOutAfterAForcedReconnect) {
    m_link.failStarts(1);
    startTransfer();
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
    EXPECT_TRUE(**sendResult);
    EXPECT_TRUE(statusIs(a, b, TransferStatus::sent));
    EXPECT_TRUE(runUntil([&] { return statusIs(b, a, TransferStatus::received); }, clocks()));
}

// An announcement that never goes out fails the transfer before the peer heard of it: the log has the
// announcement's own line and no failure line of a send that never began.
TEST_P(StartRetryTest, AnAnnouncementThatNeverGoesOutLogsNoSendFailure) {
    m_link.failStarts(1000);
    startTransfer();
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
    EXPECT_FALSE(**sendResult);
    const std::optional<TransferMessage> failed = only(a, b);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, TransferStatus::failed);
    EXPECT_EQ(failed->transferredBytes.value_or(0), 0);
    EXPECT_FALSE(a.logHas({"chunked_fail"}));
    EXPECT_FALSE(a.logHas({"folder_fail"}));
    EXPECT_EQ(a.logHas({"folder_start_failed", failed->id}), GetParam().folder);
    drainEvents();
    EXPECT_TRUE(b.messagesWith(a.id()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StartRetryTest,
                         ::testing::Values(StartCase{"File", false}, StartCase{"Folder", true}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

// Where the send waits when the user cancels it: for the connection check before the announcement
// (which then finds the connection lost), for the plain reconnect after a lost announcement (which
// fails), or for the forced reconnect before the last attempt (which succeeds).
enum class CancelMoment { connectionCheck, plainReconnect, forcedReconnect };

struct CancelCase {
    const char* name;
    bool folder;
    CancelMoment moment;
};

class CancelBeforeTheAnnouncementTest : public AnnouncementTest, public ::testing::WithParamInterface<CancelCase> {};

// A cancel while the send waits to announce the transfer holds: the send ends cancelled (never
// failed), and the peer is never told of a transfer that will not come, so it has no bubble stuck at
// "receiving 0 %".
TEST_P(CancelBeforeTheAnnouncementTest, TheSendEndsCancelledAndAnnouncesNothing) {
    const CancelCase row = GetParam();
    const ReceivedPackets atPeer(b);
    const OutgoingTransfers& jobs = a.state->testAccess().transfers().outgoingTransfers();
    switch (row.moment) {
    case CancelMoment::connectionCheck:
        // The transfer's own check, once its job exists (the send operation checked before).
        m_link.holdNextCheck([&jobs] { return !jobs.all().empty(); });
        break;
    case CancelMoment::plainReconnect:
        m_link.failStarts(1);
        m_link.holdNextCheck([this] { return m_link.isDead(); });
        break;
    case CancelMoment::forcedReconnect:
        m_link.failStarts(1);
        m_link.holdNextCheck([this] { return m_link.revivedByDrop(); });
        break;
    }
    startTransfer(row.folder);
    ASSERT_TRUE(waitUntil([&] { return m_link.checkHeld(); }));
    const std::optional<TransferMessage> waiting = only(a, b);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->status, TransferStatus::sending);

    EXPECT_EQ(runTask(a.state->testAccess().transfers().liveTransfers().cancelTransfer(*waiting), clocks()),
              true);
    if (row.moment == CancelMoment::connectionCheck) {
        m_link.loseConnection();
    }
    m_link.releaseCheck();
    ASSERT_TRUE(waitUntil([&] { return sendResult->has_value(); }));
    EXPECT_FALSE(**sendResult);
    drainEvents();

    const TransferStatus status = only(a, b)->status;
    EXPECT_EQ(status, TransferStatus::cancelled) << "the message ended " << enumName(status);
    EXPECT_TRUE(atPeer.ofType(FileTransferEventType::start).empty());
    EXPECT_TRUE(atPeer.ofType(FileTransferEventType::folderStart).empty());
    EXPECT_TRUE(b.messagesWith(a.id()).empty());
    EXPECT_FALSE(a.logHas({"folder_start_failed"}));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelBeforeTheAnnouncementTest,
    ::testing::Values(CancelCase{"FileDuringTheConnectionCheck", false, CancelMoment::connectionCheck},
                      CancelCase{"FileDuringThePlainReconnect", false, CancelMoment::plainReconnect},
                      CancelCase{"FileDuringTheForcedReconnect", false, CancelMoment::forcedReconnect},
                      CancelCase{"FolderDuringTheConnectionCheck", true, CancelMoment::connectionCheck},
                      CancelCase{"FolderDuringThePlainReconnect", true, CancelMoment::plainReconnect},
                      CancelCase{"FolderDuringTheForcedReconnect", true, CancelMoment::forcedReconnect}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A pause while the send checks its connection does not hold the announcement back: the peer learns of
// the transfer, so the resume that follows takes it up, and the file arrives whole.
TEST_F(AnnouncementTest, APauseDuringTheConnectionCheckStillAnnouncesAndTheResumeCompletes) {
    const OutgoingTransfers& jobs = a.state->testAccess().transfers().outgoingTransfers();
    TransferPauseResume& controls = a.state->testAccess().transfers().pauseResume();
    m_link.holdNextCheck([&jobs] { return !jobs.all().empty(); });
    startTransfer(false);
    ASSERT_TRUE(waitUntil([&] { return m_link.checkHeld(); }));
    ASSERT_TRUE(only(a, b));
    EXPECT_EQ(runTask(controls.pauseTransfer(*only(a, b)), clocks()), true);
    m_link.releaseCheck();
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }, clocks()));
    ASSERT_TRUE(runUntil([&] { return only(b, a).has_value(); }, clocks())) << "the peer never heard of it";
    EXPECT_EQ(only(a, b)->status, TransferStatus::paused);

    EXPECT_EQ(runTask(controls.resumeTransfer(*only(a, b)), clocks()), true);
    EXPECT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::sent); }, clocks()))
        << "the message ended " << enumName(only(a, b)->status);
    EXPECT_TRUE(runUntil([&] { return statusIs(b, a, TransferStatus::received); }, clocks()));
}

} // namespace
} // namespace vantrel::transfer_test
