/*
 * Exercises the phone conversation page from its pure helpers (byte sizes, menu placement, send
 * kind) up to a drive download that ends as queued messages. The screen tests share one path: the
 * fixture shows the phone shell, a test fills the state through testAccess(), open() pushes the
 * page, and taps or state changes drive it. Much of the result appears only after the event loop
 * has run, so those checks wait with waitUntil before they assert. Messages are put in the state
 * before open(), or appended or replaced afterwards and followed by notifyListeners(), so that an
 * open page learns of them.
 */
#include "screens/phone/phone_chat_screen.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <fstream>
#include <map>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "app/media_library_operations.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/webdav_server.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/phone/phone_attachment_panel.h"
#include "screens/phone/phone_composer.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_media_player_page.h"
#include "screens/phone/phone_message_bubble.h"
#include "screens/phone/phone_message_list.h"
#include "screens/phone/phone_message_menu.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_spinner.h"
#include "screens/phone/phone_test_fixture.h"
#include "support/scoped_environment.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

// The one contact id the screen tests use. The fixture's constructor makes it a conversation
// contact; a test that needs a name or a link state adds the peer under the same id.
constexpr char kPeer[] = "ts-android-peer01";

// Sizes divide by 1024 and keep one decimal from KB on. The rows sit on both sides of each change
// of unit: 1048575 bytes is still KB and rounds up to "1024.0 KB", one byte more becomes "1.0 MB",
// and 5 GiB stays in megabytes as 5120.0.
TEST(PhoneBubbleTextsTest, SizesHaveNoUnitAboveMegabytes) {
    const std::pair<std::int64_t, QString> rows[] = {
        {0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5LL * 1024 * 1024 * 1024, "5120.0 MB"}};
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(phoneFormatBytes(bytes), text) << bytes;
    }
    TransferMessage file;
    file.kind = TransferKind::file;
    file.fileName = "report.pdf";
    // 3,500,000 / 1,048,576 is about 3.34, hence "3.3 MB" in the label below; dividing by a
    // million would give 3.5 and fail.
    file.bytes = 3'500'000;
    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    EXPECT_EQ(phoneKindLabel(texts, file), QString::fromStdString(texts.kindLabel(TransferKind::file)) + " · 3.3 MB");
}

// The expected bars follow from a few numbers: a width of 78 per item plus 8, a height of 64, and
// a gap of 12 to the finger, so the top is the press's y minus 76. Three items give 3 * 78 + 8 =
// 242, and half of that, 121, is the shift that centres the bar on the press.
TEST(PhoneMessageMenuTest, TheBarStaysAboveTheFingerAndInsideTheWindow) {
    const QSize window(390, 844);
    struct Row {
        QPoint press;
        int topInset;
        int bottomInset;
        int items;
        QRect bar;
    };
    // The fifth row presses at y 77, where the bar would start at 77 - 76 = 1, under the top inset
    // of 47, so it flips to 77 + 12 = 89. The sixth would start at 830 - 76 = 754, which is past
    // the lowest place allowed, 844 - 34 - 64 - 8 = 738, so it is moved up to that.
    const Row rows[] = {
        {{200, 400}, 0, 0, 3, {200 - 121, 400 - 76, 242, 64}}, // centred 12 above the finger
        {{200, 400}, 0, 0, 1, {200 - 43, 324, 86, 64}},          // delete alone: 86 wide
        {{0, 400}, 0, 0, 2, {12, 324, 164, 64}},                 // the left margin
        {{390, 400}, 0, 0, 2, {390 - 164 - 12, 324, 164, 64}},   // the right margin
        {{200, 47 + 30}, 47, 0, 1, {157, 77 + 12, 86, 64}},       // 30 below the top inset: below the finger
        {{200, 830}, 0, 34, 1, {157, 844 - 34 - 64 - 8, 86, 64}}, // inside the bottom inset
    };
    for (const Row& row : rows) {
        EXPECT_EQ(phoneMessageMenuRect(row.press, window, row.topInset, row.bottomInset, row.items), row.bar)
            << row.press.x() << "," << row.press.y();
    }
    // Narrower than the bar and both margins: the left margin holds.
    EXPECT_EQ(phoneMessageMenuRect({50, 400}, QSize(200, 844), 0, 0, 3).left(), 12);
}

