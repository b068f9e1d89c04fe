#include <filesystem>
#include <memory>
#include <vector>

#include "app/app_state_test_access.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "link/orvane_connection_service.h"
#include "transfer/folder_receiver.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/live_transfer_control.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

// A folder large enough to be caught in the middle: 40 files of 512 KiB.
class FolderCancelTest : public TwoPeersTest {
protected:
    void SetUp() override {
        TwoPeersTest::SetUp();
        m_root = a.fixture.folders.documents() + "/big";
        fs::create_directories(m_root);
        const std::string content = randomBytes(524288, 7);
        for (int i = 0; i < 40; ++i) {
            writeFile(m_root + "/f" + std::to_string(i) + ".bin", content);
        }
    }
    // Starts the send and returns once b has received some bytes of it.
    QCoro::Task<bool> startMidFolder() {
        QCoro::Task<bool> send =
            a.send().sendFile(b.id(), SelectedTransferFile{m_root, "big", 0, true, {}, {}}, TransferKind::folderZip);
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<TransferMessage> incoming = b.messagesWith(a.id());
            return !incoming.empty() && incoming[0].transferredBytes.value_or(0) > 0;
        }));
        return send;
    }
    TransferMessage only(PeerApp& app, const std::string& peerId) {
        const std::vector<TransferMessage> messages = app.messagesWith(peerId);
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? TransferMessage{} : messages[0];
    }
    bool stagingEmpty(PeerApp& app) {
        const std::string root = app.state->testAccess().transfers().folderReceiver().folderStagingDirectory();
        return !fs::exists(root) || fs::is_empty(root);
    }
    bool senderIdle(const std::string& id) {
        return a.state->testAccess().transfers().outgoingTransfers().find(b.id(), id) == nullptr;
    }

    std::string m_root;
};

TEST_F(FolderCancelTest, TheSenderCancelsMidFolder) {
    QCoro::Task<bool> send = startMidFolder();
    const TransferMessage outgoing = only(a, b.id());
    ASSERT_EQ(outgoing.status, TransferStatus::sending);
    EXPECT_TRUE(QCoro::waitFor(a.state->testAccess().transfers().liveTransfers().cancelTransfer(outgoing)));
    EXPECT_FALSE(QCoro::waitFor(std::move(send)));

    const TransferMessage cancelled = only(a, b.id());
    EXPECT_EQ(cancelled.status, TransferStatus::cancelled);
    EXPECT_GT(cancelled.transferredBytes.value_or(0), 0);
    EXPECT_TRUE(std::any_of(cancelled.folderFiles.begin(), cancelled.folderFiles.end(),
                            [](const TransferFileRecord& f) { return f.status == TransferFileStatus::cancelled; }));
    EXPECT_TRUE(senderIdle(outgoing.id));
    EXPECT_FALSE(a.logHas({"folder_complete", outgoing.id}));
    // The receiver drops its partial folder (decision "cancelled") and then the message (recall).
    EXPECT_TRUE(waitUntil([&] { return b.messagesWith(a.id()).empty() && stagingEmpty(b); }));
    EXPECT_FALSE(b.state->testAccess().transfers().incomingTransfers().find(transferKey(a.id(), outgoing.id),
                                                               IncomingTransfer::Kind::folder));
}

TEST_F(FolderCancelTest, TheReceiverCancelsMidFolder) {
    QCoro::Task<bool> send = startMidFolder();
    const TransferMessage incoming = only(b, a.id());
    ASSERT_EQ(incoming.status, TransferStatus::receiving);
    EXPECT_TRUE(QCoro::waitFor(b.state->testAccess().transfers().liveTransfers().cancelTransfer(incoming)));
    const TransferMessage cancelled = only(b, a.id());
    EXPECT_EQ(cancelled.status, TransferStatus::cancelled);
    EXPECT_GT(cancelled.transferredBytes.value_or(0), 0);
    EXPECT_FALSE(cancelled.localPath) << "the staging folder it named is gone";
    EXPECT_FALSE(cancelled.folderFiles.empty());
    for (const TransferFileRecord& file : cancelled.folderFiles) {
        EXPECT_TRUE(file.status == TransferFileStatus::completed || file.status == TransferFileStatus::cancelled);
    }
    EXPECT_TRUE(stagingEmpty(b));

    // The sender stops and its message becomes cancelled; the recall it gets changes nothing.
    EXPECT_FALSE(QCoro::waitFor(std::move(send)));
    EXPECT_TRUE(waitUntil([&] { return only(a, b.id()).status == TransferStatus::cancelled; }));
    EXPECT_TRUE(senderIdle(incoming.id));
    EXPECT_FALSE(a.logHas({"folder_complete", incoming.id}));
    drainEvents();
    EXPECT_EQ(only(a, b.id()).status, TransferStatus::cancelled);
    EXPECT_EQ(only(b, a.id()).status, TransferStatus::cancelled);
}

TEST_F(FolderCancelTest, ARefusingDecisionStopsTheSender) {
    QCoro::Task<bool> send = startMidFolder();
    const std::string id = only(a, b.id()).id;
    EXPECT_TRUE(QCoro::waitFor(b.link().send(a.id(), MessageDecisionPacket{id, false, "rejected"})));
    EXPECT_FALSE(QCoro::waitFor(std::move(send)));
    EXPECT_EQ(only(a, b.id()).status, TransferStatus::rejected);
    EXPECT_TRUE(senderIdle(id));
    EXPECT_FALSE(a.logHas({"folder_complete", id}));
    EXPECT_TRUE(a.logHas({"peer_decision", id, "accepted=false", "reason=rejected"}));
}

