#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/chunked_transfer_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

QCoro::Task<bool> settledWith(bool value) {
    co_return value;
}

// The link of `a`, whose connection dies under the announcement of a transfer: the "fileStart" or
// "folderStart" is not written, and from then on the link has no connection and a plain reconnect
// fails; only a forced reconnect, which drops what is left of the connection first, connects again.
// The first `failingStarts` announcements die that way.
class DyingStartLink final : public PeerLink {
public:
    explicit DyingStartLink(LoopbackPeerLink& inner) : m_inner(inner) {}

    void failStarts(int count) { m_failingStarts = count; }

    QCoro::Task<> start() override { return m_inner.start(); }
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override {
        return m_dead ? settledWith(false) : m_inner.connectToPeer(std::move(peer));
    }
    bool hasConnection(std::string_view peerId) const override {
        return !m_dead && m_inner.hasConnection(peerId);
    }
    bool isConnecting(std::string_view peerId) const override { return m_inner.isConnecting(peerId); }
    bool hasConnections() const override { return !m_dead && m_inner.hasConnections(); }
    QCoro::Task<bool> verifyConnection(std::string peerId) override {
        return m_dead ? settledWith(false) : m_inner.verifyConnection(std::move(peerId));
    }
    QCoro::Task<std::vector<std::string>> verifyAllConnections() override {
        return m_inner.verifyAllConnections();
    }
    void dropConnection(std::string_view peerId) override {
        m_dead = false;
        m_inner.dropConnection(peerId);
    }
    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        const bool announcement = std::holds_alternative<FileStartPacket>(packet) ||
                                  std::holds_alternative<FolderStartPacket>(packet);
        if (announcement && m_failingStarts > 0) {
            --m_failingStarts;
            m_dead = true;
        }
        return m_dead ? settledWith(false) : m_inner.send(std::move(peerId), std::move(packet), flush);
    }
    QCoro::Task<bool> flush(std::string peerId) override {
        return m_dead ? settledWith(false) : m_inner.flush(std::move(peerId));
    }
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId,
                       std::string name) override {
        m_inner.updateProfile(std::move(avatarAsset), std::move(avatarImageBase64), std::move(linkId),
                              std::move(name));
    }
    void setReadingHeld(std::string_view peerId, bool held) override { m_inner.setReadingHeld(peerId, held); }
    BroadcastStream<PeerLinkEvent>& events() override { return m_inner.events(); }

private:
    LoopbackPeerLink& m_inner;
    int m_failingStarts = 0;
    bool m_dead = false;
};

struct StartCase {
    const char* name;
    bool folder;
};

// A file above the inline limit, sent alone or as the one file of a folder.
class StartRetryTest : public ChunkedTransferTest, public ::testing::WithParamInterface<StartCase> {
protected:
    StartRetryTest() { a.linkInFront = &m_link; }

    void startTransfer() {
        const std::string folder = a.fixture.folders.documents() + "/album";
        fs::create_directories(folder);
        const std::string path = folder + "/track.bin";
        writeRandomFile(path, 3 * 1024 * 1024, 17);
        if (!GetParam().folder) {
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

} // namespace
} // namespace vantrel::transfer_test