// The bar fades in over 200 ms while it grows from 0 to full size about its bottom centre, overshooting
// a little (ease-out-back); then it is drawn plainly.
TEST(PhoneMessageMenuTest, TheBarFadesAndScalesIn) {
    // Both ends must be exact: a start above 0 would make the bar pop in, and an end other than 1
    // would make it jump when the effect is dropped.
    EXPECT_EQ(PhoneMessageMenu::revealScale(0), 0);
    EXPECT_EQ(PhoneMessageMenu::revealScale(1), 1);
    qreal largest = 0;
    // Samples the curve at 21 points, 0 to 1 in steps of 0.05. The peak lies inside the range, so
    // checking the end points alone could not tell an overshoot from a plain ease-out.
    for (int step = 0; step <= 20; ++step) {
        largest = std::max(largest, PhoneMessageMenu::revealScale(step / 20.0));
    }
    EXPECT_GT(largest, 1.0) << "it overshoots";
    EXPECT_LT(largest, 1.15);

    // A bare window is enough here: the menu needs a parent to cover and a press in global
    // coordinates, which is why the point is mapped before it is passed.
    QWidget window;
    window.resize(kPhoneWindow);
    window.show();
    auto* menu = new PhoneMessageMenu(&window, window.mapToGlobal(QPoint(200, 400)), true, false,
                                      AppLocalizations::forLanguageCode("en"));
    EXPECT_EQ(menu->reveal().duration(), PhoneMessageMenu::kRevealMs);
    EXPECT_EQ(PhoneMessageMenu::kRevealMs, 200);
    EXPECT_EQ(menu->reveal().state(), QAbstractAnimation::Running);
    // The effect is present only while the animation runs. The check after the wait makes sure it
    // is taken off again, so that the resting bar is painted directly.
    EXPECT_NE(menu->bar().graphicsEffect(), nullptr) << "drawn faded and scaled meanwhile";
    ASSERT_TRUE(waitUntil([&] { return menu->reveal().state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(menu->bar().graphicsEffect(), nullptr);
    EXPECT_TRUE(menu->bar().isVisible());
    // Deleted while its parent window is still alive; Qt then takes it off the parent's child
    // list, so the window's destructor does not delete it a second time.
    delete menu;
}

// A conversation pushed over the phone layout at the phone's size.
struct PhoneChatScreenTest : PhoneStateFixture {
    PhoneChatScreenTest() { state->testAccess().conversations().addConversationContact(kPeer); }

    // Builds a message without storing it, so a test can change fields before appending it. The
    // time comes from the fixture's clock, not the system's, which lets a test age a message by
    // moving that clock. Text messages get a body; other kinds get a name made from the id and
    // 2048 bytes, and no local path.
    TransferMessage message(std::string id, TransferKind kind, TransferDirection direction, TransferStatus status) {
        TransferMessage made;
        made.id = std::move(id);
        made.contactId = kPeer;
        made.kind = kind;
        made.direction = direction;
        made.status = status;
        made.timestamp = services.clock.now();
        if (kind == TransferKind::text) {
            made.text = "hello";
        } else {
            made.fileName = made.id + ".bin";
            made.bytes = 2048;
        }
        return made;
    }

    // Texts "message 0".. of ids "t0".., oldest first.
    void appendTexts(int count) {
        for (int index = 0; index < count; ++index) {
            TransferMessage made = message("t" + std::to_string(index), TransferKind::text,
                                           TransferDirection::incoming, TransferStatus::received);
            made.text = "message " + std::to_string(index);
            state->testAccess().conversations().appendMessage(made);
        }
    }

    // Pushes the page and reads it back from the navigator, so a push that did not reach the top
    // is noticed. It throws because GoogleTest's ASSERT macros need a function that returns void;
    // the exception ends the test before a null page could be used.
    PhoneChatScreen& open() {
        shell.navigator().push(new PhoneChatScreen(kPeer));
        auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
        if (chat == nullptr) {
            throw std::runtime_error("no conversation was pushed");
        }
        return *chat;
    }

    // Both lookups search the window's children on each call and return null when there is nothing
    // to find, so a wait can poll them for a dialog or menu that appears or goes away. The pointer
    // should not be kept across a wait.
    AppDialog* dialog() const { return shell.window()->findChild<AppDialog*>(); }
    PhoneMessageMenu* menu() const { return shell.window()->findChild<PhoneMessageMenu*>("messageActionMenu"); }

    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneChatScreenTest, OpeningSelectsAndViewsTheConversationAndClosingEndsTheViewing) {
    addPeer(kPeer, "Pixel", PeerLinkState::disconnected);
    state->testAccess().conversations().appendMessage(message("m1", TransferKind::text, TransferDirection::incoming,
                                                 TransferStatus::received));
    // Gives the conversation an unread message first; without it the count of 0 checked after
    // opening would hold even if opening cleared nothing.
    state->testAccess().conversations().countIncomingMessage(kPeer);
    PhoneChatScreen& chat = open();
    EXPECT_EQ(state->testAccess().conversations().selectedContactId(), kPeer);
    EXPECT_TRUE(state->testAccess().conversations().isViewing(kPeer));
    EXPECT_EQ(state->testAccess().conversations().unreadCountFor(kPeer), 0);
    EXPECT_EQ(chat.header().title(), "Pixel");
    // The offline state shows in two places that have to agree: the header's subtitle, and the
    // composer with its field and send button disabled and its hint visible.
    EXPECT_EQ(chat.header().subtitle(), text(TextKey::offlineCannotSend));

    // Offline: no typing, no clipboard; the pickers still work (the files wait for the peer).
    PhoneComposer& composer = chat.composer();
    EXPECT_FALSE(composer.textField().isEnabled());
    EXPECT_FALSE(composer.sendButton().isEnabled());
    EXPECT_TRUE(composer.offlineHint().isVisible());
    tap(composer.panelToggle());
    EXPECT_TRUE(chat.isPanelOpen());
    EXPECT_TRUE(composer.panel().isVisible());
    // The panel fades in over 180 ms, then is drawn plainly.
    ASSERT_NE(composer.panelFade(), nullptr);
    EXPECT_EQ(composer.panelFade()->duration(), 180);
    EXPECT_NE(composer.panel().graphicsEffect(), nullptr);
    // The composer gives up its fade object when it ends, so null is the sign that the fade is
    // over. Only then is it meaningful to check that the effect is gone.
    ASSERT_TRUE(waitUntil([&] { return composer.panelFade() == nullptr; }));
    EXPECT_EQ(composer.panel().graphicsEffect(), nullptr);
    EXPECT_TRUE(composer.panel().isVisible());
    EXPECT_FALSE(composer.panel().action(TransferKind::clipboard)->isEnabled());
    EXPECT_TRUE(composer.panel().action(TransferKind::image)->isEnabled());
    EXPECT_TRUE(composer.panel().action(TransferKind::folderZip)->isEnabled());

    // Closed, it fades out before it gives up its room.
    tap(composer.panelToggle());
    EXPECT_FALSE(chat.isPanelOpen());
    ASSERT_NE(composer.panelFade(), nullptr);
    // The panel counts as closed at once, but stays visible while it fades. The wait below
    // therefore looks for the hidden widget, not for isPanelOpen(), which is already false here.
    EXPECT_TRUE(composer.panel().isVisible());
    ASSERT_TRUE(waitUntil([&] { return composer.panel().isHidden(); }));
    EXPECT_EQ(composer.panel().graphicsEffect(), nullptr);

    tap(child<QWidget>(chat.header(), "backButton"));
    // The page leaves the navigator's top at once, while the end of the viewing arrives later
    // through the event loop. That is why the first check is immediate and the second one waits.
    EXPECT_EQ(shell.navigator().topPage(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !state->testAccess().conversations().isViewing(kPeer); }));
}

// Covers the two ways a send can come to nothing. The field is enabled in both, because the link
// state says connected, so the refusal has to come from the send itself and be reported by a
// notice.
TEST_F(PhoneChatScreenTest, ABlankTextIsNotSentAndAnUnreachablePeerKeepsTheText) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    PhoneChatScreen& chat = open();
    DesktopComposerTextField& field = chat.composer().textField();
    ASSERT_TRUE(field.isEnabled());
    // Spaces alone count as no content: the send stops at the notice before any peer is involved.
    field.setPlainText("   ");
    tap(chat.composer().sendButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::noContentSelected); }));

    // The link says connected but no socket stands behind it: the send fails.
    field.setPlainText("hello there");
    tap(chat.composer().sendButton());
    // The longer limit leaves time for the attempt to fail. The field is read only after the
    // notice, since a text cleared at the start of the send and never put back would be lost to
    // the user.
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::peerOfflineCannotSendMessage); }, 8000));
    EXPECT_EQ(field.toPlainText(), "hello there");
}

