/*
 * Checks how the phone layout's chat list shows conversations and reacts to taps, menus and drags.
 * The tests write peers and messages straight into the app state, call notifyListeners, and wait
 * for the widgets to catch up before they look at them. The shared fixture builds the shell,
 * starts on the chats tab and keeps references to the shell and the list screen. The later tests
 * fill the list past one screenful and cover its scrolling, by tab switch, finger and mouse.
 */
#include "screens/phone/phone_chat_list_screen.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtCore/qtestsupport_core.h>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/phone/phone_chat_list_row.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "widgets/app_dialog.h"
#include "widgets/kinetic_scrolling.h"

namespace vantrel {
namespace {

// The chats tab inside the phone layout at the phone's size.
struct PhoneChatListTest : PhoneStateFixture {
    // The body can already use shell: members are initialized in declaration order before a
    // constructor body runs, even though they are declared further down.
    PhoneChatListTest() { tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex)); }

    // Writes to the state without notifying, so a test can add several messages and then publish
    // them with a single notifyListeners call. The body is optional: an empty string is still a
    // present text, unlike std::nullopt.
    void addMessage(const std::string& contactId, TransferDirection direction, std::optional<std::string> body) {
        TransferMessage message;
        message.id = "m-" + std::to_string(++messageCount);
        message.contactId = contactId;
        message.kind = TransferKind::text;
        message.direction = direction;
        // The time comes from the fixture's clock, so a test that depends on which conversation is
        // newer has to advance that clock between messages.
        message.timestamp = services.clock.now();
        message.text = std::move(body);
        state->testAccess().conversations().addConversationContact(contactId, message.timestamp);
        state->testAccess().conversations().appendMessage(message);
    }

    // The rows once the list shows `count` of them.
    std::vector<PhoneChatRow*> rowsOnceShown(std::size_t count) {
        state->notifyListeners();
        // The result of the wait is dropped, because a fatal gtest assertion cannot be used in a
        // function that returns a value. On a timeout the caller gets whatever rows exist, so it
        // should assert the size before indexing.
        waitUntil([&] { return screen.rows().size() == count; });
        return screen.rows();
    }

    // Twelve conversations, more than the list shows at once.
    std::vector<PhoneChatRow*> addManyConversations() {
        for (int index = 0; index < 12; ++index) {
            const std::string id = "ts-android-" + std::to_string(index);
            addPeer(id, "Peer " + std::to_string(index), PeerLinkState::connected);
            addMessage(id, TransferDirection::incoming, "message " + std::to_string(index));
        }
        std::vector<PhoneChatRow*> rows = rowsOnceShown(12);
        QScrollBar& bar = *screen.scrollArea().verticalScrollBar();
        // The scroll range grows only once the rows are laid out. Waiting for it here means a drag
        // that follows has room to move; a timeout is not reported.
        waitUntil([&] { return bar.maximum() > 300; });
        return rows;
    }

    // The conversation opened over the tabs, or nullptr.
    PhoneChatScreen* openedChat() const { return qobject_cast<PhoneChatScreen*>(shell.navigator().topPage()); }

    // Must stay declared before screen, whose initializer reads shell.
    PhoneShell& shell = showPhoneShell();
    // The cast yields nullptr if the chats tab's root is of another class, and the result is
    // dereferenced at once, so the whole fixture relies on that root being a PhoneChatListScreen.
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
    // Carries over between the cases, so each one adds just the difference: the steps to 0, 1, 99
    // and 100 count 0, 1, 98 and 1 messages.
    int counted = 0;
    QSize ellipsis;
    // The case with 0 has to come first, since it records the ellipsis size that the others are
    // measured against. 99 and 100 sit on either side of the point where the badge stops showing
    // the exact number.
    for (const Row& row : {Row{0, ""}, Row{1, "1"}, Row{99, "99"}, Row{100, "99+"}}) {
        for (; counted < row.unread; ++counted) {
            // Unread messages are counted apart from stored ones: the "hi" added above is in the
            // conversation, yet the first case still expects a count of 0.
            state->testAccess().conversations().countIncomingMessage("ts-android-a");
        }
        state->notifyListeners();
        ASSERT_TRUE(waitUntil([&] { return button.unreadCount() == row.unread; })) << row.unread;
        EXPECT_EQ(button.showsEllipsis(), row.unread == 0);
        EXPECT_EQ(button.badgeText(), row.badge);
        if (row.unread == 0) {
            ellipsis = button.size();
            continue;
        }
        // The badge is the row's only way to its menu: a finger finds it as easily as the ellipsis.
        EXPECT_TRUE(waitUntil([&] {
            return button.width() >= ellipsis.width() && button.height() >= ellipsis.height();
        })) << row.unread << ": " << button.width() << "x" << button.height() << " under the ellipsis's "
            << ellipsis.width() << "x" << ellipsis.height();
        // badgeSize is the drawn badge and size the whole button, so the button may grow to match
        // the ellipsis while the badge stays 20 high.
        EXPECT_EQ(button.badgeSize().height(), 20) << "the badge keeps its look";
    }
    EXPECT_EQ(rows[0]->findChild<QLabel*>("contactLinkState")->text(), text(TextKey::connected));
}

