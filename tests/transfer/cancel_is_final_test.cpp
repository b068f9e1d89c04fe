#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "models/enum_names.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/forwarding_peer_link.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_queue.h"
#include "utils/shared_result.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

// The transfer a packet carries content of: a "message", "fileStart", "fileChunk" or "fileComplete".
std::optional<std::string> contentIdOf(const PeerPacket& packet) {
    if (const auto* message = std::get_if<MessagePacket>(&packet)) {
        return message->message.id;
    }
    if (const auto* start = std::get_if<FileStartPacket>(&packet)) {
        return start->id;
    }
    if (const auto* chunk = std::get_if<FileChunkPacket>(&packet)) {
        return chunk->id;
    }
    if (const auto* complete = std::get_if<FileCompletePacket>(&packet)) {
        return complete->id;
    }
    return std::nullopt;
}

// The link of `a`, which writes every packet at once but can hold back the end of chosen writes until
// the test releases them: the packet is on its way, and the sender learns so only later. It notes the
// transfers whose content it was given.
class GatedLink final : public ForwardingPeerLink {
public:
    explicit GatedLink(PeerLink& inner) : ForwardingPeerLink(inner) {}

    void holdWritesOf(std::function<bool(const PeerPacket&)> holds) { m_holds = std::move(holds); }
    int heldWrites() const { return m_held; }
    void release() { m_gate.setValue(); }
    bool carriedContentOf(const std::string& id) const {
        return std::find(m_contentIds.begin(), m_contentIds.end(), id) != m_contentIds.end();
    }

    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        if (const std::optional<std::string> id = contentIdOf(packet)) {
            m_contentIds.push_back(*id);
        }
        const bool hold = m_holds && !m_gate.isReady() && m_holds(packet);
        QCoro::Task<bool> write = ForwardingPeerLink::send(std::move(peerId), std::move(packet), flush);
        if (!hold) {
            return write;
        }
        return endWhenReleased(std::move(write));
    }

private:
    QCoro::Task<bool> endWhenReleased(QCoro::Task<bool> write) {
        const bool written = co_await std::move(write);
        ++m_held;
        co_await m_gate.settled();
        co_return written;
    }

    std::function<bool(const PeerPacket&)> m_holds;
    SharedResult<> m_gate;
    int m_held = 0;
    std::vector<std::string> m_contentIds;
};

QCoro::Task<> into(OwnedTask<bool> running, std::shared_ptr<std::optional<bool>> out) {
    *out = co_await std::move(running);
}

class CancelIsFinalTest : public ChunkedTransferTest {
protected:
    CancelIsFinalTest() { a.linkInFront = &m_link; }

    std::optional<TransferMessage> messageOf(PeerApp& app, const std::string& peerId, const std::string& id) {
        const std::vector<TransferMessage> messages = app.messagesWith(peerId);
        const auto found = std::find_if(messages.begin(), messages.end(),
                                        [&id](const TransferMessage& message) { return message.id == id; });
        return found == messages.end() ? std::nullopt : std::optional<TransferMessage>(*found);
    }
    bool cancel(const TransferMessage& message) {
        return runTask(a.state->testAccess().transfers().liveTransfers().cancelTransfer(message), clocks()) ==
               true;
    }

    GatedLink m_link{*a.loopback};
};

struct WaitingFile {
    const char* name;
    std::int64_t bytes;
};

class CancelWhileWaitingOnTheChain : public CancelIsFinalTest,
                                     public ::testing::WithParamInterface<WaitingFile> {};

