#include "screens/phone/phone_chat_list_screen.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/phone/phone_chat_list_row.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"

namespace vantrel {
namespace {

// The chats tab inside the phone layout at the phone's size.
struct PhoneChatListTest : PhoneStateFixture {
    PhoneChatListTest() { tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex)); }

    void addMessage(const std::string& contactId, TransferDirection direction, std::optional<std::string> body) {
        TransferMessage message;
        message.id = "m-" + std::to_string(++messageCount);
        message.contactId = contactId;
        message.kind = TransferKind::text;
        message.direction = direction;
        message.timestamp = services.clock.now();
        message.text = std::move(body);
        state->conversations().addConversationContact(contactId, message.timestamp);
        state->conversations().appendMessage(message);
    }

    // The rows once the list shows `count` of them.
    std::vector<PhoneChatRow*> rowsOnceShown(std::size_t count) {
        state->notifyListeners();
        waitUntil([&] { return screen.rows().size() == count; });
        return screen.rows();
    }

    PhoneShell& shell = showPhoneShell();
    PhoneChatListScreen& screen = *qobject_cast<PhoneChatListScreen*>(shell.tabRoot(PhoneTabIndex::chats));
    int messageCount = 0;
};

TEST_F(PhoneChatListTest, WithoutConversationsTheListHoldsTheStatusTheCaptionAndTheHint) {
    EXPECT_TRUE(screen.rows().empty());
    EXPECT_EQ(child<PhoneScanStatusBar>(screen, "scanStatusBar").status(), text(TextKey::scanningPaused));
    EXPECT_EQ(child<QLabel>(screen, "connectionStatusCaption").text(), text(TextKey::connectionStatus));
    EXPECT_TRUE(child<QLabel>(screen, "cannotFindAnyone").isVisible());
    EXPECT_EQ(child<QLabel>(screen, "chatListTitle").text(), "Vantrel");
}

TEST_F(PhoneChatListTest, TheMenuButtonShowsTheUnreadCountOrTheEllipsis) {
    addPeer("ts-android-a", "A", PeerLinkState::connected);
    addMessage("ts-android-a", TransferDirection::incoming, "hi");
    const std::vector<PhoneChatRow*> rows = rowsOnceShown(1);
    ASSERT_EQ(rows.size(), 1u);
    PhoneChatMenuButton& button = rows[0]->menuButton();
    struct Row {
        int unread;
        QString badge;
    };
    int counted = 0;
    for (const Row& row : {Row{0, ""}, Row{1, "1"}, Row{99, "99"}, Row{100, "99+"}}) {
        for (; counted < row.unread; ++counted) {
            state->conversations().countIncomingMessage("ts-android-a");
        }
        state->notifyListeners();
        ASSERT_TRUE(waitUntil([&] { return button.unreadCount() == row.unread; })) << row.unread;
        EXPECT_EQ(button.showsEllipsis(), row.unread == 0);
        EXPECT_EQ(button.badgeText(), row.badge);
    }
    EXPECT_EQ(rows[0]->findChild<QLabel*>("contactLinkState")->text(), text(TextKey::connected));
}

TEST_F(PhoneChatListTest, TheMenuNamesTheReceivingModeItLeadsTo) {
    addPeer("ts-android-a", "A", PeerLinkState::connected);
    addMessage("ts-android-a", TransferDirection::outgoing, "");
    std::vector<PhoneChatRow*> rows = rowsOnceShown(1);
    ASSERT_EQ(rows.size(), 1u);
    QAction& toggle = child<QAction>(rows[0]->menu(), "toggleTrust");
    EXPECT_EQ(toggle.text(), text(TextKey::autoReceive));
    EXPECT_EQ(child<DesktopShellElidedLabel>(*rows[0], "contactPreview").fullText(), text(TextKey::mePrefix))
        << "an empty text previews as the prefix alone";
    toggle.trigger();
    EXPECT_TRUE(state->peers().isTrusted("ts-android-a"));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return toggle.text() == text(TextKey::confirmReceive); }));
}

// A connecting peer's conversation opens at once, without a second attempt; an offline peer's row is
// faded.
TEST_F(PhoneChatListTest, ARowOpensItsConversationAtOnce) {
    addPeer("ts-android-a", "A", PeerLinkState::connecting);
    addMessage("ts-android-a", TransferDirection::incoming, "hello");
    std::vector<PhoneChatRow*> rows = rowsOnceShown(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->data().linkState, PeerLinkState::connecting);
    EXPECT_EQ(rows[0]->rowOpacity(), PhoneChatRow::kOfflineOpacity) << "connecting is not online yet";
    tap(*rows[0]);
    auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->contactId(), "ts-android-a");
    EXPECT_EQ(state->connectionStateFor("ts-android-a"), PeerLinkState::connecting) << "no new attempt";
    EXPECT_EQ(state->conversations().selectedContactId(), "ts-android-a");
}

TEST_F(PhoneChatListTest, SwitchingTabsKeepsTheScrollPosition) {
    for (int index = 0; index < 12; ++index) {
        const std::string id = "ts-android-" + std::to_string(index);
        addPeer(id, "Peer " + std::to_string(index), PeerLinkState::connected);
        addMessage(id, TransferDirection::incoming, "message " + std::to_string(index));
    }
    ASSERT_EQ(rowsOnceShown(12).size(), 12u);
    QScrollBar& bar = *screen.scrollArea().verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 300; }));
    bar.setValue(300);
    tap(*shell.tabBar().item(2));
    state->notifyListeners();
    waitUntil([&] { return !screen.isVisible(); });
    tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex));
    tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return screen.isVisible(); }));
    EXPECT_EQ(bar.value(), 300);
}

} // namespace
} // namespace vantrel