TEST_F(PhoneChatListTest, TheMenuNamesTheReceivingModeItLeadsTo) {
    addPeer("ts-android-a", "A", PeerLinkState::connected);
    addMessage("ts-android-a", TransferDirection::outgoing, "");
    std::vector<PhoneChatRow*> rows = rowsOnceShown(1);
    ASSERT_EQ(rows.size(), 1u);
    // The reference is kept across the change of trust, so the final wait also shows that the same
    // action is retitled in place.
    QAction& toggle = child<QAction>(rows[0]->menu(), "toggleTrust");
    // The title is the mode a tap would switch to, not the current one: an untrusted contact is
    // offered automatic receiving, and once trusted it is offered confirmation.
    EXPECT_EQ(toggle.text(), text(TextKey::autoReceive));
    EXPECT_EQ(child<DesktopShellElidedLabel>(*rows[0], "contactPreview").fullText(), text(TextKey::mePrefix))
        << "an empty text previews as the prefix alone";
    toggle.trigger();
    EXPECT_TRUE(state->testAccess().peers().isTrusted("ts-android-a"));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return toggle.text() == text(TextKey::confirmReceive); }));
}

// A message that moves another contact to the top while a row's menu is open re-presents the row with
// that contact: the menu's choices still act on the contact it was opened on.
TEST_F(PhoneChatListTest, ARowsMenuActsOnTheContactItWasOpenedOn) {
    addPeer("ts-android-b", "B", PeerLinkState::connected);
    addMessage("ts-android-b", TransferDirection::incoming, "older");
    // Puts A's message a second after B's, so A sorts to the top and rows[0] is A's row.
    services.clock.advance(std::chrono::seconds(1));
    addPeer("ts-android-a", "A", PeerLinkState::connected);
    addMessage("ts-android-a", TransferDirection::incoming, "newer");
    std::vector<PhoneChatRow*> rows = rowsOnceShown(2);
    ASSERT_EQ(rows[0]->data().contact.id, "ts-android-a");
    // Refers to the widget, not to the contact: the same row object shows A now and B after the
    // next message.
    PhoneChatRow& row = *rows[0];
    row.menuButton().click();
    ASSERT_TRUE(waitUntil([&] { return row.menu().isVisible(); }));

    services.clock.advance(std::chrono::seconds(1));
    addMessage("ts-android-b", TransferDirection::incoming, "newest");
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return row.data().contact.id == "ts-android-b"; })) << "B moved to the top";

    QAction& toggle = child<QAction>(row.menu(), "toggleTrust");
    // Neither contact is trusted at this point, so the title would read the same for both. The two
    // trust checks after the trigger are what tell them apart.
    EXPECT_EQ(toggle.text(), text(TextKey::autoReceive));
    toggle.trigger();
    EXPECT_TRUE(state->testAccess().peers().isTrusted("ts-android-a"));
    EXPECT_FALSE(state->testAccess().peers().isTrusted("ts-android-b"));

    child<QAction>(row.menu(), "deleteConversation").trigger();
    AppDialog* confirm = nullptr;
    // The lambda stores the dialog as it finds it, so confirm is set once the wait succeeds. The
    // lookup starts at the window and searches all its descendants.
    ASSERT_TRUE(waitUntil([&] { return (confirm = scope->window()->findChild<AppDialog*>()) != nullptr; }));
    child<QPushButton>(*confirm, "dialogConfirm").click();
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().conversations().messagesFor("ts-android-a").empty(); }));
    // The two are "older" and "newest"; had the deletion followed the row's present contact, B
    // would have lost them.
    EXPECT_EQ(state->testAccess().conversations().messagesFor("ts-android-b").size(), 2u) << "B's conversation stays";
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
    // Read straight after the tap with no waitUntil in between, which is how the test holds the
    // row to opening its conversation at once.
    auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->contactId(), "ts-android-a");
    EXPECT_EQ(state->facades().conversations.connectionStateFor("ts-android-a"), PeerLinkState::connecting)
        << "no new attempt";
    EXPECT_EQ(state->testAccess().conversations().selectedContactId(), "ts-android-a");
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
    // The wait above matters here: a scroll bar clamps its value to the maximum, so 300 would not
    // be kept while the range is still short.
    bar.setValue(300);
    tap(*shell.tabBar().item(2));
    state->notifyListeners();
    waitUntil([&] { return !screen.isVisible(); });
    tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex));
    // The second tap lands on the tab that is already current, and the list must keep its position
    // then too.
    tap(*shell.tabBar().item(PhoneTabBar::kChatsIndex));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return screen.isVisible(); }));
    EXPECT_EQ(bar.value(), 300);
}