// A file recorded behind an earlier transfer shows "sending" while it waits for its turn; cancelled
// then, it stays cancelled when its turn comes and the peer never gets a byte of it.
TEST_P(CancelWhileWaitingOnTheChain, TheFileStaysCancelledAndIsNeverSent) {
    // The earlier transfer holds the chain while its announcement's write has not ended.
    m_link.holdWritesOf(
        [](const PeerPacket& packet) { return std::holds_alternative<FileStartPacket>(packet); });
    const std::string first = a.fixture.folders.documents() + "/first.bin";
    writeRandomFile(first, 3 * 1024 * 1024, 3);
    startSend(first, "first.bin");
    ASSERT_TRUE(runUntil([&] { return m_link.heldWrites() == 1; }, clocks()));

    const std::string second = a.fixture.folders.documents() + "/second.bin";
    writeRandomFile(second, GetParam().bytes, 4);
    auto secondResult = std::make_shared<std::optional<bool>>();
    into(a.send().sendFile(b.id(), selection(second, "second.bin"), TransferKind::file), secondResult);
    drainEvents();
    const std::vector<TransferMessage> recorded = a.messagesWith(b.id());
    ASSERT_EQ(recorded.size(), 2u);
    const TransferMessage waiting = recorded[1];
    ASSERT_EQ(waiting.status, TransferStatus::sending);
    ASSERT_FALSE(secondResult->has_value());

    EXPECT_TRUE(cancel(waiting));
    m_link.release();
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && secondResult->has_value(); }, clocks()));
    EXPECT_TRUE(**sendResult);
    EXPECT_FALSE(**secondResult);
    const std::string firstId = recorded[0].id;
    ASSERT_TRUE(runUntil(
        [&] {
            const std::optional<TransferMessage> delivered = messageOf(b, a.id(), firstId);
            return delivered && delivered->status == TransferStatus::received;
        },
        clocks()));
    drainEvents();

    EXPECT_EQ(messageOf(a, b.id(), waiting.id)->status, TransferStatus::cancelled);
    EXPECT_FALSE(m_link.carriedContentOf(waiting.id));
    EXPECT_FALSE(messageOf(b, a.id(), waiting.id));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CancelWhileWaitingOnTheChain,
                         ::testing::Values(WaitingFile{"Inline", 500000},
                                           WaitingFile{"Chunked", 3 * 1024 * 1024}),
                         [](const ::testing::TestParamInfo<WaitingFile>& info) {
                             return std::string(info.param.name);
                         });

class CancelWhileThePacketIsWritten : public CancelIsFinalTest,
                                      public ::testing::WithParamInterface<const char*> {
protected:
    OwnedTask<bool> startSending() {
        const std::string documents = a.fixture.folders.documents();
        if (std::string(GetParam()) == "PictureGroup") {
            writeRandomFile(documents + "/a.png", 4000, 5);
            writeRandomFile(documents + "/b.png", 6000, 6);
            return a.send().sendImageGroup(
                b.id(), {selection(documents + "/a.png", "a.png"), selection(documents + "/b.png", "b.png")});
        }
        writeRandomFile(documents + "/notes.bin", 500000, 5);
        return a.send().sendFile(b.id(), selection(documents + "/notes.bin", "notes.bin"),
                                 TransferKind::file);
    }
};

