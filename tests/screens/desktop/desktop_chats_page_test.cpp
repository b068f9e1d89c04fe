/*
 * Checks the chats page's row texts as plain functions, then the page itself over an application
 * state built from fakes. The page tests share one path: a helper changes the state through
 * testAccess(), present() hands the state's facades to the page, and the assertions read rows,
 * labels and dialogs back by contact id or object name. A click or a menu action runs the other
 * way, from the widget into the state, and its effects may need the event loop to run before they
 * can be seen. Ages are counted back from the fixture's clock, so the expected time texts stay
 * exact.
 */
#include "screens/desktop/chats/desktop_chats_page.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "localization/app_localizations.h"
#include "screens/desktop/chats/desktop_chats_contact_row.h"
#include "screens/desktop/chats/desktop_chats_row_content.h"
#include "screens/desktop/chats/desktop_chats_small_avatar.h"
#include "screens/desktop/composer/desktop_composer.h"
#include "screens/desktop/conversation/desktop_conversation.h"
#include "screens/desktop/chats/desktop_conversation_list.h"
#include "screens/desktop/desktop_render_checks.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/unread_badge.h"
#include "app/app_state.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "state/state_services_fixture.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Microseconds in a second, the unit addMicroseconds() takes.
constexpr std::int64_t kSecond = 1'000'000;

// Runs the event loop in slices of up to 10 ms until the condition holds or 10 seconds have
// passed, so queued events and timers can do the work being waited for. The condition is asked
// again at the end, which counts a success reached in the last slice and returns false on a
// timeout. It is called repeatedly and so must not change what it tests.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

QString text(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// Sends the press and the release straight to the widget, at its centre. sendEvent() delivers
// synchronously, so the widget's handlers have run when this returns, and the widget need not be
// on screen. Work the handlers queue still needs the event loop.
void click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The held-buttons argument is NoButton because on a release the left button is already up.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

TEST(DesktopChatsRowContentTest, TimeTextsCutTheDifferenceToWholeUnits) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    // Ten in the morning in local time, converted from milliseconds to microseconds. Building it
    // from local time keeps the expected date 3/7 independent of the machine's time zone.
    const DateTime activity =
        DateTime::fromMicrosecondsSinceEpoch(QDateTime(QDate(2024, 3, 7), QTime(10, 0)).toMSecsSinceEpoch() * 1000);
    struct Case {
        std::int64_t elapsedMicros;
        QString expected;
    };
    // The cases sit on both sides of each limit. A negative age, from a clock behind the message,
    // still reads as just now, as does 9.9 s. From 10 s to 59 s the text is one minute, never
    // zero. 3599 s is cut to 59 minutes and 86399 s to 23 hours, without rounding up. From 24
    // hours on the date stands alone, and even after 400 days it carries no year.
    const std::vector<Case> cases{
        {-5 * kSecond, text(texts, TextKey::justNow)},
        {0, text(texts, TextKey::justNow)},
        {9'900'000, text(texts, TextKey::justNow)},
        {10 * kSecond, QString::fromStdString(texts.minutesAgo(1))},
        {59 * kSecond, QString::fromStdString(texts.minutesAgo(1))},
        {(59 * 60 + 59) * kSecond, QString::fromStdString(texts.minutesAgo(59))},
        {3600 * kSecond, QString::fromStdString(texts.hoursAgo(1))},
        {(24 * 3600 - 1) * kSecond, QString::fromStdString(texts.hoursAgo(23))},
        {24 * 3600 * kSecond, QStringLiteral("3/7")},
        {400LL * 24 * 3600 * kSecond, QStringLiteral("3/7")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopConversationTimeText(texts, activity, activity.addMicroseconds(c.elapsedMicros)),
                  c.expected)
            << c.elapsedMicros;
    }
    // The cases above take their expected texts from the same localization, so they would pass
    // with any wording; this pins the wording itself.
    EXPECT_EQ(texts.minutesAgo(1), "1m ago");
}

