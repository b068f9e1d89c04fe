#include "state/conversations.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QFile>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "state/state_services_fixture.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr char kLocalPeerId[] = "ts-windows-local1";
constexpr char kPeer[] = "ts-windows-peer01";

QCoro::Task<> done() {
    co_return;
}

// Records every call into the neighbours of conversations.
struct HookLog {
    int saves = 0;
    int storageRefreshes = 0;
    int keepScreenOnSyncs = 0;
    std::vector<std::string> deleted;
    std::vector<std::string> forgotten;
    std::vector<std::string> paused;
    std::vector<std::string> cancelled;
    std::vector<SelectedTransferFile> sent;
    bool recallSends = true;
    std::vector<std::string> appManaged;
};

ConversationHooks hooksFor(HookLog& log) {
    ConversationHooks hooks;
    hooks.saveMessages = [&log] {
        ++log.saves;
        return done();
    };
    hooks.refreshStorageStats = [&log] {
        ++log.storageRefreshes;
        return done();
    };
    hooks.deleteLocalEntity = [&log](const std::string& path) {
        log.deleted.push_back(path);
        return done();
    };
    hooks.syncKeepScreenOn = [&log] { ++log.keepScreenOnSyncs; };
    hooks.forgetPeer = [&log](const std::string& id) { log.forgotten.push_back(id); };
    hooks.sendMessageRecall = [&log](const std::string&, const std::string&) -> QCoro::Task<bool> {
        co_return log.recallSends;
    };
    hooks.canPauseTransfer = [](const TransferMessage&) { return true; };
    hooks.pauseTransfer = [&log](const TransferMessage& message) {
        log.paused.push_back(message.id);
        return done();
    };
    hooks.canCancelTransfer = [](const TransferMessage&) { return true; };
    hooks.cancelTransfer = [&log](const TransferMessage& message) {
        log.cancelled.push_back(message.id);
        return done();
    };
    hooks.isAppManagedOutgoingPath = [&log](const std::string& path) {
        return std::find(log.appManaged.begin(), log.appManaged.end(), path) != log.appManaged.end();
    };
    hooks.sendFile = [&log](const std::string&, const SelectedTransferFile& file, TransferKind) -> QCoro::Task<bool> {
        log.sent.push_back(file);
        co_return true;
    };
    return hooks;
}

class ConversationsTest : public ::testing::Test {
protected:
    TransferMessage message(const std::string& id, TransferKind kind = TransferKind::file,
                            TransferStatus status = TransferStatus::sending,
                            TransferDirection direction = TransferDirection::outgoing) {
        TransferMessage m;
        m.id = id;
        m.contactId = kPeer;
        m.kind = kind;
        m.direction = direction;
        m.status = status;
        m.timestamp = fixture.clock.now();
        m.fileName = "report.pdf";
        m.bytes = 1'000'000;
        return m;
    }

    TransferMessage add(TransferMessage m) {
        conversations.appendMessage(m);
        conversations.addConversationContact(m.contactId, m.timestamp);
        return m;
    }

    int notifications() const { return fixture.notifications; }

    StateServicesFixture fixture;
    HookLog log;
    Conversations conversations{fixture.services, kLocalPeerId, hooksFor(log)};
};

TEST_F(ConversationsTest, ValidConversationIds) {
    for (const char* id : {"", "   ", "unknown", kLocalPeerId}) {
        EXPECT_FALSE(conversations.isValidConversationId(id)) << id;
    }
    EXPECT_TRUE(conversations.isValidConversationId(kPeer));
    EXPECT_TRUE(conversations.isValidConversationId(Conversations::kWebTransferId));
}

TEST_F(ConversationsTest, SelectionViewingAndReadingNotifyOnlyWhenSomethingChanged) {
    conversations.selectContact("unknown");
    conversations.selectContact(kLocalPeerId);
    EXPECT_EQ(notifications(), 0);
    EXPECT_FALSE(conversations.selectedContactId());

    conversations.countIncomingMessage(kPeer);
    conversations.countIncomingMessage(kPeer);
    EXPECT_EQ(conversations.unreadCountFor(kPeer), 2);
    conversations.selectContact(kPeer);
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(conversations.selectedContactId(), kPeer);
    EXPECT_EQ(conversations.unreadCountFor(kPeer), 0);

    conversations.markContactRead(kPeer); // nothing unread
    EXPECT_EQ(notifications(), 1);
    conversations.countIncomingMessage(kPeer);
    conversations.beginViewingContact(kPeer);
    EXPECT_EQ(notifications(), 2);
    conversations.countIncomingMessage(kPeer); // seen while viewed
    EXPECT_EQ(conversations.totalUnreadCount(), 0);
    conversations.endViewingContact(kPeer);
    conversations.countIncomingMessage(kPeer);
    EXPECT_EQ(conversations.unreadCountFor(kPeer), 1);
    EXPECT_EQ(notifications(), 2);

    // An invalid id is marked as viewed and read, but never registered.
    conversations.countIncomingMessage("unknown");
    conversations.beginViewingContact("unknown");
    EXPECT_TRUE(conversations.isViewing("unknown"));
    EXPECT_EQ(conversations.unreadCountFor("unknown"), 0);
    EXPECT_FALSE(conversations.conversationIds().contains("unknown"));
}