// The bubbles follow the same rules as the desktop conversation's.
TEST_F(PhoneChatScreenTest, BubblesOfferWhatTheirMessageAllows) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    // Two opposite cases side by side: an incoming file that still waits for an answer, and an
    // outgoing one that is partly transferred. The first must offer receive and reject, the second
    // must not offer receive.
    TransferMessage pending = message("pending", TransferKind::file, TransferDirection::incoming, TransferStatus::pending);
    TransferMessage sending = message("sending", TransferKind::file, TransferDirection::outgoing, TransferStatus::sending);
    sending.bytes = 3'500'000;
    sending.transferredBytes = 1'000'000;
    sending.localPath = "/nowhere/sending.bin";
    for (const TransferMessage& made : {pending, sending}) {
        state->testAccess().conversations().appendMessage(made);
    }
    PhoneChatScreen& chat = open();
    PhoneMessageBubble* incoming = chat.messageList().bubbleFor("pending");
    PhoneMessageBubble* outgoing = chat.messageList().bubbleFor("sending");
    ASSERT_NE(incoming, nullptr);
    ASSERT_NE(outgoing, nullptr);
    // Positions are compared further down, and they mean nothing until the layout has run. An
    // outgoing bubble sits on the right, so an x above 0 shows that it has been placed.
    ASSERT_TRUE(waitUntil([&] { return outgoing->isVisible() && outgoing->x() > 0; }));
    EXPECT_TRUE(child<QPushButton>(*incoming, "receiveButton").isVisible());
    EXPECT_TRUE(child<QPushButton>(*incoming, "rejectButton").isVisible());
    EXPECT_FALSE(child<QWidget>(*incoming, "favoriteButton").isVisible()) << "nothing to open yet";
    EXPECT_TRUE(child<QLabel>(*incoming, "savedLocation").isVisible());
    // A waiting file's label is its own sentence ("Will save to ... after receiving"), alone.
    // Shown with break opportunities inside long runs (zero-width spaces), read without them.
    EXPECT_EQ(child<QLabel>(*incoming, "savedLocation").text().remove(QChar(0x200B)),
              QString::fromStdString(state->facades().conversations.savedLocationLabelFor(pending)));
    EXPECT_FALSE(child<QPushButton>(*outgoing, "receiveButton").isVisible());
    // The size in the subtitle is the whole file's, 3,500,000 bytes as 3.3 MB, and not the
    // 1,000,000 already transferred.
    EXPECT_EQ(child<QLabel>(*outgoing, "messageSubtitle").text(),
              QString::fromStdString(AppLocalizations::forLanguageCode("en").kindLabel(TransferKind::file)) +
                  " · 3.3 MB · " + text(TextKey::sending));
    EXPECT_GT(outgoing->x(), incoming->x()) << "outgoing on the right";
    EXPECT_LE(outgoing->width(), PhoneMessageBubble::kMaxWidth);
}