// A finger drawn up the list scrolls it and opens nothing; a finger that lifts where it went down opens
// the conversation under it.
TEST_F(PhoneChatListTest, AFingerDragScrollsTheListAndATapOpensARow) {
    const std::vector<PhoneChatRow*> rows = addManyConversations();
    ASSERT_EQ(rows.size(), 12u);
    QScrollBar& bar = *screen.scrollArea().verticalScrollBar();
    ASSERT_EQ(bar.value(), 0);

    // Negative y moves the finger up, which pushes the content up and raises the bar's value from
    // 0.
    fingerDrag(*rows[2], QPoint(0, -240), 12);
    // The bound is well under the 240 of finger travel, because the scroller decides how much of a
    // drag turns into scrolling.
    EXPECT_TRUE(waitUntil([&] { return bar.value() > 100; })) << bar.value();
    QScroller* scroller = QScroller::scroller(screen.scrollArea().viewport());
    // The list can coast on after the finger lifts. Waiting for it to rest keeps the rows still,
    // so the row picked below is where the next touch lands.
    ASSERT_TRUE(waitUntil([&] { return scroller->state() == QScroller::Inactive; }, 5000));
    EXPECT_EQ(openedChat(), nullptr) << "the drag opened a conversation";
    EXPECT_EQ(state->testAccess().conversations().selectedContactId(), std::nullopt);

    // A small wobble of the finger is still a tap.
    QWidget& viewport = *screen.scrollArea().viewport();
    PhoneChatRow* target = nullptr;
    // After the scroll the first rows may have left the view, so this takes the first row whose
    // center lies inside the viewport instead of a fixed index.
    for (PhoneChatRow* row : screen.rows()) {
        if (target == nullptr && viewport.rect().contains(row->mapTo(&viewport, row->rect().center()))) {
            target = row;
        }
    }
    ASSERT_NE(target, nullptr);
    fingerDrag(*target, QPoint(2, 1), 1);
    ASSERT_TRUE(waitUntil([&] { return openedChat() != nullptr; }));
    EXPECT_EQ(openedChat()->contactId(), target->data().contact.id);
}

// The phone layout on a desktop: the left mouse button drags the list the same way.
TEST_F(PhoneChatListTest, AMouseDragScrollsTheListAndOpensNothing) {
    // Switches the list's scroller to the left button; the finger test needs no such call.
    enableKineticScrolling(screen.scrollArea(), QScroller::LeftMouseButtonGesture);
    const std::vector<PhoneChatRow*> rows = addManyConversations();
    ASSERT_EQ(rows.size(), 12u);
    QScrollBar& bar = *screen.scrollArea().verticalScrollBar();
    QWidget& row = *rows[2];
    // The start is fixed in global coordinates because the row itself moves as the list scrolls.
    // Each event maps its global point back into the row's current position.
    const QPointF start = row.mapToGlobal(QPointF(row.rect().center()));
    // travel is the total distance from the start, not the step since the last event.
    const auto send = [&](QEvent::Type type, QPoint travel, Qt::MouseButtons buttons) {
        const QPointF global = start + QPointF(travel);
        QMouseEvent event(type, row.mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&row, &event);
        // The scroller moves the content on its own frame ticks while the button drags.
        QTest::qWait(20);
    };
    send(QEvent::MouseButtonPress, QPoint(), Qt::LeftButton);
    for (int step = 1; step <= 12; ++step) {
        // Step 1 is 20 pixels above the start and step 12 is 240, the point where the release then
        // happens.
        send(QEvent::MouseMove, QPoint(0, -20 * step), Qt::LeftButton);
    }
    // The buttons argument holds what is still pressed after the event, so a release of the left
    // button passes none.
    send(QEvent::MouseButtonRelease, QPoint(0, -240), Qt::NoButton);
    EXPECT_TRUE(waitUntil([&] { return bar.value() > 100; })) << bar.value();
    QScroller* scroller = QScroller::scroller(screen.scrollArea().viewport());
    ASSERT_TRUE(waitUntil([&] { return scroller->state() == QScroller::Inactive; }, 5000));
    EXPECT_EQ(openedChat(), nullptr) << "the drag opened a conversation";
}

} // namespace
} // namespace vantrel