TEST(DesktopChatsRowContentTest, PreviewsNameTheSenderAndTheKind) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    const QString me = text(texts, TextKey::mePrefix);
    // Builds a message with just the four fields set here, so each case shows which of them the
    // preview depends on.
    const auto message = [](TransferKind kind, TransferDirection direction, std::optional<std::string> body,
                            std::optional<std::string> fileName) {
        TransferMessage result;
        result.kind = kind;
        result.direction = direction;
        result.text = std::move(body);
        result.fileName = std::move(fileName);
        return result;
    };
    const auto out = TransferDirection::outgoing;
    const auto in = TransferDirection::incoming;
    struct Case {
        TransferMessage message;
        QString expected;
    };
    // The preview is the body if there is one, else the file name, else a label for the kind. The
    // sender prefix goes in front of outgoing messages whichever of the three is used, and
    // incoming ones go without it.
    const std::vector<Case> cases{
        {message(TransferKind::text, out, "hello", {}), me + "hello"},
        {message(TransferKind::text, in, {}, {}), text(texts, TextKey::textMessage)},
        {message(TransferKind::clipboard, in, "copied", {}), "copied"},
        {message(TransferKind::clipboard, out, {}, {}), me + text(texts, TextKey::clipboard)},
        {message(TransferKind::image, out, {}, "a.png"), me + "a.png"},
        {message(TransferKind::video, in, {}, {}), text(texts, TextKey::kindVideo)},
        {message(TransferKind::folderZip, out, {}, {}), me + text(texts, TextKey::kindFolderZip)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopMessagePreview(texts, c.message), c.expected);
    }
    EXPECT_EQ(me, "Me: ");
}