// The phone's transfer panel has the desktop's controls but the ZIP export: a folder whose send failed,
// which the desktop panel offers to export, shows its panel without it.
TEST_F(PhoneChatScreenTest, TheTransferPanelOffersNoZipExport) {
    TransferMessage folder =
        message("folder", TransferKind::folderZip, TransferDirection::outgoing, TransferStatus::failed);
    // Half sent, 5 of 10 MB, and then failed.
    folder.bytes = 10 * 1024 * 1024;
    folder.transferredBytes = 5 * 1024 * 1024;
    folder.localPath = "/nowhere/folder.zip";
    state->testAccess().conversations().appendMessage(folder);
    PhoneChatScreen& chat = open();
    PhoneMessageBubble* bubble = chat.messageList().bubbleFor("folder");
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bubble->isVisible(); }));
    const QWidget& panel = child<QWidget>(*bubble, "desktopTransferProgressPanel");
    // An invisible parent makes its children report invisible as well, so the panel itself must be
    // visible before the check on the export button says anything. That button may be missing or
    // hidden; both count as not offered.
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(child<QWidget>(panel, "delete").isVisible()) << "the panel's own controls are there";
    const auto* exportButton = panel.findChild<QWidget*>("exportAsZip");
    EXPECT_TRUE(exportButton == nullptr || !exportButton->isVisible());
}

// A failed file says why on the phone as well, in its bubble's subtitle.
TEST_F(PhoneChatScreenTest, AFailedFileNamesItsCause) {
    TransferMessage failed = message("failed", TransferKind::file, TransferDirection::incoming, TransferStatus::failed);
    failed.failureReason = TransferFailureReason::receiveFolderNotWritable;
    state->testAccess().conversations().appendMessage(failed);
    PhoneChatScreen& chat = open();
    PhoneMessageBubble* bubble = chat.messageList().bubbleFor("failed");
    ASSERT_NE(bubble, nullptr);
    // Compares only the end of the subtitle, the status followed by its cause, because the text in
    // front of them does not matter to this test.
    EXPECT_TRUE(child<QLabel>(*bubble, "messageSubtitle")
                    .text()
                    .endsWith(text(TextKey::failed) + " · " + text(TextKey::transferFailureReceiveFolderNotWritable)));
}

TEST_F(PhoneChatScreenTest, ALongPressOffersTheMessageActionsAboveTheFinger) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    TransferMessage blank = message("blank", TransferKind::text, TransferDirection::incoming, TransferStatus::received);
    blank.text = "   ";
    TransferMessage sent = message("sent", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent);
    // Sent 119 seconds before the fixture's present, so two more seconds on the clock make it 121.
    // The test expects recall to be offered at the first age and refused at the second, which puts
    // the limit between them.
    sent.timestamp = services.clock.now().addMilliseconds(-119'000);
    sent.localPath = "/nowhere/sent.bin";
    for (const TransferMessage& made : {blank, sent}) {
        state->testAccess().conversations().appendMessage(made);
    }
    PhoneChatScreen& chat = open();

    // A text of spaces: delete alone, 86 wide, 12 px above the finger.
    PhoneMessageBubble* spaces = chat.messageList().bubbleFor("blank");
    ASSERT_NE(spaces, nullptr);
    const QPoint press = spaces->mapToGlobal(spaces->rect().center());
    // Emits the bubble's signal directly instead of holding a finger down, so the test covers what
    // follows the press without depending on its timing. The point is global, as a real press
    // would report it.
    Q_EMIT spaces->actionsRequested(spaces->message(), press);
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr && menu()->isVisible(); }));
    EXPECT_EQ(menu()->bar().width(), 86);
    EXPECT_EQ(menu()->bar().findChild<QWidget*>("copy"), nullptr);
    // QRect::bottom() is top + height - 1, so 1 is added to get the true lower edge, and 12 for
    // the gap. The global press is mapped into the window because the bar's geometry is relative
    // to it.
    EXPECT_EQ(menu()->bar().geometry().bottom() + 1 + 12, shell.window()->mapFromGlobal(press).y());
    // The point (5, 5) lies left of the 12 px margin the bar keeps, so the tap lands on the menu
    // around the bar.
    tap(*menu(), QPoint(5, 5)); // beside the bar: closed without a choice
    ASSERT_TRUE(waitUntil([&] { return menu() == nullptr; }));

    // A file sent 119 s ago: recall and delete. The recall window passes while the menu is open.
    PhoneMessageBubble* file = chat.messageList().bubbleFor("sent");
    ASSERT_NE(file, nullptr);
    Q_EMIT file->actionsRequested(file->message(), file->mapToGlobal(file->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr && menu()->isVisible(); }));
    EXPECT_EQ(menu()->bar().width(), 2 * 78 + 8);
    QWidget* recall = menu()->bar().findChild<QWidget*>("recall");
    ASSERT_NE(recall, nullptr);
    // Moves the clock with the menu already open. The age must be checked again when recall is
    // tapped; relying on the check that put the button there would still open the dialog.
    services.clock.advance(std::chrono::seconds(2));
    tap(*recall);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::recallExpired); }));
    EXPECT_EQ(dialog(), nullptr) << "no recall dialog once the window passed";

    // Delete asks first; an active transfer is worded as such.
    Q_EMIT file->actionsRequested(file->message(), file->mapToGlobal(file->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr && menu()->isVisible(); }));
    tap(*menu()->bar().findChild<QWidget*>("delete"));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The file is already sent, so the plain question is expected here. Nothing is removed until
    // the dialog's confirm button is clicked, and the message is then looked up in the state, not
    // in the list.
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::deleteMessageConfirm));
    dialog()->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return !state->testAccess().conversations().messageFor(kPeer, "sent"); }));
}