// A cancel noticed while a file's chunks are still to go is logged as the folder's failure, cancelled.
TEST_F(FolderCancelTest, ACancelInsideAFilesChunksLogsTheFolderFailureAsCancelled) {
    const std::string root = a.fixture.folders.documents() + "/one";
    fs::create_directories(root);
    writeFile(root + "/large.bin", randomBytes(16 * 1024 * 1024, 8));
    QCoro::Task<bool> send =
        a.send().sendFile(b.id(), SelectedTransferFile{root, "one", 0, true, {}, {}}, TransferKind::folderZip);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> incoming = b.messagesWith(a.id());
        return !incoming.empty() && incoming[0].transferredBytes.value_or(0) > 0;
    }));
    const TransferMessage outgoing = only(a, b.id());
    EXPECT_TRUE(QCoro::waitFor(a.state->testAccess().transfers().liveTransfers().cancelTransfer(outgoing)));
    EXPECT_FALSE(QCoro::waitFor(std::move(send)));
    EXPECT_TRUE(a.logHas({"folder_fail", outgoing.id, "probeMisses=", "cancelled=true"}));
    EXPECT_FALSE(a.logHas({"folder_complete", outgoing.id}));
}

// The sender's refusal ends b's receiving folder: the staging folder is deleted, and the record no
// longer names it.
class FolderRefusalTest : public FolderCancelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderRefusalTest, LeavesTheRecordWithoutAPathToTheDeletedStaging) {
    const std::string reason = GetParam();
    QCoro::Task<bool> send = startMidFolder();
    const std::string id = only(b, a.id()).id;
    EXPECT_TRUE(QCoro::waitFor(a.link().send(b.id(), MessageDecisionPacket{id, false, reason})));
    EXPECT_TRUE(waitUntil([&] { return only(b, a.id()).status != TransferStatus::receiving && stagingEmpty(b); }));
    const TransferMessage ended = only(b, a.id());
    EXPECT_EQ(ended.status, reason == "cancelled" ? TransferStatus::cancelled : TransferStatus::failed);
    EXPECT_FALSE(ended.localPath);
    drainEvents();
    EXPECT_FALSE(only(b, a.id()).localPath);

    // The sender itself knows nothing of it: its own cancel ends its send.
    EXPECT_TRUE(QCoro::waitFor(a.state->testAccess().transfers().liveTransfers().cancelTransfer(only(a, b.id()))));
    EXPECT_FALSE(QCoro::waitFor(std::move(send)));
}

INSTANTIATE_TEST_SUITE_P(Reasons, FolderRefusalTest, ::testing::Values("cancelled", "receiveFailed"));

// A peer's refusal that ends one of our outgoing transfers re-checks whether the screen must stay on
// (a cancelled transfer is no status that does so by itself).
TEST_F(TwoPeersTest, APeerRefusalOfOurTransferRechecksKeepScreenOn) {
    engine::BinaryMessenger host;
    engine::BinaryMessenger::connectEnds(a.fixture.messenger, host);
    std::vector<bool> keepScreenOn;
    engine::MethodChannel(host, "tessary/file_actions")
        .setMethodCallHandler([&keepScreenOn](const engine::MethodCall& call,
                                              std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method == "setKeepScreenOn") {
                const engine::EncodableValue* enabled = call.arguments.find("enabled");
                keepScreenOn.push_back(enabled != nullptr && enabled->asBool().value_or(true));
            }
            result->notImplemented();
        });
    TransferMessage sending;
    sending.id = "local-1";
    sending.contactId = b.id();
    sending.kind = TransferKind::file;
    sending.direction = TransferDirection::outgoing;
    sending.status = TransferStatus::sending;
    sending.fileName = "big.bin";
    sending.bytes = 5000000;
    a.state->testAccess().conversations().appendMessage(sending);
    drainEvents();
    keepScreenOn.clear();

    EXPECT_TRUE(QCoro::waitFor(b.link().send(a.id(), MessageDecisionPacket{sending.id, false, "cancelled"})));
    ASSERT_TRUE(waitUntil([&] { return !keepScreenOn.empty(); }));
    EXPECT_EQ(a.messagesWith(b.id()).at(0).status, TransferStatus::cancelled);
    EXPECT_FALSE(keepScreenOn.back());
}

TEST(CancelRules, WhatCanBeCancelled) {
    const auto message = [](TransferKind kind, TransferDirection direction, TransferStatus status) {
        TransferMessage m;
        m.kind = kind;
        m.direction = direction;
        m.status = status;
        return m;
    };
    using K = TransferKind;
    using D = TransferDirection;
    using S = TransferStatus;
    EXPECT_FALSE(canCancelTransfer(message(K::text, D::outgoing, S::sending)));
    EXPECT_FALSE(canCancelTransfer(message(K::clipboard, D::incoming, S::pending)));
    EXPECT_FALSE(canCancelTransfer(message(K::file, D::outgoing, S::failed)));
    EXPECT_FALSE(canCancelTransfer(message(K::file, D::incoming, S::failed)));
    EXPECT_FALSE(canCancelTransfer(message(K::folderZip, D::incoming, S::queued)));
    EXPECT_TRUE(canCancelTransfer(message(K::folderZip, D::outgoing, S::queued)));
    EXPECT_TRUE(canCancelTransfer(message(K::folderZip, D::incoming, S::receiving)));
    EXPECT_TRUE(canCancelTransfer(message(K::file, D::incoming, S::pending)));
    EXPECT_TRUE(canCancelTransfer(message(K::file, D::outgoing, S::paused)));
}

} // namespace
} // namespace vantrel::transfer_test