TEST_F(ConversationsTest, ConversationListsRunByLatestActivityAndIncludeTheSelection) {
    conversations.addConversationContact("ts-windows-aaaaaa", fixture.clock.now().addMilliseconds(-5000));
    conversations.addConversationContact("ts-windows-bbbbbb", fixture.clock.now().addMilliseconds(-9000));
    TransferMessage late = message("m1");
    late.contactId = "ts-windows-bbbbbb";
    conversations.appendMessage(late); // activity: now
    conversations.addConversationContact("unknown");

    EXPECT_EQ(conversations.conversationContactIds(),
              (std::vector<std::string>{"ts-windows-bbbbbb", "ts-windows-aaaaaa"}));
    EXPECT_EQ(conversations.lastMessagePreview(conversations.lastMessageFor("ts-windows-bbbbbb")), "report.pdf");
    EXPECT_EQ(conversations.lastMessagePreview(std::nullopt), "No messages");
    TransferMessage text = message("t", TransferKind::text);
    text.fileName.reset();
    EXPECT_EQ(conversations.lastMessagePreview(text), "Text message");
    text.kind = TransferKind::folderZip;
    EXPECT_EQ(conversations.lastMessagePreview(text), "Folder archive");
}

TEST_F(ConversationsTest, ProgressNotificationsAreThrottledOnVirtualTime) {
    add(message("m"));
    const int start = notifications();
    // Steps of 32 KiB within 100 ms: the first notifies (no earlier notice), then only the one that
    // brings the difference to 256 KiB.
    std::vector<int> notifiedAt;
    for (int step = 1; step <= 9; ++step) {
        const int before = notifications();
        conversations.updateMessageProgress(kPeer, "m", step * 32768, TransferStatus::sending);
        if (notifications() > before) {
            notifiedAt.push_back(step);
        }
        fixture.clock.advance(10ms);
    }
    EXPECT_EQ(notifiedAt, (std::vector<int>{1, 9}));

    // 240 ms after the last notice (exactly) notifies again, even for a small step.
    fixture.clock.advance(229ms);
    conversations.updateMessageProgress(kPeer, "m", 9 * 32768 + 1, TransferStatus::sending);
    EXPECT_EQ(notifications(), start + 2);
    fixture.clock.advance(1ms);
    conversations.updateMessageProgress(kPeer, "m", 9 * 32768 + 2, TransferStatus::sending);
    EXPECT_EQ(notifications(), start + 3);

    // A change of status, zero bytes and completion always notify.
    conversations.updateMessageProgress(kPeer, "m", 9 * 32768 + 3, TransferStatus::paused);
    conversations.updateMessageProgress(kPeer, "m", 0, TransferStatus::paused);
    conversations.updateMessageProgress(kPeer, "m", 1'000'000, TransferStatus::paused);
    EXPECT_EQ(notifications(), start + 6);
    EXPECT_EQ(conversations.messageFor(kPeer, "m")->transferredBytes, 1'000'000);
    EXPECT_EQ(log.saves, 0); // progress is never written
}

TEST_F(ConversationsTest, ProgressOnEndedTransfersIsIgnoredExceptAResumeOfAFailedOne) {
    for (TransferStatus ended : {TransferStatus::cancelled, TransferStatus::rejected, TransferStatus::failed}) {
        QCoro::waitFor(conversations.clearHistory());
        add(message("m", TransferKind::file, ended));
        const int before = notifications();
        conversations.updateMessageProgress(kPeer, "m", 0, TransferStatus::paused);
        EXPECT_EQ(conversations.messageFor(kPeer, "m")->status, ended);
        EXPECT_EQ(notifications(), before);
    }
    conversations.updateMessageProgress(kPeer, "m", 10, TransferStatus::receiving);
    EXPECT_EQ(conversations.messageFor(kPeer, "m")->status, TransferStatus::receiving);
}

TEST_F(ConversationsTest, StatusUpdateAlwaysAppliesSavesAndNotifiesOnce) {
    add(message("m", TransferKind::file, TransferStatus::cancelled));
    conversations.updateMessageStatus(kPeer, "m", TransferStatus::sent, 1'000'000);
    const auto updated = conversations.messageFor(kPeer, "m");
    EXPECT_EQ(updated->status, TransferStatus::sent);
    EXPECT_EQ(updated->transferredBytes, 1'000'000);
    EXPECT_EQ(log.saves, 1);
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(log.keepScreenOnSyncs, 1);

    conversations.updateMessageStatus(kPeer, "nope", TransferStatus::sent);
    EXPECT_EQ(notifications(), 1);
}