// The newest page of bubbles is built and shown at once; a new message then scrolls down animated.
TEST_F(PhoneChatScreenTest, ALongConversationOpensAtItsNewestMessage) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    // The messages are t0 to t50. With t50 built and t30 not, the list shows a page counted from
    // the newest end.
    appendTexts(51);
    PhoneChatScreen& chat = open();
    PhoneMessageList& list = chat.messageList();
    EXPECT_EQ(list.bubbleCount(), PhoneMessageList::kPage) << "only the newest page is built";
    EXPECT_EQ(list.bubbleFor("t30"), nullptr);
    ASSERT_NE(list.bubbleFor("t50"), nullptr);
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 0 && bar.value() == bar.maximum(); }));
    EXPECT_FALSE(list.isAnimating()) << "the first build jumps";
    EXPECT_EQ(list.bubbleCount(), PhoneMessageList::kPage) << "a phone-sized window needs no second page";

    // The list is expected to own its scroll animation from the start, before a first animated
    // scroll, so it can be watched in advance.
    auto* animation = list.findChild<QPropertyAnimation*>();
    ASSERT_NE(animation, nullptr);
    bool animated = false;
    const QObject watching;
    using State = QAbstractAnimation::State;
    // Records that the animation ran at some moment, since it could start and finish between two
    // polls of isAnimating(). The lambda holds a reference to animated; watching is declared after
    // it and so is destroyed first, which ends the connection while the flag still exists.
    QObject::connect(animation, &QAbstractAnimation::stateChanged, &watching, [&animated](State now) {
        animated = animated || now == State::Running;
    });
    TransferMessage newer = message("t51", TransferKind::text, TransferDirection::incoming, TransferStatus::received);
    state->testAccess().conversations().appendMessage(newer);
    // The page is already open, so appending to the state is followed by telling the listeners,
    // which makes the list look at the messages again.
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return animated; })) << "a new message scrolls down animated";
    ASSERT_TRUE(waitUntil([&] { return !list.isAnimating() && bar.value() == bar.maximum(); }));

    // Reaching the top builds the next older page above, the view staying on the messages it showed;
    // reaching the top again builds the next one.
    for (const auto& [oldestShown, older] : {std::pair{"t32", "t12"}, std::pair{"t12", "t0"}}) {
        PhoneMessageBubble* bubble = list.bubbleFor(oldestShown);
        ASSERT_NE(bubble, nullptr) << oldestShown;
        ASSERT_EQ(list.bubbleFor(older), nullptr) << older;
        // Measures against the viewport, meaning where the reader sees the bubble. Its position
        // inside the list's content has to change when older bubbles are put above it.
        const auto shownAt = [&] { return bubble->mapTo(list.viewport(), QPoint()).y(); };
        bar.setValue(0);
        const int top = shownAt();
        // No wait here: the older bubbles must exist as soon as the bar has reached 0. The
        // correction of the scroll position may take further turns of the loop, so the next check
        // waits for it; the bar ends above 0 because there is now content above the view.
        EXPECT_NE(list.bubbleFor(older), nullptr) << older;
        EXPECT_TRUE(waitUntil([&] { return bar.value() > 0 && shownAt() == top; }))
            << "the view stays on " << oldestShown << " (at " << shownAt() << ", was " << top << ")";
    }
}