// An inline file or a picture group whose "message" packet is still being written when the user
// cancels it: the end of the write does not set it back to sent.
TEST_P(CancelWhileThePacketIsWritten, TheMessageStaysCancelled) {
    m_link.holdWritesOf(
        [](const PeerPacket& packet) { return std::holds_alternative<MessagePacket>(packet); });
    auto result = std::make_shared<std::optional<bool>>();
    into(startSending(), result);
    ASSERT_TRUE(runUntil([&] { return m_link.heldWrites() == 1; }, clocks()));
    const std::optional<TransferMessage> writing = only(a, b);
    ASSERT_TRUE(writing);
    ASSERT_EQ(writing->status, TransferStatus::sending);

    EXPECT_TRUE(cancel(*writing));
    m_link.release();
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, clocks()));
    EXPECT_FALSE(**result);
    drainEvents();
    EXPECT_TRUE(statusIs(a, b, TransferStatus::cancelled));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CancelWhileThePacketIsWritten,
                         ::testing::Values("InlineFile", "PictureGroup"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// How the user withdraws a message: each is final.
enum class Withdrawal { cancel, deleteMessage, deleteConversation };

// A picture group long enough to go in parts whose conversation is deleted while its first part is
// written: a delete is final, so no later part goes, and none comes back as a message.
TEST_F(CancelIsFinalTest, AConversationDeletedWhileAGroupGoesInPartsGetsNoLaterPart) {
    const std::string documents = a.fixture.folders.documents();
    std::vector<SelectedTransferFile> images;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".jpg";
        writeRandomFile(documents + "/" + name, SendOperations::kInlineLimit, 200 + i);
        images.push_back(selection(documents + "/" + name, name));
    }
    m_link.holdWritesOf(
        [](const PeerPacket& packet) { return std::holds_alternative<MessagePacket>(packet); });
    auto result = std::make_shared<std::optional<bool>>();
    into(a.send().sendImageGroup(b.id(), images), result);
    ASSERT_TRUE(runUntil([&] { return m_link.heldWrites() == 1; }, clocks()));
    ASSERT_EQ(a.messagesWith(b.id()).size(), 1u) << "the first part is on its way";

    ASSERT_EQ(runTask(a.state->facades().conversations.deleteConversation(b.id()), clocks()), true);
    m_link.release();
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, clocks()));
    EXPECT_FALSE(**result);
    drainEvents();
    EXPECT_TRUE(a.messagesWith(b.id()).empty()) << "later parts came back as messages";

    // A text sent afterwards arrives after whatever the group sent before it.
    EXPECT_EQ(runTask(a.send().sendText(b.id(), "after the delete"), clocks()), true);
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<TransferMessage> got = b.messagesWith(a.id());
            return !got.empty() && got.back().kind == TransferKind::text;
        },
        clocks()));
    const std::vector<TransferMessage> got = b.messagesWith(a.id());
    EXPECT_LE(std::count_if(got.begin(), got.end(),
                            [](const TransferMessage& message) { return message.kind == TransferKind::image; }),
              1)
        << "a part after the first went out";
}

struct StagingWithdrawal {
    const char* name;
    Withdrawal how;
};

class WithdrawDuringQueueStaging : public ::testing::TestWithParam<StagingWithdrawal> {};