TEST_F(ConversationsTest, DeletingAReceivingMessageStopsItsTransferAndKeepsItsFile) {
    add(message("m", TransferKind::file, TransferStatus::receiving, TransferDirection::incoming));
    QCoro::waitFor(conversations.deleteMessageLocally(*conversations.messageFor(kPeer, "m")));

    EXPECT_EQ(log.paused, std::vector<std::string>{"m"});
    EXPECT_EQ(log.cancelled, std::vector<std::string>{"m"});
    EXPECT_TRUE(log.deleted.empty());
    EXPECT_FALSE(conversations.messageFor(kPeer, "m"));
    EXPECT_TRUE(conversations.conversationIds().contains(kPeer)); // the conversation stays
    EXPECT_EQ(log.saves, 1);
    EXPECT_EQ(log.storageRefreshes, 1);
    EXPECT_EQ(notifications(), 1);
}

TEST_F(ConversationsTest, DeletingAConversationForgetsThePeerAndDeletesOnlyItsOwnFiles) {
    TransferMessage received = message("in", TransferKind::file, TransferStatus::received, TransferDirection::incoming);
    received.localPath = "/recv/in.pdf";
    TransferMessage userSource = message("out1", TransferKind::file, TransferStatus::sent);
    userSource.localPath = "/home/user/source.pdf";
    TransferMessage ownCopy = message("out2", TransferKind::file, TransferStatus::sent);
    ownCopy.localPath = "/support/outgoing_queue/copy.pdf";
    log.appManaged.push_back(*ownCopy.localPath);
    add(received);
    add(userSource);
    add(ownCopy);
    conversations.selectContact(kPeer);
    conversations.updateMessageProgress(kPeer, "in", 0, TransferStatus::received);
    const int before = notifications();

    QCoro::waitFor(conversations.deleteConversation(kPeer));

    EXPECT_EQ(log.deleted, (std::vector<std::string>{"/recv/in.pdf", "/support/outgoing_queue/copy.pdf"}));
    EXPECT_EQ(log.forgotten, std::vector<std::string>{kPeer});
    EXPECT_FALSE(conversations.selectedContactId());
    EXPECT_TRUE(conversations.conversationContactIds().empty());
    EXPECT_FALSE(conversations.conversationCreatedAt().contains(kPeer));
    EXPECT_TRUE(conversations.messagesFor(kPeer).empty());
    EXPECT_EQ(notifications(), before + 1);
}

TEST_F(ConversationsTest, ClearingTheHistoryKeepsEveryConversationListed) {
    add(message("m"));
    QCoro::waitFor(conversations.clearHistory());
    EXPECT_EQ(conversations.conversationContactIds(), std::vector<std::string>{kPeer});
    EXPECT_FALSE(conversations.lastMessageFor(kPeer));
    EXPECT_EQ(conversations.lastMessagePreview(conversations.lastMessageFor(kPeer)), "No messages");
    EXPECT_TRUE(log.deleted.empty());
    EXPECT_EQ(notifications(), 1);
}

TEST_F(ConversationsTest, RecallWindowAndRecall) {
    const TransferMessage sent = add(message("m", TransferKind::image, TransferStatus::sent));
    fixture.clock.advance(120s);
    EXPECT_TRUE(conversations.canRecallMessage(sent)); // exactly 120 s
    fixture.clock.advance(1ms);
    EXPECT_FALSE(conversations.canRecallMessage(sent));
    TransferMessage future = sent;
    future.timestamp = fixture.clock.now().addMilliseconds(60'000);
    EXPECT_TRUE(conversations.canRecallMessage(future));
    future.kind = TransferKind::text;
    EXPECT_FALSE(conversations.canRecallMessage(future));

    const TransferMessage fresh = add(message("fresh", TransferKind::image, TransferStatus::sent));
    log.recallSends = false;
    EXPECT_FALSE(QCoro::waitFor(conversations.recallMessage(fresh)));
    EXPECT_TRUE(conversations.messageFor(kPeer, "fresh"));
    log.recallSends = true;
    EXPECT_TRUE(QCoro::waitFor(conversations.recallMessage(fresh)));
    EXPECT_FALSE(conversations.messageFor(kPeer, "fresh"));
}

TEST_F(ConversationsTest, ResendReplacesTheFailedRecordAndSendsTheSameFile) {
    TempFolder folder;
    const std::string path = folder.filePath("photo.jpg");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    TransferMessage failed = message("m", TransferKind::image, TransferStatus::failed);
    failed.localPath = path;
    add(failed);

    EXPECT_TRUE(QCoro::waitFor(conversations.resendMessage(failed)));
    EXPECT_FALSE(conversations.messageFor(kPeer, "m"));
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].path, path);
    EXPECT_EQ(log.sent[0].name, "report.pdf");
    EXPECT_FALSE(log.sent[0].isDirectory);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));

    failed.localPath = folder.filePath("gone.jpg");
    EXPECT_FALSE(QCoro::waitFor(conversations.resendMessage(failed)));
}

} // namespace
} // namespace vantrel