// A file's bubble grows once the file is on its way (its progress and buttons appear): a reader at the
// newest message keeps seeing the whole bubble, so its pause button is not left below the view; a
// reader who scrolled up stays where they are.
TEST_F(PhoneChatScreenTest, ABubbleThatGrowsAtTheBottomStaysWholeInView) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    // Fifteen texts make the list taller than the window, so there is something to scroll, and the
    // file appended after them is the newest bubble at the bottom.
    appendTexts(15);
    state->testAccess().conversations().appendMessage(
        message("f1", TransferKind::file, TransferDirection::outgoing, TransferStatus::queued));
    PhoneChatScreen& chat = open();
    PhoneMessageList& list = chat.messageList();
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 0 && bar.value() == bar.maximum() && !list.isAnimating(); }));
    PhoneMessageBubble* bubble = list.bubbleFor("f1");
    ASSERT_NE(bubble, nullptr);
    const int before = bubble->height();
    // The bubble's lower edge in the viewport's coordinates, computed anew on each call because
    // both the height and the scroll position change during the test.
    const auto bubbleBottom = [&] { return bubble->mapTo(list.viewport(), QPoint(0, bubble->height())).y(); };

    state->testAccess().conversations().updateMessageStatus(kPeer, "f1", TransferStatus::sending, 1024);
    ASSERT_TRUE(waitUntil([&] { return bubble->height() > before; })) << "the sending bubble shows its progress";
    // Needs both conditions: the bar at its maximum, and the lower edge within the viewport. The
    // bar alone could already be at the end of an old range while the grown bubble still reaches
    // past the view.
    EXPECT_TRUE(waitUntil([&] { return bar.value() == bar.maximum() && bubbleBottom() <= list.viewport()->height(); }))
        << "bubble ends at " << bubbleBottom() << " of " << list.viewport()->height();

    bar.setValue(0);
    const int maximum = bar.maximum();
    // The text t14 stands just above the file, far below a reader at the top. Making it 120 words
    // long grows the content under the view, so the range must increase while the bar stays at 0.
    TransferMessage longer = *state->testAccess().conversations().messageFor(kPeer, "t14");
    std::string text;
    for (int word = 0; word < 120; ++word) {
        text += " word";
    }
    longer.text = text;
    ASSERT_TRUE(state->testAccess().conversations().replaceMessage(kPeer, "t14", longer));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > maximum; })) << "the longer text grows the list";
    EXPECT_EQ(bar.value(), 0) << "a reader who scrolled up is not moved";
}

// A reader who scrolls up as soon as the chat shows is left there: the opening's second step to the
// newest message (for a layout that takes another turn of the loop) does not pull them back.
TEST_F(PhoneChatScreenTest, AReaderWhoScrollsUpAtOnceIsNotPulledBack) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    appendTexts(15);
    PhoneMessageList& list = open().messageList();
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 0 && bar.value() == bar.maximum(); }));
    // Scrolls halfway as soon as the bottom is reached, to get in before the delayed second step.
    // The position is read back from the bar, so the later comparison uses the value it really
    // took.
    bar.setValue(bar.maximum() / 2);
    const int kept = bar.value();
    // Events run until the second step has long been due.
    QElapsedTimer since;
    since.start();
    // Waits for three times the step's delay. The loop keeps running meanwhile, so a scroll that
    // was going to pull the reader back would have happened by then.
    ASSERT_TRUE(waitUntil([&] { return since.elapsed() >= 3 * PhoneMessageList::kSecondScrollStep.count(); }));
    EXPECT_EQ(bar.value(), kept);
}

// A window where a page of bubbles does not fill the list (a tablet, a tall screen) never scrolls, so
// it gets older pages until it can scroll, or, for a shorter history, until every message is shown.
TEST_F(PhoneChatScreenTest, ATallWindowLoadsOlderPagesUntilTheListCanScroll) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    appendTexts(200);
    // The window is made tall before the page is opened, so the first page of bubbles is laid out
    // in a view it cannot fill.
    scope->resize(kPhoneWindow.width(), 2400);
    PhoneMessageList& list = open().messageList();
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 0 && bar.value() == bar.maximum(); }))
        << list.bubbleCount() << " bubbles";
    EXPECT_GT(list.bubbleCount(), PhoneMessageList::kPage);
    // The two bounds belong together: more than one page shows that older ones were loaded without
    // a scroll, and fewer than 200 shows that the loading stopped once the bar had a range.
    EXPECT_LT(list.bubbleCount(), 200) << "no more pages than it takes to scroll";
    EXPECT_NE(list.bubbleFor("t199"), nullptr);
    shell.navigator().pop();

    // The first page is popped before its messages are cleared, so the second half starts with a
    // new list. With 30 short texts the history runs out before the view is full, and the loading
    // must end there with a range of 0.
    state->testAccess().conversations().clearMessages();
    appendTexts(30);
    PhoneMessageList& shortList = open().messageList();
    EXPECT_TRUE(waitUntil([&] { return shortList.bubbleCount() == 30; })) << shortList.bubbleCount() << " bubbles";
    EXPECT_EQ(shortList.verticalScrollBar()->maximum(), 0);
}

TEST_F(PhoneChatScreenTest, AnEmptyClipboardIsNotSent) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    PhoneChatScreen& chat = open();
    tap(chat.composer().panelToggle());
    // The clipboard holds three spaces, not nothing: blank text is treated like an empty
    // clipboard. The conversation must stay empty too, so the notice may not come with a sent
    // message.
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    tap(*chat.composer().panel().action(TransferKind::clipboard));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::clipboardEmpty); }));
    EXPECT_TRUE(state->testAccess().conversations().messagesFor(kPeer).empty());
}