// A file for a peer that cannot be reached is copied into the queue's staging folder while its
// message still shows "sending". Cancelled then, or deleted with its conversation or alone, it is
// never queued (a deleted one is not recorded anew), its copy goes, and the next connect sends nothing.
TEST_P(WithdrawDuringQueueStaging, NothingIsQueuedAndTheNextConnectSendsNothing) {
    PeerApp a{"aaaaaa"};
    PeerApp b{"bbbbbb"};
    linkPeers(a, b);
    a.start();
    b.start();
    connectPeers(a, b);
    const std::string bId = b.id();
    const std::string aId = a.id();
    b.stop();
    drainEvents();

    // Large enough to be copied in several pieces, each followed by a turn of the event loop.
    const std::string path = a.fixture.folders.documents() + "/big.bin";
    writeFile(path, std::string(std::size_t{48} << 20, 'q'));
    const std::string queueFolder = a.state->testAccess().transfers().queue().outgoingQueueDirectory();
    const std::string staged = queueFolder + "/big.bin";
    auto result = std::make_shared<std::optional<bool>>();
    into(a.send().sendFile(bId, SelectedTransferFile{path, "big.bin", std::int64_t{48} << 20, false, {}, {}},
                           TransferKind::file),
         result);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(staged) && fs::file_size(staged) > 0; }));
    ASSERT_FALSE(result->has_value());
    const std::vector<TransferMessage> staging = a.messagesWith(bId);
    ASSERT_EQ(staging.size(), 1u);
    ASSERT_EQ(staging[0].status, TransferStatus::sending);
    // The withdrawal below takes effect before its first wait, so while the copy is still being made.
    ASSERT_LT(fs::file_size(staged), std::uintmax_t{48} << 20) << "the copy was made before the user withdrew";

    ConversationsFacade& conversations = a.state->facades().conversations;
    switch (GetParam().how) {
    case Withdrawal::cancel:
        EXPECT_TRUE(QCoro::waitFor(a.state->testAccess().transfers().liveTransfers().cancelTransfer(staging[0])));
        break;
    case Withdrawal::deleteMessage:
        QCoro::waitFor(conversations.deleteMessage(staging[0]));
        break;
    case Withdrawal::deleteConversation:
        QCoro::waitFor(conversations.deleteConversation(bId));
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    const std::vector<TransferMessage> withdrawn = a.messagesWith(bId);
    if (GetParam().how == Withdrawal::cancel) {
        ASSERT_EQ(withdrawn.size(), 1u);
        EXPECT_EQ(withdrawn[0].status, TransferStatus::cancelled);
    } else {
        EXPECT_TRUE(withdrawn.empty()) << "a deleted message came back as " << enumName(withdrawn[0].status);
    }
    EXPECT_TRUE(fs::is_empty(queueFolder)) << "a staged copy that no queued message records";
    EXPECT_EQ(fs::file_size(path), std::uintmax_t{48} << 20);

    b.start();
    connectPeers(a, b); // a connect drains the queue
    drainEvents();
    const std::vector<TransferMessage> after = a.messagesWith(bId);
    ASSERT_EQ(after.size(), withdrawn.size());
    for (const TransferMessage& message : after) {
        EXPECT_EQ(message.status, TransferStatus::cancelled);
    }
    EXPECT_TRUE(b.messagesWith(aId).empty());
    a.stop();
    b.stop();
    drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Withdrawals, WithdrawDuringQueueStaging,
                         ::testing::Values(StagingWithdrawal{"Cancel", Withdrawal::cancel},
                                           StagingWithdrawal{"DeleteMessage", Withdrawal::deleteMessage},
                                           StagingWithdrawal{"DeleteConversation", Withdrawal::deleteConversation}),
                         [](const ::testing::TestParamInfo<StagingWithdrawal>& info) {
                             return std::string(info.param.name);
                         });

// What the user sends to a peer that cannot be reached, each copied into the queue's staging folder
// item by item; the first item is large enough to be copied in several pieces.
enum class OfflineSend { folder, batch, pictureGroup };

struct OfflineStaging {
    const char* name;
    OfflineSend what;
};

class DeleteConversationDuringQueueStaging : public ::testing::TestWithParam<OfflineStaging> {
protected:
    static constexpr std::size_t kLargeBytes = std::size_t{48} << 20;

    // Starts the send; answers the staged copy of its first item, whose copy is made first.
    std::string startSending(PeerApp& app, const std::string& peerId, std::shared_ptr<std::optional<bool>> result) {
        const std::string documents = app.fixture.folders.documents();
        const std::string queueFolder = app.state->testAccess().transfers().queue().outgoingQueueDirectory();
        const auto file = [](const std::string& path, const std::string& name, std::size_t bytes) {
            writeFile(path, std::string(bytes, 'q'));
            return SelectedTransferFile{path, name, static_cast<std::int64_t>(bytes), false, {}, {}};
        };
        switch (GetParam().what) {
        case OfflineSend::folder:
            fs::create_directories(documents + "/album");
            file(documents + "/album/big.bin", "big.bin", kLargeBytes);
            into(app.send().sendFile(peerId,
                                     SelectedTransferFile{documents + "/album", "album",
                                                          static_cast<std::int64_t>(kLargeBytes), true, {}, {}},
                                     TransferKind::folderZip),
                 std::move(result));
            return queueFolder + "/album/big.bin";
        case OfflineSend::batch:
            allInto(app.send().sendFiles(peerId,
                                         {file(documents + "/big.bin", "big.bin", kLargeBytes),
                                          file(documents + "/small.txt", "small.txt", 100)},
                                         TransferKind::file),
                    std::move(result));
            return queueFolder + "/big.bin";
        case OfflineSend::pictureGroup:
            into(app.send().sendImageGroup(peerId, {file(documents + "/big.png", "big.png", kLargeBytes),
                                                    file(documents + "/small.png", "small.png", 100)}),
                 std::move(result));
            return queueFolder + "/big.png";
        }
        return {};
    }

private:
    // Whether every item of a batch was sent or queued.
    static QCoro::Task<> allInto(OwnedTask<std::vector<bool>> running, std::shared_ptr<std::optional<bool>> out) {
        const std::vector<bool> results = co_await std::move(running);
        *out = !results.empty() && std::all_of(results.begin(), results.end(), [](bool sent) { return sent; });
    }
};