// A chats page over an AppState built from fakes (the link on 127.0.0.1, discovery off), in English.
class DesktopChatsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<AppState>(loopbackDependencies(services));
        services.clock.advance(0ms);
        // The link listens once the message store has loaded.
        ASSERT_TRUE(waitUntil([this] { return state->testAccess().connectionService().port() != 0; }));
        // The language is set before a test first presents the page, because the expected strings
        // come from the English texts below.
        state->testAccess().settings().setLanguage("en");
        page.resize(1180, 720);
    }
    void TearDown() override {
        // Disposes the state while the page and the services still exist; the members themselves
        // are destroyed after TearDown().
        state->dispose();
    }

    DateTime now() const { return services.clock.now(); }
    // A time the given number of seconds before the fixture's now: ago(30) lies 30,000,000
    // microseconds back.
    DateTime ago(std::int64_t seconds) const { return now().addMicroseconds(-seconds * kSecond); }

    // A peer whose link reports `linkState`, with a stored contact named `name`.
    void addPeer(const std::string& id, const std::string& name, PeerLinkState linkState) {
        PeerLinkEvent event;
        event.peerId = id;
        event.name = name;
        event.platform = DevicePlatform::macos;
        event.state = linkState;
        // A disconnected peer is merged into the directory as a contact without passing through
        // the connection manager. The other states go in as link events, the way the manager
        // learns of a link.
        if (linkState == PeerLinkState::disconnected) {
            state->testAccess().peers().mergeContactFromEvent(event);
        } else {
            state->testAccess().connections().handlePeerLinkEvent(event);
        }
    }

    // Stores a message in steps: the contact gets a conversation dated at the message's time, the
    // message is appended, and an incoming one is counted as unread. Counting is a step of its
    // own: two incoming messages give a badge of 2. No peer is needed beforehand.
    void addMessage(const std::string& contactId, TransferKind kind, TransferDirection direction, DateTime at,
                    std::optional<std::string> body, std::optional<std::string> fileName = {}) {
        TransferMessage message;
        // The counter grows before use, so the ids run m-1, m-2 and so on, and no two messages of
        // a test share one.
        message.id = "m-" + std::to_string(++messageCount);
        message.contactId = contactId;
        message.kind = kind;
        message.direction = direction;
        message.timestamp = at;
        message.text = std::move(body);
        message.fileName = std::move(fileName);
        state->testAccess().conversations().addConversationContact(contactId, at);
        state->testAccess().conversations().appendMessage(message);
        if (direction == TransferDirection::incoming) {
            state->testAccess().conversations().countIncomingMessage(contactId);
        }
    }

    // Hands the current state to the page. Tests call it again after changing the state directly,
    // before they look at the rows.
    void present(DesktopDensity density = DesktopDensity::expanded) {
        page.present(state->facades(), true, density);
    }

    std::vector<std::string> rowIds() const {
        std::vector<std::string> ids;
        for (const DesktopChatContact* row : page.list().rows()) {
            ids.push_back(row->contactId());
        }
        return ids;
    }
    // The id must belong to a listed contact. The check is an EXPECT because gtest's ASSERT macros
    // return void and cannot be used in a function that returns a value.
    DesktopChatContact& row(const std::string& id) const {
        DesktopChatContact* found = page.list().rowFor(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    // Looks for an elided label first and takes its full text, so the comparison does not depend
    // on how much of it fits the row's width. Any other name must belong to a plain QLabel.
    static QString labelText(const DesktopChatContact& row, const char* name) {
        const auto* elided = row.findChild<DesktopShellElidedLabel*>(QString::fromLatin1(name));
        if (elided != nullptr) {
            return elided->fullText();
        }
        return row.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // The visible dialogs the page opened.
    AppDialog* openDialog() const {
        // findChildren() also returns hidden dialogs, so a dialog that was closed but not yet
        // deleted must be skipped by its visibility. Null means that none is open, which the tests
        // wait for as well.
        for (AppDialog* dialog : page.findChildren<AppDialog*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // page goes before the state, and the state before the services it was built from.
    StateServicesFixture services;
    std::unique_ptr<AppState> state;
    DesktopChatsPage page;
    AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    int messageCount = 0;
};

TEST_F(DesktopChatsPageTest, RowsFollowActivityWithPreviewsTimesUnreadCountsAndTheOpenContact) {
    addPeer("ts-macos-ann", "Ann", PeerLinkState::connected);
    addPeer("ts-macos-bob", "Bob", PeerLinkState::failed);
    addPeer("ts-macos-cem", "Cem", PeerLinkState::disconnected);
    addMessage("ts-macos-ann", TransferKind::text, TransferDirection::incoming, ago(3 * 86400), "hello");
    addMessage("ts-macos-ann", TransferKind::text, TransferDirection::incoming, ago(2 * 86400), "again");
    // Bob gets a conversation without a message, so his preview has to come from the state of his
    // link.
    state->testAccess().conversations().addConversationContact("ts-macos-bob", ago(2 * 3600));
    addMessage("ts-macos-cem", TransferKind::file, TransferDirection::outgoing, ago(30), {}, "report.pdf");
    present();

    // Newest activity first: Cem 30 seconds ago, Bob two hours ago, Ann two days ago. Ann's later
    // message decides her place and her preview, not the one from three days ago.
    ASSERT_EQ(rowIds(), (std::vector<std::string>{"ts-macos-cem", "ts-macos-bob", "ts-macos-ann"}));
    EXPECT_EQ(labelText(row("ts-macos-cem"), "contactPreview"), "Me: report.pdf");
    EXPECT_EQ(labelText(row("ts-macos-cem"), "contactTime"), "1m ago");
    EXPECT_EQ(labelText(row("ts-macos-cem"), "contactName"), "Cem");
    EXPECT_EQ(labelText(row("ts-macos-bob"), "contactPreview"), text(texts, TextKey::connectionFailedRescan));
    EXPECT_EQ(labelText(row("ts-macos-bob"), "contactTime"), "2h ago");
    EXPECT_EQ(labelText(row("ts-macos-bob"), "contactLinkState"), text(texts, TextKey::notConnected));
    // The colour is matched up to its blue value, which leaves the opacity open.
    EXPECT_TRUE(row("ts-macos-bob").findChild<QLabel*>("contactPreview")->styleSheet().contains("rgba(255, 59, 48"))
        << "a failed link draws the preview in red";
    EXPECT_EQ(labelText(row("ts-macos-ann"), "contactPreview"), "again");
    EXPECT_EQ(labelText(row("ts-macos-ann"), "contactLinkState"), text(texts, TextKey::connected));
    EXPECT_TRUE(row("ts-macos-ann").findChild<DesktopSmallAvatar*>()->showsOnline());
    EXPECT_FALSE(row("ts-macos-cem").findChild<DesktopSmallAvatar*>()->showsOnline());

    // Without a selection the most recent conversation is open.
    ASSERT_TRUE(page.openContact().has_value());
    EXPECT_EQ(page.openContact()->id, "ts-macos-cem");
    EXPECT_TRUE(row("ts-macos-cem").data().selected);
    EXPECT_FALSE(row("ts-macos-ann").data().selected);

    // The unread badge is the menu's face; without unread messages three dots are.
    EXPECT_EQ(row("ts-macos-ann").menuButton().badge().text(), "2");
    EXPECT_FALSE(row("ts-macos-ann").menuButton().showsDots());
    EXPECT_TRUE(row("ts-macos-bob").menuButton().showsDots());
    // Ann already has 2 unread messages; 98 more make 100, past the 99 that the badge still writes
    // out.
    for (int i = 0; i < 98; ++i) {
        state->testAccess().conversations().countIncomingMessage("ts-macos-ann");
    }
    present();
    EXPECT_EQ(row("ts-macos-ann").menuButton().badge().text(), "99+");

    // The selected contact is open, and selecting it read its messages.
    DesktopChatContact* const annRow = &row("ts-macos-ann");
    state->testAccess().conversations().selectContact("ts-macos-ann");
    present();
    EXPECT_EQ(page.openContact()->id, "ts-macos-ann");
    EXPECT_EQ(&row("ts-macos-ann"), annRow) << "rows of listed contacts are kept";
    EXPECT_TRUE(annRow->data().selected);
    EXPECT_FALSE(row("ts-macos-cem").data().selected);
    EXPECT_TRUE(annRow->menuButton().showsDots());
}

TEST_F(DesktopChatsPageTest, WithoutConversationsTheListSaysItCannotFindAnyone) {
    present();
    EXPECT_TRUE(page.list().rows().empty());
    EXPECT_FALSE(page.openContact().has_value());
    const auto* heading = page.findChild<QLabel*>("historyHeading");
    const auto* empty = page.findChild<QLabel*>("cannotFindAnyone");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(heading->text(), text(texts, TextKey::history));
    EXPECT_EQ(empty->text(), text(texts, TextKey::cannotFindAnyone));
    EXPECT_FALSE(empty->isHidden());

    // No peer is added for this id: a conversation is enough to get a row.
    addMessage("ts-macos-ann", TransferKind::text, TransferDirection::incoming, now(), "hi");
    present();
    EXPECT_TRUE(empty->isHidden());
    EXPECT_EQ(page.list().rows().size(), 1u);
}

TEST_F(DesktopChatsPageTest, ARowClickSelectsAndConnectsOnlyWithoutALink) {
    struct Case {
        PeerLinkState before;
        PeerLinkState after; // a failed link that was tried again without a discovery record: disconnected
    };
    const std::vector<Case> cases{
        {PeerLinkState::failed, PeerLinkState::disconnected},
        {PeerLinkState::connecting, PeerLinkState::connecting},
        {PeerLinkState::connected, PeerLinkState::connected},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string id = "ts-macos-peer" + std::to_string(++index);
        addPeer(id, "Peer", c.before);
        // Each later peer is one second older, so the first one, with the failed link, is open
        // before any click. Clicking it must still try the link again.
        addMessage(id, TransferKind::text, TransferDirection::incoming, ago(index), "x");
    }
    present();
    // Starting over at zero makes the second loop produce the same ids as the first,
    // ts-macos-peer1 to ts-macos-peer3.
    index = 0;
    for (const Case& c : cases) {
        const std::string id = "ts-macos-peer" + std::to_string(++index);
        click(row(id));
        EXPECT_EQ(state->testAccess().conversations().selectedContactId(), id);
        // The selection is already set when the click returns. The link's state and the open
        // conversation are read after the queued events have run.
        QCoreApplication::processEvents();
        EXPECT_EQ(state->testAccess().connections().connectionStateFor(id), c.after) << id;
        EXPECT_EQ(page.openContact()->id, id) << "the page shows the clicked conversation";
    }
}

TEST_F(DesktopChatsPageTest, NarrowWindowsShowOnePaneAndWideningShowsBoth) {
    addMessage("ts-macos-ann", TransferKind::text, TransferDirection::incoming, now(), "hi");
    addMessage("ts-macos-bob", TransferKind::text, TransferDirection::incoming, ago(1), "yo");
    // The page is never shown in this test, so isVisible() would be false for both panes.
    // isHidden() tells whether a pane itself was hidden, whatever its parents are.
    const auto listShown = [this] { return !page.list().isHidden(); };
    const auto conversationShown = [this] { return !page.conversation().isHidden(); };

    present(DesktopDensity::narrow);
    EXPECT_TRUE(conversationShown());
    EXPECT_FALSE(listShown());
    auto* composer = page.findChild<DesktopComposer*>();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isPlacedForDrops());

    page.showConversationList();
    // The switch between the panes need not be complete when the call returns, so the test waits
    // for the pane that comes in before checking the one that goes out.
    ASSERT_TRUE(waitUntil(listShown));
    EXPECT_FALSE(conversationShown());
    EXPECT_FALSE(composer->isPlacedForDrops()) << "no conversation is open in the one-pane list";

    // Ann's message is the newer one and her conversation was open, so this click has to change
    // the contact as well as the pane.
    click(row("ts-macos-bob"));
    ASSERT_TRUE(waitUntil(conversationShown));
    EXPECT_FALSE(listShown());
    EXPECT_EQ(page.openContact()->id, "ts-macos-bob");

    page.showConversationList();
    ASSERT_TRUE(waitUntil(listShown));
    // The list was the single pane at this point; a wider density has to bring the conversation
    // back beside it.
    present(DesktopDensity::rail);
    EXPECT_TRUE(listShown());
    EXPECT_TRUE(conversationShown());
    EXPECT_EQ(page.list().maximumWidth(), DesktopChatsPage::kRailListWidth);
    present(DesktopDensity::expanded);
    EXPECT_EQ(page.list().maximumWidth(), DesktopChatsPage::kExpandedListWidth);

    EXPECT_TRUE(composer->isPlacedForDrops());
    page.hide(); // the shell shows another page: drops still go to the open conversation
    EXPECT_TRUE(composer->isPlacedForDrops());

    // Leaving the narrow layout brought the conversation back for the next narrow window.
    present(DesktopDensity::narrow);
    EXPECT_TRUE(conversationShown());
    EXPECT_FALSE(listShown());
}

TEST_F(DesktopChatsPageTest, TheRowMenuSwitchesTrustAndDeletesOnlyAfterConfirmation) {
    addPeer("ts-macos-ann", "Ann", PeerLinkState::connected);
    addMessage("ts-macos-ann", TransferKind::text, TransferDirection::incoming, now(), "hi");
    page.show();
    present();
    // The action's text names what the next trigger will do, not the present setting: automatic
    // receiving while the peer is not trusted, confirmation once it is. The text changes with the
    // next present(), on the same action object.
    QAction* trust = row("ts-macos-ann").menu().findChild<QAction*>("toggleTrust");
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->text(), text(texts, TextKey::autoReceive));
    trust->trigger();
    EXPECT_TRUE(state->testAccess().peers().isTrusted("ts-macos-ann"));
    present();
    EXPECT_EQ(trust->text(), text(texts, TextKey::confirmReceive));
    trust->trigger();
    EXPECT_FALSE(state->testAccess().peers().isTrusted("ts-macos-ann"));

    QAction* remove = row("ts-macos-ann").menu().findChild<QAction*>("deleteConversation");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), text(texts, TextKey::deleteConversation));

    remove->trigger();
    // trigger() returns while the question is still open, so the test goes on and answers the
    // dialog itself.
    ASSERT_TRUE(waitUntil([this] { return openDialog() != nullptr; }));
    AppDialog* dialog = openDialog();
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogMessage")->text(), text(texts, TextKey::deleteConversationWarning));
    EXPECT_EQ(dialog->findChild<QPushButton*>("dialogConfirm")->text(), text(texts, TextKey::delete_));
    dialog->findChild<QPushButton*>("dialogCancel")->click();
    ASSERT_TRUE(waitUntil([this] { return openDialog() == nullptr; }));
    // Waiting for a condition cannot show that something does not happen. These rounds give a
    // deletion queued by mistake time to run before the conversation is checked.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(state->testAccess().conversations().conversationIds().contains("ts-macos-ann"))
        << "declining keeps it";

    // The same action must ask again after it was declined once.
    remove->trigger();
    ASSERT_TRUE(waitUntil([this] { return openDialog() != nullptr; }));
    openDialog()->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(waitUntil(
        [this] { return !state->testAccess().conversations().conversationIds().contains("ts-macos-ann"); }));
    EXPECT_TRUE(state->testAccess().conversations().messagesFor("ts-macos-ann").empty());
    present();
    EXPECT_TRUE(page.list().rows().empty());
}