// As on the desktop: the file row adds to a playlist and opens the file menu, and a new favourite's
// notice offers to undo it.
TEST_F(PhoneChatScreenTest, AFileBubbleAddsToPlaylistsOpensTheFileMenuAndUndoesAFavourite) {
    // The file really exists on disk, in a folder that is removed when the test ends. The
    // temporary stream closes at the end of its statement, so the bytes are written before the
    // message points at the path.
    QTemporaryDir folder;
    const std::string path = folder.filePath("f1.bin").toStdString();
    std::ofstream(path) << "received bytes";
    TransferMessage file = message("f1", TransferKind::file, TransferDirection::incoming, TransferStatus::received);
    file.localPath = path;
    state->testAccess().conversations().appendMessage(file);
    PhoneChatScreen& chat = open();
    PhoneMessageBubble* bubble = chat.messageList().bubbleFor("f1");
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bubble->isVisible(); }));
    auto& playlist = child<QPushButton>(*bubble, "addToPlaylist");
    auto& more = child<QPushButton>(*bubble, "more");
    EXPECT_TRUE(playlist.isVisible());
    EXPECT_TRUE(more.isVisible());
    EXPECT_EQ(playlist.text(), text(TextKey::addToPlaylist));
    EXPECT_EQ(more.text(), text(TextKey::more));

    // The button changes the library and raises the notice. The undo is taken from that notice,
    // and the wait after it looks at the library itself, as a notice that merely closed would
    // prove nothing.
    child<QAbstractButton>(*bubble, "favoriteButton").click();
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::addedToFavorites); }));
    EXPECT_TRUE(state->testAccess().mediaLibraryOperations().isFavoriteFile("f1"));
    auto* undo = scope->window()->findChild<QPushButton*>("noticeAction");
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return !state->testAccess().mediaLibraryOperations().isFavoriteFile("f1"); }));

    more.click();
    QWidget* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = scope->window()->findChild<QWidget*>("fileActionMenu");
        return menu != nullptr && menu->isVisible();
    }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes straight to the menu, so it does not depend on which widget has the focus. The
    // menu is dismissed before the playlist button is clicked, so the picker opens without it.
    QCoreApplication::sendEvent(menu, &escape);

    playlist.click();
    EXPECT_TRUE(waitUntil([&] {
        const QWidget* picker = scope->window()->findChild<QWidget*>("playlistPicker");
        return picker != nullptr && picker->isVisible();
    }));
}

// The phone's open flow goes by the message's effective kind: a plain file named like audio plays in
// the app's player instead of going to the system's application.
TEST_F(PhoneChatScreenTest, AFileMessageNamedLikeAudioOpensInTheAppsPlayer) {
    // Sets the layout variable for the length of this test; the scoped object is destroyed at its
    // end.
    const ScopedEnvironment phone("VANTREL_LAYOUT", "phone");
    QTemporaryDir folder;
    const std::string path = folder.filePath("song.mp3").toStdString();
    // The content is not audio, so the name alone can lead to the player. The message's own kind
    // stays file, while the opened file must be reported as audio.
    std::ofstream(path) << "not really a song";
    TransferMessage file = message("s1", TransferKind::file, TransferDirection::incoming, TransferStatus::received);
    file.fileName = "song.mp3";
    file.localPath = path;
    state->testAccess().conversations().appendMessage(file);
    PhoneChatScreen& chat = open();
    PhoneMessageBubble* bubble = chat.messageList().bubbleFor("s1");
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bubble->isVisible(); }));

    child<QPushButton>(*bubble, "open").click();
    PhoneMediaPlayerPage* player = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        player = qobject_cast<PhoneMediaPlayerPage*>(shell.navigator().topPage());
        return player != nullptr;
    }));
    EXPECT_EQ(player->screen().file().displayName, "song.mp3");
    EXPECT_EQ(player->screen().file().kind, MediaFileKind::audio);
}

TEST_F(PhoneChatScreenTest, WhilePickedFilesArePreparedTheBannerTurnsASpinner) {
    addPeer(kPeer, "Pixel", PeerLinkState::connected);
    // Keeps the reply to the file picker's call. As long as the test does not answer, the page
    // stays in its preparing state, so the banner and spinner can be checked without racing a real
    // picker.
    std::unique_ptr<engine::MethodResultSink> pick;
    engine::MethodChannel(host, "tessary/file_selection")
        .setMethodCallHandler([&pick](const engine::MethodCall&, std::unique_ptr<engine::MethodResultSink> result) {
            pick = std::move(result);
        });
    PhoneChatScreen& chat = open();
    tap(chat.composer().panelToggle());
    tap(*chat.composer().panel().action(TransferKind::file));
    ASSERT_TRUE(waitUntil([&] { return pick != nullptr && chat.preparingBanner().isVisible(); }));
    auto& spinner = child<PhoneSpinner>(chat.preparingBanner(), "preparingSpinner");
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_TRUE(spinner.isTurning());
    EXPECT_EQ(child<QLabel>(chat.preparingBanner(), "preparingText").text(), text(TextKey::filePreparing));

    // Answers with an empty list, as when nothing was chosen. The banner must go away then too,
    // although no message follows.
    pick->success(engine::EncodableValue(engine::EncodableList{}));
    EXPECT_TRUE(waitUntil([&] { return !chat.preparingBanner().isVisible(); }));
}