// A folder, a batch or a picture group for a peer that cannot be reached has no message of its own
// while its items are copied into the queue. The user deletes the conversation meanwhile: a delete is
// final, so nothing is queued or recorded (the conversation does not come back), the copies made for
// it go, and the next connect sends nothing.
TEST_P(DeleteConversationDuringQueueStaging, NothingIsRecordedAndTheNextConnectSendsNothing) {
    PeerApp a{"aaaaaa"};
    PeerApp b{"bbbbbb"};
    linkPeers(a, b);
    a.start();
    b.start();
    connectPeers(a, b);
    const std::string bId = b.id();
    const std::string aId = a.id();
    b.stop();
    drainEvents();

    const std::string queueFolder = a.state->testAccess().transfers().queue().outgoingQueueDirectory();
    auto result = std::make_shared<std::optional<bool>>();
    const std::string staged = startSending(a, bId, result);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(staged) && fs::file_size(staged) > 0; }));
    ASSERT_FALSE(result->has_value());
    // The delete below takes effect before its first wait, so while the copy is still being made.
    ASSERT_LT(fs::file_size(staged), kLargeBytes) << "the copy was made before the user deleted the conversation";

    QCoro::waitFor(a.state->facades().conversations.deleteConversation(bId));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    const std::vector<TransferMessage> recorded = a.messagesWith(bId);
    EXPECT_TRUE(recorded.empty()) << "the deleted conversation came back with a message "
                                  << enumName(recorded.front().status);
    const std::vector<std::string> listed = a.state->testAccess().conversations().conversationContactIds();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), bId), listed.end()) << "the conversation was registered again";
    EXPECT_TRUE(fs::is_empty(queueFolder)) << "a staged copy that no queued message records";

    b.start();
    connectPeers(a, b); // a connect drains the queue
    drainEvents();
    EXPECT_TRUE(a.messagesWith(bId).empty());
    EXPECT_TRUE(b.messagesWith(aId).empty()) << "the peer got an item of the deleted conversation";
    a.stop();
    b.stop();
    drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Sends, DeleteConversationDuringQueueStaging,
                         ::testing::Values(OfflineStaging{"Folder", OfflineSend::folder},
                                           OfflineStaging{"BatchOfTwoFiles", OfflineSend::batch},
                                           OfflineStaging{"PictureGroup", OfflineSend::pictureGroup}),
                         [](const ::testing::TestParamInfo<OfflineStaging>& info) {
                             return std::string(info.param.name);
                         });

// The link of `a`, whose next "message" write fails (the peer seems gone) and whose connects wait for
// the test, so the user can act while the send's forced reconnect runs. It counts the "message" writes.
class FailedWriteThenHeldReconnectLink final : public ForwardingPeerLink {
public:
    explicit FailedWriteThenHeldReconnectLink(PeerLink& inner) : ForwardingPeerLink(inner) {}

    void failNextMessageAndHoldConnects() {
        m_failNextMessage = true;
        m_holdConnects = true;
    }
    int heldConnects() const { return m_heldConnects; }
    int messageWrites() const { return m_messageWrites; }
    void release() { m_gate.setValue(); }

    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        if (std::holds_alternative<MessagePacket>(packet)) {
            ++m_messageWrites;
            if (std::exchange(m_failNextMessage, false)) {
                return settledWith(false);
            }
        }
        return ForwardingPeerLink::send(std::move(peerId), std::move(packet), flush);
    }
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override {
        if (!m_holdConnects) {
            return ForwardingPeerLink::connectToPeer(std::move(peer));
        }
        return connectWhenReleased(std::move(peer));
    }