// Under the theme's style sheet, in both looks, the page with an open conversation keeps every button
// as high as its text needs.
TEST_F(DesktopChatsPageTest, ButtonsFitTheirTextUnderTheThemesStyleSheetInBothLooks) {
    addPeer("ts-macos-bob", "Bob", PeerLinkState::connected);
    addPeer("ts-macos-ann", "Ann", PeerLinkState::disconnected);
    addMessage("ts-macos-bob", TransferKind::text, TransferDirection::incoming, ago(60), "Hello there");
    addMessage("ts-macos-ann", TransferKind::file, TransferDirection::outgoing, ago(30), std::nullopt, "notes.pdf");
    // Ann's conversation is the newer one, so without this selection hers would be open instead of
    // the connected peer's.
    state->testAccess().conversations().selectContact("ts-macos-bob");
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes the page a child of the root, so the style sheet, palette and font set on the root
    // reach it as they would inside a window.
    layout->addWidget(&page);
    root.resize(1180, 720);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        const AppTheme theme = buildAppTheme(brightness);
        root.setStyleSheet(theme.styleSheet);
        root.setPalette(theme.palette);
        root.setFont(theme.font);
        root.show();
        present();
        // Lets the pending layout and style changes take effect before the buttons are measured
        // and the picture is saved.
        QCoreApplication::processEvents();
        EXPECT_EQ(squashedButtons(page), "") << lookName(brightness).toStdString();
        saveRender(root, QStringLiteral("chats-") + lookName(brightness));
    }
    layout->removeWidget(&page);
    // The page is a member of the fixture, while the root is a local that deletes its children
    // when it goes out of scope. removeWidget() leaves the parent unchanged, so the page must be
    // detached here or it would be destroyed twice. An ASSERT added above would return early and
    // skip this.
    page.setParent(nullptr);
}

} // namespace
} // namespace vantrel