// How files chosen from a drive are sent: all pictures (two or more) as one group, anything else as
// files, whose kinds the transfer takes from their names.
TEST(PhoneAttachmentPanelTest, FilesFromADriveGoAsOneImageGroupOnlyWhenAllOfSeveralArePictures) {
    // Makes files from names alone; the paths need not exist, because the choice is made from the
    // names.
    const auto named = [](std::initializer_list<const char*> names) {
        std::vector<SelectedTransferFile> files;
        for (const char* name : names) {
            files.push_back(SelectedTransferFile{.path = std::string("/tmp/") + name, .name = name, .bytes = 1});
        }
        return files;
    };
    // A single picture is sent as a file, since a group needs at least two. The upper-case
    // "beach.JPG" shows that the extension's case is ignored, and one text or video among the
    // pictures turns the whole choice into files.
    const std::vector<std::pair<std::vector<SelectedTransferFile>, TransferKind>> cases = {
        {named({"sunset.png"}), TransferKind::file},
        {named({"sunset.png", "beach.JPG"}), TransferKind::image},
        {named({"sunset.png", "notes.txt"}), TransferKind::file},
        {named({"sunset.png", "beach.jpg", "clip.mp4"}), TransferKind::file},
        {named({"notes.txt", "report.pdf"}), TransferKind::file},
    };
    for (const auto& [files, kind] : cases) {
        EXPECT_EQ(PhoneAttachmentPanel::driveSendKind(files), kind) << files.size() << " " << files.back().name;
    }
}

// The attachment panel's drive button: the only account's browser opens to choose files, which are
// downloaded and sent: pictures among other files go each as its own message, not as a group.
struct PhoneChatCloudSendTest : PhoneChatScreenTest {
    void SetUp() override {
        // The server is a member, so it has been constructed by the time this runs. Skipping in
        // SetUp keeps the test's body from running at all, and the result reads as skipped, not as
        // failed.
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
    }
    WebDavServer server;
};

TEST_F(PhoneChatCloudSendTest, FilesChosenInADrivesBrowserAreDownloadedAndSent) {
    // Real files are put in the server's folder before the account is added, so that the browser's
    // first listing already contains them. They are written as sunset, beach, notes, an order
    // different from the one listed later.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(server.root() + "/sunset.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(server.root() + "/beach.png")));
    std::ofstream(server.root() + "/notes.txt") << "hello";
    // Adding an account is a coroutine; waitFor runs the event loop until it has finished, so the
    // account is in place before the panel is opened.
    const auto added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(
        WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", std::nullopt}));
    ASSERT_TRUE(added.ok());
    // The peer is offline on purpose: the chosen files must be accepted and wait, which makes
    // queued the expected status below.
    addPeer(kPeer, "Pixel", PeerLinkState::disconnected);

    PhoneChatScreen& chat = open();
    tap(chat.composer().panelToggle());
    PhoneTransferAction* drive = chat.composer().panel().cloudDriveAction();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->text(), text(TextKey::cloudTab));
    EXPECT_TRUE(drive->isEnabled()) << "the files wait for an offline peer";
    tap(*drive);

    CloudBrowserScreen* browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        CloudPageStack* pages = CloudPageStack::find(&chat);
        // Looked up again on each poll: the page stack may not exist yet, and its top may be
        // another kind of page. The wait also covers the loading, as the items are not complete
        // before it ends.
        browser = pages != nullptr ? qobject_cast<CloudBrowserScreen*>(pages->top()) : nullptr;
        return browser != nullptr && !browser->isLoading();
    }, 10000));
    EXPECT_EQ(browser->options().mode, CloudBrowserMode::pickDownload);
    std::vector<std::string> listed;
    // Selects the items one by one in the order listed, by name. That order is what the sent
    // messages are compared with, so the list is checked before the download starts.
    for (const CloudDriveItem& item : browser->items()) {
        listed.push_back(item.name);
        browser->toggleSelected(item.id);
    }
    ASSERT_EQ(listed, (std::vector<std::string>{"beach.png", "notes.txt", "sunset.png"}));
    child<QPushButton>(*browser, "cloudDownloadSelected").click();

    // One message for each file is the sign that nothing was grouped; two pictures in one group
    // would give a smaller count. The longer limit covers the downloads from the server.
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().conversations().messagesFor(kPeer).size() == 3; }, 10000));
    // In the order chosen (the drop rule would send the pictures first), each of its name's kind.
    std::vector<std::pair<std::string, TransferKind>> sent;
    for (const TransferMessage& message : state->testAccess().conversations().messagesFor(kPeer)) {
        sent.emplace_back(message.fileName.value_or(""), message.kind);
        EXPECT_EQ(message.status, TransferStatus::queued);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, TransferKind>>{{"beach.png", TransferKind::image},
                                                                        {"notes.txt", TransferKind::file},
                                                                        {"sunset.png", TransferKind::image}}));
    EXPECT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::fileQueuedForLanDelivery); }));
    // Checked after the notice: by the time the user is told the files are queued, the preparing
    // state must have ended as well.
    EXPECT_FALSE(chat.isPreparing());
}

} // namespace
} // namespace vantrel