private:
    QCoro::Task<bool> connectWhenReleased(DiscoveredPeer peer) {
        ++m_heldConnects;
        co_await m_gate.settled();
        co_return co_await ForwardingPeerLink::connectToPeer(std::move(peer));
    }

    bool m_failNextMessage = false;
    bool m_holdConnects = false;
    int m_heldConnects = 0;
    int m_messageWrites = 0;
    SharedResult<> m_gate;
};

struct RetryWithdrawal {
    const char* name;
    bool pictureGroup;
    bool cancelled; // else deleted
};

class WithdrawDuringTheRetryReconnect : public ChunkedTransferTest,
                                        public ::testing::WithParamInterface<RetryWithdrawal> {
protected:
    WithdrawDuringTheRetryReconnect() { a.linkInFront = &m_link; }

    OwnedTask<bool> startSending() {
        const std::string documents = a.fixture.folders.documents();
        if (GetParam().pictureGroup) {
            writeRandomFile(documents + "/a.png", 4000, 5);
            writeRandomFile(documents + "/b.png", 6000, 6);
            return a.send().sendImageGroup(
                b.id(), {selection(documents + "/a.png", "a.png"), selection(documents + "/b.png", "b.png")});
        }
        writeRandomFile(documents + "/notes.bin", 500000, 5);
        return a.send().sendFile(b.id(), selection(documents + "/notes.bin", "notes.bin"), TransferKind::file);
    }

    FailedWriteThenHeldReconnectLink m_link{*a.loopback};
};

// An inline file or a picture group whose "message" packet could not be written is written once more
// after a forced reconnect. Cancelled or deleted while that reconnect runs, it is not written again and
// not reported sent, and the peer never gets it.
TEST_P(WithdrawDuringTheRetryReconnect, ThePacketIsNotWrittenAgain) {
    m_link.failNextMessageAndHoldConnects();
    auto result = std::make_shared<std::optional<bool>>();
    into(startSending(), result);
    ASSERT_TRUE(runUntil([&] { return m_link.heldConnects() >= 1; }, clocks()));
    const std::optional<TransferMessage> sending = only(a, b);
    ASSERT_TRUE(sending);
    ASSERT_EQ(sending->status, TransferStatus::sending);
    ASSERT_EQ(m_link.messageWrites(), 1);

    if (GetParam().cancelled) {
        EXPECT_EQ(
            runTask(a.state->testAccess().transfers().liveTransfers().cancelTransfer(*sending), clocks()),
            true);
    } else {
        ASSERT_TRUE(runTask(a.state->facades().conversations.deleteMessage(*sending), clocks()));
    }
    m_link.release();
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, clocks()));
    EXPECT_FALSE(**result) << "a withdrawn message was reported sent";
    EXPECT_EQ(m_link.messageWrites(), 1) << "the withdrawn message's packet was written again";
    // A text behind it on the same link marks that everything written before has arrived.
    EXPECT_EQ(runTask(a.send().sendText(b.id(), "marker"), clocks()), true);
    ASSERT_TRUE(runUntil([&] { return !b.messagesWith(a.id()).empty(); }, clocks()));
    drainEvents();
    const std::vector<TransferMessage> atB = b.messagesWith(a.id());
    ASSERT_EQ(atB.size(), 1u) << "the peer got the withdrawn message";
    EXPECT_EQ(atB[0].kind, TransferKind::text);
}

INSTANTIATE_TEST_SUITE_P(
    Withdrawals, WithdrawDuringTheRetryReconnect,
    ::testing::Values(RetryWithdrawal{"InlineFileCancelled", false, true},
                      RetryWithdrawal{"InlineFileDeleted", false, false},
                      RetryWithdrawal{"PictureGroupDeleted", true, false}),
    [](const ::testing::TestParamInfo<RetryWithdrawal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::transfer_test
