#include "state/conversations.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>


#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr char kLocalPeerId[] = "ts-windows-local1";
constexpr char kPeer[] = "ts-windows-peer01";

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
    Conversations conversations{fixture.services, kLocalPeerId};
    std::vector<TransferStatus> statusChanges;
    const QMetaObject::Connection statusSubscription = QObject::connect(
        &conversations, &Conversations::transferStatusChanged,
        [this](TransferStatus status) { statusChanges.push_back(status); });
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
    // A picture group's name was stored in the sender's language; its preview is in the chosen one.
    TransferMessage group = message("g", TransferKind::image);
    group.fileName = "2 张图片";
    group.attachments = {TransferAttachment{"a.png", 1, {}, {}}, TransferAttachment{"b.png", 1, {}, {}}};
    EXPECT_EQ(conversations.lastMessagePreview(group), "2 Images");
    group.attachments.pop_back();
    group.fileName = "a.png";
    EXPECT_EQ(conversations.lastMessagePreview(group), "a.png");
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
    EXPECT_TRUE(statusChanges.empty()); // progress is never written
}

TEST_F(ConversationsTest, ProgressOnEndedTransfersIsIgnoredExceptAResumeOfAFailedOne) {
    for (TransferStatus ended : {TransferStatus::cancelled, TransferStatus::rejected, TransferStatus::failed}) {
        conversations.clearMessages();
        add(message("m", TransferKind::file, ended));
        const int before = notifications();
        conversations.updateMessageProgress(kPeer, "m", 0, TransferStatus::paused);
        EXPECT_EQ(conversations.messageFor(kPeer, "m")->status, ended);
        EXPECT_EQ(notifications(), before);
    }
    conversations.updateMessageProgress(kPeer, "m", 10, TransferStatus::receiving);
    EXPECT_EQ(conversations.messageFor(kPeer, "m")->status, TransferStatus::receiving);
}

TEST_F(ConversationsTest, StatusUpdateAlwaysAppliesPublishesAndNotifiesOnce) {
    add(message("m", TransferKind::file, TransferStatus::cancelled));
    conversations.updateMessageStatus(kPeer, "m", TransferStatus::sent, 1'000'000);
    const auto updated = conversations.messageFor(kPeer, "m");
    EXPECT_EQ(updated->status, TransferStatus::sent);
    EXPECT_EQ(updated->transferredBytes, 1'000'000);
    EXPECT_EQ(statusChanges, std::vector<TransferStatus>{TransferStatus::sent});
    EXPECT_EQ(notifications(), 1);

    conversations.updateMessageStatus(kPeer, "nope", TransferStatus::sent);
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(statusChanges.size(), 1u);
}

TEST_F(ConversationsTest, RemovingAConversationForgetsEverythingOfItAndHandsBackItsMessages) {
    add(message("in", TransferKind::file, TransferStatus::received, TransferDirection::incoming));
    add(message("out"));
    conversations.selectContact(kPeer);
    conversations.beginViewingContact(kPeer);
    conversations.countIncomingMessage("ts-windows-other1");
    conversations.addConversationContact("ts-windows-other1");
    const int before = notifications();

    const std::vector<TransferMessage> removed = conversations.removeConversation(kPeer);

    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].id, "in");
    EXPECT_EQ(removed[1].id, "out");
    EXPECT_FALSE(conversations.selectedContactId());
    EXPECT_FALSE(conversations.isViewing(kPeer));
    EXPECT_EQ(conversations.conversationContactIds(), std::vector<std::string>{"ts-windows-other1"});
    EXPECT_FALSE(conversations.conversationCreatedAt().contains(kPeer));
    EXPECT_TRUE(conversations.messagesFor(kPeer).empty());
    EXPECT_EQ(conversations.unreadCountFor("ts-windows-other1"), 1); // other conversations stay as they are
    EXPECT_EQ(notifications(), before); // the caller notifies
}

TEST_F(ConversationsTest, ClearingTheMessagesKeepsEveryConversationListed) {
    add(message("m"));
    conversations.clearMessages();
    EXPECT_EQ(conversations.conversationContactIds(), std::vector<std::string>{kPeer});
    EXPECT_FALSE(conversations.lastMessageFor(kPeer));
    EXPECT_EQ(conversations.lastMessagePreview(conversations.lastMessageFor(kPeer)), "No messages");
    EXPECT_EQ(notifications(), 0);
}

TEST_F(ConversationsTest, RecallWindow) {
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

    future.kind = TransferKind::image;
    future.direction = TransferDirection::incoming;
    EXPECT_FALSE(conversations.canRecallMessage(future));
}

TEST_F(ConversationsTest, OnlyEndedOutgoingFilesWithAPathCanBeResent) {
    TransferMessage failed = message("m", TransferKind::image, TransferStatus::failed);
    failed.localPath = "/home/user/photo.jpg";
    EXPECT_TRUE(conversations.canResendMessage(failed));
    for (TransferStatus status : {TransferStatus::cancelled, TransferStatus::rejected}) {
        EXPECT_TRUE(conversations.canResendMessage(failed.copyWith({.status = status})));
    }
    EXPECT_FALSE(conversations.canResendMessage(failed.copyWith({.status = TransferStatus::sending})));
    TransferMessage text = failed;
    text.kind = TransferKind::text;
    EXPECT_FALSE(conversations.canResendMessage(text));
    failed.localPath = "";
    EXPECT_FALSE(conversations.canResendMessage(failed));
}

} // namespace
} // namespace vantrel
