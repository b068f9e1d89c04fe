/*
 * Drives the desktop shell, its sidebar, top bar, badges and dialogs as real widgets over an
 * AppState built on fakes, and checks what a user would see: page, texts, sizes, colours. The
 * usual cycle is to change the state through testAccess() or click a named child, hand the facades
 * to present(), then read the widgets back. The HomeShell tests make no present() call of their
 * own, since that shell follows the state's notifications. Animations, posted calls and repaints
 * need the event loop, so checks on them wait in waitUntil().
 */
#include "screens/desktop/shell/desktop_shell.h"

#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtGui/qtestsupport_gui.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "engine/method_channel.h"
#include "screens/presentation/format.h"
#include "screens/presentation/icon_button.h"
#include "screens/desktop/shell/desktop_shell_dialogs.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_sidebar.h"
#include "screens/desktop/shell/desktop_sidebar_item.h"
#include "screens/desktop/shell/desktop_sidebar_scan_button.h"
#include "screens/desktop/shell/desktop_status_icons.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "screens/desktop/shell/unread_badge.h"
#include "screens/home_shell.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "state/state_services_fixture.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_scope.h"
#include "widgets/app_state_builder.h"
#include "widgets/app_theme_host.h"
#include "widgets/window_system_click.h"

namespace vantrel {
namespace {

// The one contact of these tests. Messages and unread counts all go to it, so the total over all
// conversations equals this contact's count.
constexpr char kPeer[] = "ts-windows-peer01";

// Runs the event loop until `done` holds or two seconds passed.
template <class Condition> bool waitUntil(Condition done, int timeoutMs = 2000) {
    // Real time, not the fixture's fake clock, so widget animations can finish while the state's
    // clock stands still.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // Asked once more, so a condition that came true in the last turn counts even after the
    // deadline. A met condition is thus evaluated twice and should have no side effects.
    return done();
}

// An AppState from fakes (link on 127.0.0.1, discovery sources off) in English, with nothing loaded:
// the start-up waits for the fake clock, which these tests never advance.
struct DesktopShellTest : ::testing::Test {
    // Texts are compared word for word below, so the language is fixed before any widget is
    // presented.
    DesktopShellTest() { state->testAccess().settings().setLanguage("en"); }
    // Runs while `services`, on which the state was built, still exists. The shells and scopes of
    // a test are locals of its body and are gone by then.
    ~DesktopShellTest() override { state->dispose(); }

    // Builds a file message of kPeer, stamped `minute` minutes after the fake clock's now. As that
    // clock stands still, `minute` alone orders the messages: 3 gives 180,000 ms after now, newer
    // than 2.
    TransferMessage message(std::string id, TransferStatus status, TransferDirection direction, int minute) {
        TransferMessage made;
        made.id = std::move(id);
        made.contactId = kPeer;
        made.kind = TransferKind::file;
        made.direction = direction;
        made.status = status;
        made.fileName = made.id + ".bin";
        made.timestamp = services.clock.now().addMilliseconds(minute * 60'000LL);
        return made;
    }

    // Adds the contact on each call, so a test may seed any number of messages without setting it
    // up first. Seeding does not raise the unread count; tests that need one call
    // countIncomingMessage() as well.
    void seed(const TransferMessage& made) {
        state->testAccess().conversations().addConversationContact(kPeer);
        state->testAccess().conversations().appendMessage(made);
    }

    // The named control; a missing one fails the test (the exception ends it).
    template <class T> T& child(QWidget& parent, const char* name) {
        // Searches all descendants, however deep. The type counts as well as the name: a child of
        // that name but of another class is taken as missing.
        T* found = parent.findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("no child named ") + name);
        }
        return *found;
    }

    // Declared before `state`, so it is built first and destroyed last; the state is made from it
    // and must not outlive it.
    StateServicesFixture services;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(services));
};

// The shown dialog of that name, or nullptr.
AppDialog* openDialog(const char* name) {
    // Dialogs are windows of their own, so they are looked up among the application's top-level
    // widgets. Hidden ones are passed over, because a closed dialog can stay in that list until it
    // is deleted.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible()) {
            return qobject_cast<AppDialog*>(window);
        }
    }
    return nullptr;
}

// Rejects the dialogs on screen, as Escape would, then handles what the closing posted. Called
// between steps so that a later openDialog() of the same name cannot find the earlier dialog.
void closeDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
            dialog->reject();
        }
    }
    QCoreApplication::processEvents();
}

TEST(DesktopShellDensity, WidthsGiveTheDensityAndTheSidebarWidth) {
    struct Case {
        double width;
        DesktopDensity density;
    };
    // Each limit belongs to the wider side: 860 is still rail and 859.5 is narrow. The half pixels
    // show that nothing is rounded before the comparison, since 1099.5 rounded up would give
    // expanded.
    for (const Case& row : {Case{1100, DesktopDensity::expanded}, Case{1099.5, DesktopDensity::rail},
                            Case{860, DesktopDensity::rail}, Case{859.5, DesktopDensity::narrow}}) {
        EXPECT_EQ(densityForWidth(row.width), row.density) << row.width;
    }

    // The shell measures whole pixels: 1100 | 1099 and 860 | 859 are its two thresholds.
    DesktopShell shell;
    shell.show();
    struct ShellCase {
        int width;
        DesktopDensity density;
        int sidebarWidth;
    };
    // The last row goes back up to 1280, so the sidebar is seen growing from 72 to 248 as well as
    // shrinking. Rail and narrow share the 72 px sidebar; the density alone tells them apart.
    for (const ShellCase& row : {ShellCase{1100, DesktopDensity::expanded, 248}, ShellCase{1099, DesktopDensity::rail, 72},
                                 ShellCase{860, DesktopDensity::rail, 72}, ShellCase{859, DesktopDensity::narrow, 72},
                                 ShellCase{1280, DesktopDensity::expanded, 248}}) {
        shell.resize(row.width, 700);
        EXPECT_EQ(shell.density(), row.density) << row.width;
        // The target changes with the resize itself, while width() gets there as the animation
        // runs; hence a plain check here and a wait on the next line.
        EXPECT_EQ(shell.sidebar().targetWidth(), row.sidebarWidth) << row.width;
        EXPECT_TRUE(waitUntil([&] { return shell.sidebar().width() == row.sidebarWidth; })) << row.width;
        EXPECT_EQ(shell.sidebar().isCompact(), row.sidebarWidth == 72) << row.width;
    }
}

TEST_F(DesktopShellTest, AShownSidebarAnimatesToItsNewWidthAndKeepsThePage) {
    DesktopShell shell;
    shell.present(state->facades());
    shell.resize(1280, 720);
    shell.show();
    child<QAbstractButton>(shell, "settingsItem").click();
    // 900 is below the 1100 limit but above 860, so the shell turns from expanded to rail while
    // settings is the page shown.
    shell.resize(900, 720);
    EXPECT_EQ(shell.density(), DesktopDensity::rail);
    EXPECT_TRUE(waitUntil([&] { return shell.sidebar().width() == 72; }));
    EXPECT_EQ(shell.page(), DesktopPage::settings);
    auto& chats = child<DesktopSidebarItem>(shell, "chatsItem");
    EXPECT_TRUE(chats.isCompact());
    EXPECT_EQ(chats.toolTip(), "Chats") << "compact items name themselves in a tooltip";
    EXPECT_TRUE(child<DesktopSidebarItem>(shell, "settingsItem").isSelected());
}

TEST_F(DesktopShellTest, ANewShellShowsDiscoveryAndTheSidebarSwitchesPagesThatKeepTheirWidgets) {
    DesktopShell shell;
    // The shell is not shown in this test: click() works on a hidden button, and the checks read
    // state, not pixels.
    shell.resize(1280, 720);
    shell.present(state->facades());
    auto& stack = child<QStackedWidget>(shell, "desktopPageStack");
    EXPECT_EQ(shell.page(), DesktopPage::discovery);
    EXPECT_EQ(stack.currentWidget(), shell.pageWidget(DesktopPage::discovery));
    EXPECT_TRUE(child<DesktopSidebarItem>(shell, "discoverItem").isSelected());
    EXPECT_EQ(stack.count(), kDesktopPageCount);

    // Taken before any switch, as the reference for the last loop. The entries must follow the
    // order of the stack and number kDesktopPageCount, because that loop uses one index for both.
    QWidget* pages[] = {shell.pageWidget(DesktopPage::discovery), shell.pageWidget(DesktopPage::chats),
                        shell.pageWidget(DesktopPage::media), shell.pageWidget(DesktopPage::cloud),
                        shell.pageWidget(DesktopPage::me),
                        shell.pageWidget(DesktopPage::settings)};
    struct Case {
        const char* item;
        DesktopPage page;
    };
    // Discovery comes last because it is the page at the start: clicking its item first would
    // prove no switch. It is then also the page that the help check below expects.
    for (const Case& row : {Case{"chatsItem", DesktopPage::chats}, Case{"mediaItem", DesktopPage::media},
                            Case{"cloudItem", DesktopPage::cloud}, Case{"meItem", DesktopPage::me},
                            Case{"settingsItem", DesktopPage::settings}, Case{"discoverItem", DesktopPage::discovery}}) {
        child<QAbstractButton>(shell, row.item).click();
        EXPECT_EQ(shell.page(), row.page) << row.item;
        EXPECT_EQ(stack.currentWidget(), shell.pageWidget(row.page)) << row.item;
        // Selection is exclusive, so after each click all six items are asked. QLatin1String makes
        // this a comparison of text, where two plain char pointers would compare addresses.
        for (const char* other : {"discoverItem", "chatsItem", "mediaItem", "cloudItem", "meItem", "settingsItem"}) {
            EXPECT_EQ(child<DesktopSidebarItem>(shell, other).isSelected(), QLatin1String(other) == row.item)
                << row.item << " / " << other;
        }
        shell.present(state->facades());
    }
    // Help opens its dialog and never becomes the page.
    child<QAbstractButton>(shell, "helpItem").click();
    EXPECT_EQ(shell.page(), DesktopPage::discovery);
    EXPECT_FALSE(child<DesktopSidebarItem>(shell, "helpItem").isSelected());
    closeDialogs();

    // The same page widgets throughout: hidden pages are kept, not rebuilt.
    for (int index = 0; index < kDesktopPageCount; ++index) {
        EXPECT_EQ(stack.widget(index), pages[index]);
    }
}

TEST_F(DesktopShellTest, HiddenPagesKeepWhatWasTypedIntoThem) {
    DesktopShell shell;
    shell.resize(1280, 720);
    shell.present(state->facades());
    shell.show();
    auto* field = shell.pageWidget(DesktopPage::discovery)->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr) << "the discovery page has its top bar's search field";
    field->setText("holiday");
    child<QAbstractButton>(shell, "settingsItem").click();
    // isVisible() needs the whole chain of parents to be shown, so it tells whether the field's
    // page is the one on top. That is why this test shows the shell.
    EXPECT_FALSE(field->isVisible());
    // The state notifies and the shell is presented again while the page is hidden, which is when
    // a rebuilt or refilled page would lose the typed text.
    state->notifyListeners();
    shell.present(state->facades());
    child<QAbstractButton>(shell, "discoverItem").click();
    EXPECT_EQ(field->text(), "holiday");
    EXPECT_TRUE(field->isVisible());
}

TEST_F(DesktopShellTest, TheSidebarScanStartsOnDiscoveryStopsInPlaceAndTheTopBarToggleNeverSwitches) {
    DesktopShell shell;
    shell.resize(1280, 720);
    shell.present(state->facades());
    auto& scan = child<DesktopSidebarScanButton>(shell, "scanButton");
    EXPECT_EQ(scan.label(), "Start scan");

    // Leaves discovery first, so that the switch back to it can be seen when the scan starts.
    child<QAbstractButton>(shell, "settingsItem").click();
    scan.click();
    EXPECT_TRUE(state->testAccess().peers().scanning());
    EXPECT_EQ(shell.page(), DesktopPage::discovery) << "starting a scan shows discovery";
    shell.present(state->facades());
    EXPECT_TRUE(scan.isScanning());
    EXPECT_EQ(scan.label(), "Stop current scan");

    // A third page, so that a stop which led to discovery, or back to settings, would be caught.
    child<QAbstractButton>(shell, "meItem").click();
    scan.click();
    EXPECT_FALSE(state->testAccess().peers().scanning());
    EXPECT_EQ(shell.page(), DesktopPage::me) << "stopping keeps the page";

    // The top bar's toggle on the page shown flips scanning and leaves the page alone.
    shell.present(state->facades());
    // Looked up below the page shown and not in the whole shell, where a toggle of the same name
    // on a hidden page could be found first.
    auto& toggle = child<IconButton>(*shell.pageWidget(DesktopPage::me), "scanToggleButton");
    EXPECT_EQ(toggle.toolTip(), "Discover devices");
    // Scanning is off at this point, so the first click turns it on and the second turns it off
    // again.
    for (const bool expected : {true, false}) {
        toggle.click();
        EXPECT_EQ(state->testAccess().peers().scanning(), expected);
        shell.present(state->facades());
        EXPECT_EQ(shell.page(), DesktopPage::me);
        EXPECT_EQ(toggle.toolTip(), expected ? "Scan stopped" : "Discover devices");
        // rgba() packs the colour as 0xAARRGGBB. The idle value has alpha FF, so a toggle dimmed
        // by transparency would fail too.
        EXPECT_EQ(toggle.glyphColor().rgba(), expected ? AppColors::kAccent : 0xFF8E8E93);
    }
}

TEST_F(DesktopShellTest, TheOpenConversationCountsAsViewedOnlyWhileChatsIsTheVisiblePage) {
    seed(message("m1", TransferStatus::received, TransferDirection::incoming, 1));
    // Selecting the contact is not enough to view it: the conversation is open before the shell
    // exists, yet isViewing() must stay false while another page is in front.
    state->testAccess().conversations().selectContact(kPeer);
    DesktopShell shell;
    shell.resize(1280, 720);
    shell.show();
    shell.present(state->facades());
    // Gives a posted report of viewing its chance to arrive; without this turn the check below
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->testAccess().conversations().isViewing(kPeer)) << "discovery is shown";

    child<QAbstractButton>(shell, "chatsItem").click();
    shell.present(state->facades());
    // The start of viewing may come through the event loop, hence the wait. Its end is expected at
    // once: the check after the switch to settings has none.
    EXPECT_TRUE(waitUntil([&] { return state->testAccess().conversations().isViewing(kPeer); })) << "viewed once on screen";

    child<QAbstractButton>(shell, "settingsItem").click();
    shell.present(state->facades());
    EXPECT_FALSE(state->testAccess().conversations().isViewing(kPeer)) << "a hidden chats page views nothing";
    state->testAccess().conversations().countIncomingMessage(kPeer);
    shell.present(state->facades());
    EXPECT_EQ(child<DesktopSidebarItem>(shell, "chatsItem").badge().text(), "1");
}

// Collects the regions painted in a widget.
class PaintedRegions final : public QObject {
public:
    // Qt drops a destroyed filter object from the widgets it watched, so the collector may go
    // before the widget, as it does in the test below.
    explicit PaintedRegions(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // A repaint may come as several events, so their regions are joined until the test
            // clears them.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // False passes the event on, so the widget still paints as usual.
        return false;
    }
};

// A badge that comes or goes changes the label's room: the whole label is drawn again (a badge that
// went left the label cut short before its place, as "Cha…").
TEST(DesktopSidebarItemTest, TheLabelIsDrawnAgainWhenTheBadgeComesOrGoes) {
    QWidget holder;
    holder.resize(200, 60);
    auto* item = new DesktopSidebarItem(QStringLiteral("chat_bubble_outline"), &holder);
    item->setLabel(QStringLiteral("Chats"));
    item->setGeometry(0, 0, 200, DesktopSidebarItem::kHeight);
    holder.show();
    // The first paint covers the whole item and would hide a repaint that is too small. It is let
    // through here, before the collector is installed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    QCoreApplication::processEvents();
    PaintedRegions regions(*item);
    // The label's full room: it starts at 14 + 24 + 12 = 50 and ends 14 px before the right edge,
    // which leaves 136 px of the 200. A repaint of only the part beside the badge does not fill
    // it.
    const QRect label(14 + 24 + 12, 0, item->width() - (14 + 24 + 12) - 14, item->height());
    // From no badge, 120 brings one reading "99+", 0 takes it away, and 3 brings a one-digit one.
    for (const int count : {120, 0, 3}) {
        regions.painted = QRegion();
        item->setBadgeCount(count);
        ASSERT_TRUE(waitUntil([&] { return !regions.painted.isEmpty(); })) << count;
        QCoreApplication::processEvents();
        // Clipped to the label first: more than the label may be painted, but no part of it may be
        // missing.
        EXPECT_EQ(regions.painted.intersected(label), QRegion(label)) << count;
    }
    EXPECT_EQ(item->badge().text(), "3");
}

// A text of several lines shows on one line: its first line, marked as cut, and cut again for width.
TEST(DesktopShellElidedLabelTest, ATextOfSeveralLinesShowsItsFirstLineWithAnEllipsis) {
    struct Case {
        QString full;
        int width;
        QString shown;
    };
    const QString ellipsis(QChar(0x2026));
    QWidget holder;
    auto* label = new DesktopShellElidedLabel(&holder);
    holder.show();
    // The label's own metrics, so the expected widths fit whatever font the platform gives.
    const QFontMetrics metrics = label->fontMetrics();
    const QString cut = QStringLiteral("Me: ok") + ellipsis;
    // Line feed, carriage return with line feed, and U+2028 must all give the same cut text, while
    // a single line with enough room stays unmarked. The last row has one pixel less than the cut
    // text needs, so it is elided a second time; Qt's elidedText() supplies the expected result,
    // which depends on the font.
    for (const Case& row : {Case{QStringLiteral("Me: ok\nsee you at 5"), 400, cut},
                            Case{QStringLiteral("Me: ok\r\nsee you at 5"), 400, cut},
                            Case{QStringLiteral("Me: ok") + QChar(0x2028) + QStringLiteral("later"), 400, cut},
                            Case{QStringLiteral("Me: ok"), 400, QStringLiteral("Me: ok")},
                            Case{QStringLiteral("Me: ok\nsee you at 5"), metrics.horizontalAdvance(cut) - 1,
                                 metrics.elidedText(cut, Qt::ElideRight, metrics.horizontalAdvance(cut) - 1)}}) {
        label->setFullText(row.full);
        label->resize(row.width, label->sizeHint().height());
        EXPECT_EQ(label->text(), row.shown) << row.full.toStdString() << " at " << row.width;
        // Only the text shown is cut; the full text keeps its later lines and their line ends.
        EXPECT_EQ(label->fullText(), row.full);
        EXPECT_EQ(label->sizeHint().height(), metrics.height()) << "one line";
    }
}

TEST(UnreadBadgeTest, TextsAndShapes) {
    struct Case {
        int count;
        const char* text;
    };
    QWidget holder;
    UnreadBadge badge(&holder);
    for (const bool small : {false, true}) {
        badge.setSmall(small);
        const int height = small ? 16 : 22;
        // 99 is the last count written out; 100 and 1500 both read "99+".
        for (const Case& row : {Case{0, ""}, Case{7, "7"}, Case{42, "42"}, Case{99, "99"}, Case{100, "99+"},
                                Case{1500, "99+"}}) {
            badge.setCount(row.count);
            EXPECT_EQ(badge.text(), row.text) << row.count;
            // isHidden() reads the badge's own flag. The holder is never shown, so isVisible()
            // would be false for every count.
            EXPECT_EQ(badge.isHidden(), row.count == 0) << row.count;
            if (row.count == 0) {
                continue;
            }
            EXPECT_EQ(badge.height(), height) << row.count;
            // The height sets the diameter: 7 gives 22 x 22 px, or 16 x 16 when small, while 42
            // must come out wider than high.
            if (QString::fromLatin1(row.text).size() == 1) {
                EXPECT_EQ(badge.width(), height) << "one character: a circle, " << row.count;
            } else {
                EXPECT_GT(badge.width(), height) << "longer texts grow in width, " << row.count;
            }
        }
    }
}

TEST_F(DesktopShellTest, TheChatsItemShowsTheTotalUnreadCount) {
    DesktopShell shell;
    shell.resize(1280, 720);
    shell.show();
    shell.present(state->facades());
    auto& chats = child<DesktopSidebarItem>(shell, "chatsItem");
    EXPECT_EQ(chats.badge().count(), 0);
    EXPECT_TRUE(chats.badge().isHidden());

    seed(message("m1", TransferStatus::received, TransferDirection::incoming, 1));
    // Seven counts for one seeded message: the badge follows the unread count and not the number
    // of messages.
    for (int i = 0; i < 7; ++i) {
        state->testAccess().conversations().countIncomingMessage(kPeer);
    }
    shell.present(state->facades());
    EXPECT_EQ(chats.badge().text(), "7");
    EXPECT_FALSE(chats.badge().isSmall());
    for (const char* other : {"discoverItem", "meItem", "settingsItem"}) {
        EXPECT_EQ(child<DesktopSidebarItem>(shell, other).badge().count(), 0) << other;
    }
    // Crossing into rail must make the badge small within the resize itself, with no present() and
    // no wait.
    shell.resize(900, 720);
    EXPECT_TRUE(chats.badge().isSmall()) << "over the icon's corner when compact";
}

TEST_F(DesktopShellTest, TopBarWidthsPlaceTheStatusControls) {
    QWidget window;
    DesktopTopBar bar(QStringLiteral("Search devices or files..."), std::nullopt, &window);
    window.show();
    bar.present(state->facades());
    auto& icons = child<DesktopStatusIcons>(bar, "desktopStatusIcons");
    auto& field = *bar.findChild<QLineEdit*>();
    EXPECT_EQ(field.placeholderText(), "Search files or devices") << "the literal hint shows localised";
    struct Case {
        int width;
        bool shown;
        bool compact;
    };
    // Two limits, each belonging to the wider side: 760 has full icons and 759 compact ones, 560
    // still shows them and 559 does not.
    for (const Case& row : {Case{1200, true, false}, Case{760, true, false}, Case{759, true, true}, Case{560, true, true},
                            Case{559, false, true}}) {
        bar.resize(row.width, DesktopTopBar::kHeight);
        EXPECT_EQ(icons.isVisibleTo(&bar), row.shown) << row.width;
        // Hidden icons have no place to check, so the `compact` value of the 559 row is never
        // compared.
        if (!row.shown) {
            continue;
        }
        EXPECT_EQ(icons.isCompact(), row.compact) << row.width;
        // QRect::right() is the last pixel inside, x + width - 1. With 24 px kept free it is 1175
        // in a bar of 1200.
        EXPECT_EQ(icons.geometry().right(), bar.width() - 1 - 24) << "at the right edge, " << row.width;
        EXPECT_EQ(icons.y() + icons.height() / 2, bar.height() / 2) << row.width;
        if (row.compact) {
            // The parent of the line edit is the box around it, and it is the box that must keep
            // clear of the icons.
            EXPECT_LE(field.parentWidget()->geometry().right() + 12, icons.geometry().left()) << "one row, " << row.width;
        }
    }
    bar.resize(400, DesktopTopBar::kHeight);
    EXPECT_GT(field.parentWidget()->width(), 300) << "the search box alone takes the room";

    DesktopTopBar titled(QStringLiteral("ignored"), QStringLiteral("Settings"));
    titled.resize(900, DesktopTopBar::kHeight);
    titled.present(state->facades());
    EXPECT_EQ(titled.findChild<QLineEdit*>(), nullptr) << "a title replaces the search box";
    EXPECT_EQ(child<QLabel>(titled, "topBarTitle").text(), "Settings");
}

TEST_F(DesktopShellTest, TheReceiveFolderButtonRevealsTheFolderAndTellsWhenItCannot) {
    // The host end of the messenger pair. It notes the name of each call on the channel and
    // answers it. The handler holds `this`, so the object has to stay where it was built; it is
    // therefore made in place.
    struct Host {
        explicit Host(engine::BinaryMessenger& app) {
            engine::BinaryMessenger::connectEnds(app, messenger);
            engine::MethodChannel(messenger, "tessary/file_actions")
                .setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    methods.push_back(call.method);
                    // The answer is read when the call comes, so a test can change it between two
                    // clicks. Methods other than "reveal" succeed with an empty value.
                    result->success(call.method == "reveal" ? revealAnswer : engine::EncodableValue());
                });
        }
        engine::BinaryMessenger messenger;
        bool revealAnswer = true;
        std::vector<std::string> methods;
    } host(services.messenger);

    QWidget window;
    window.resize(900, 300);
    DesktopTopBar bar(QStringLiteral("Search devices or files..."), std::nullopt, &window);
    bar.resize(900, DesktopTopBar::kHeight);
    window.show();
    bar.present(state->facades());
    auto& folder = child<IconButton>(bar, "receiveFolderButton");
    EXPECT_EQ(folder.toolTip(), QStringLiteral("Receive location · Used 0 B"));

    folder.click();
    ASSERT_TRUE(waitUntil([&] { return !host.methods.empty(); }));
    // The host has been called, but its answer may still be on the way. This turn lets a notice
    // appear before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.methods.back(), "reveal");
    EXPECT_EQ(window.findChild<QLabel*>("notice"), nullptr) << "revealed: no notice";

    // The host still reports success, with the value false; that value alone has to bring up the
    // notice.
    host.revealAnswer = false;
    folder.click();
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QLabel*>("notice") != nullptr; }));
    EXPECT_EQ(window.findChild<QLabel*>("notice")->text(), "Cannot open this file");
}

TEST_F(DesktopShellTest, TheBellCountsWaitingAndFailedItemsAndTheDialogListsTheSixNewest) {
    QWidget window;
    window.resize(900, 600);
    DesktopTopBar bar(QStringLiteral("Search devices or files..."), std::nullopt, &window);
    bar.resize(900, DesktopTopBar::kHeight);
    window.show();
    bar.present(state->facades());
    auto& bell = child<IconButton>(bar, "notificationsButton");
    EXPECT_EQ(bell.toolTip(), "No messages");
    EXPECT_FALSE(bell.isDotVisible());
    bell.click();
    AppDialog* empty = openDialog("desktopNotificationsDialog");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel*>("notificationsEmpty")->text(), "No messages");
    // The next dialog has the same object name, and openDialog() returns the first visible one it
    // meets.
    closeDialogs();

    // Oldest first: p = pending incoming, f = failed (either direction); one received message is not counted.
    const std::pair<const char*, TransferStatus> rows[] = {
        {"p1", TransferStatus::pending}, {"f1", TransferStatus::failed}, {"p2", TransferStatus::pending},
        {"f2", TransferStatus::failed},  {"ok", TransferStatus::received}, {"f3", TransferStatus::failed},
        {"f4", TransferStatus::failed},  {"p3", TransferStatus::pending}, {"f5", TransferStatus::failed}};
    // Runs from 1 to 9 in the order of the rows, so the last row is the newest message. Only f2 is
    // outgoing, which shows that a failed message counts whichever way it went.
    int minute = 0;
    for (const auto& [id, status] : rows) {
        const auto direction = std::string_view(id) == "f2" ? TransferDirection::outgoing : TransferDirection::incoming;
        seed(message(id, status, direction, ++minute));
    }
    bar.present(state->facades());
    // Three pending and five failed messages make 8; the received one is the ninth and is left
    // out.
    EXPECT_EQ(bell.toolTip(), "Awaiting confirmation: 8");
    EXPECT_TRUE(bell.isDotVisible());

    bell.click();
    AppDialog* dialog = openDialog("desktopNotificationsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Awaiting confirmation");
    QStringList listed;
    QStringList withReceive;
    for (QWidget* row : dialog->findChildren<QWidget*>("notificationRow")) {
        listed << row->property("messageId").toString();
        if (row->findChild<QPushButton*>("receiveButton") != nullptr) {
            withReceive << row->property("messageId").toString();
        }
        const QString subtitle = row->findChild<QLabel*>("notificationSubtitle")->text();
        EXPECT_EQ(subtitle, row->property("messageId").toString().startsWith('p') ? "Awaiting confirmation" : "Failed");
    }
    // Newest first and cut at six: of the eight counted, f1 and p1 are the oldest and drop out.
    // The order can be compared because findChildren() gives the rows in the order of the dialog's
    // children.
    EXPECT_EQ(listed, (QStringList{"f5", "p3", "f4", "f3", "f2", "p2"}));
    EXPECT_EQ(withReceive, (QStringList{"p3", "p2"}));

    // The list does not follow changes while it is open.
    seed(message("p4", TransferStatus::pending, TransferDirection::incoming, ++minute));
    EXPECT_EQ(dialog->findChildren<QWidget*>("notificationRow").size(), 6);

    // "Receive" accepts the item and then closes the dialog by itself.
    QPointer<AppDialog> guard(dialog);
    // The first button belongs to p3, the newest row that waits for confirmation; f5 above it has
    // none.
    dialog->findChildren<QPushButton*>("receiveButton").front()->click();
    // The QPointer turns null when the dialog is deleted, so the wait holds whether the dialog is
    // hidden or destroyed.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    closeDialogs();

    // Reopened, it lists the messages as they are now.
    bell.click();
    AppDialog* reopened = openDialog("desktopNotificationsDialog");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->findChildren<QWidget*>("notificationRow").front()->property("messageId").toString(), "p4");
    closeDialogs();
}

TEST_F(DesktopShellTest, TheHelpDialogExplainsDiscoveryAndTheConfirmation) {
    QWidget window;
    // Returns while the dialog is still open, so the test can go on to read it and click its
    // button.
    AppDialog* dialog = showDesktopHelp(&window, state->facades());
    EXPECT_EQ(dialog->windowTitle(), "Vantrel Help");
    EXPECT_EQ(dialog->findChild<QLabel*>("helpText")->text(),
              "Scanning nearby Vantrel users. Seamless sharing\nwith P2P Wi-Fi technology.\nConfirm before receiving files");
    QPointer<AppDialog> guard(dialog);
    dialog->findChild<QPushButton*>("okButton")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

// The help and the notifications close at a click beside them, like their own buttons.
TEST_F(DesktopShellTest, AClickBesideTheHelpOrTheNotificationsClosesThem) {
    // Both functions share one signature, so the same steps run for each, in a fresh window per
    // round.
    for (AppDialog* (*show)(QWidget*, const AppFacades&) : {&showDesktopHelp, &showDesktopNotifications}) {
        QWidget window;
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QPointer<AppDialog> dialog = show(&window, state->facades());
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        // The click enters at the window and not at a chosen widget, so what the dialog does with
        // input beside itself takes part. The point is near the corner of the 900 x 600 window,
        // away from the dialog.
        clickThroughWindowSystem(*window.windowHandle(), QPoint(20, 20));
        // The message is built only on failure, and then the dialog is known to exist still.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); })) << dialog->objectName().toStdString();
    }
}

TEST(DesktopFormatTest, FormatBytes) {
    // Units step at powers of 1024 and are chosen before rounding: 1048575 is one byte short of 1
    // MB and so reads "1024.0 KB". The last row is 5 GB plus about a tenth of one, hence "5.1 GB".
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "0 B"},           {512, "512 B"},       {1023, "1023 B"},         {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"}, {5LL * 1073741824 + 107374183, "5.1 GB"}};
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
    }
}

TEST_F(DesktopShellTest, TheHomeShellShowsOneDesktopShellThatFollowsTheState) {
    auto* home = new HomeShell(AppLayout::desktop);
    AppScope scope(*state, home);
    scope.resize(1280, 720);
    scope.show();
    ASSERT_TRUE(waitUntil([&] { return home->desktopShell() != nullptr; }));
    DesktopShell* shell = home->desktopShell();
    auto& chats = child<DesktopSidebarItem>(*shell, "chatsItem");

    seed(message("m1", TransferStatus::received, TransferDirection::incoming, 1));
    // No event is handled between the seeding and this line, so a rebuild that the seeding asked
    // for is part of the single one expected below.
    const int builds = home->content().buildCount();
    for (int i = 0; i < 42; ++i) {
        state->testAccess().conversations().countIncomingMessage(kPeer);
        // No event is handled inside the loop either, so all 42 notifications are in before the
        // event loop runs again, and one rebuild can serve them.
        state->notifyListeners();
    }
    ASSERT_TRUE(waitUntil([&] { return chats.badge().count() == 42; }));
    EXPECT_EQ(home->content().buildCount(), builds + 1) << "42 notifications, one present";
    EXPECT_EQ(home->desktopShell(), shell) << "the same shell: its pages keep their state";
    EXPECT_EQ(chats.badge().text(), "42");
}

// The smallest desktop window, 720 x 500, keeps its size with the shell in it, and every control of the
// sidebar comes into view (as focus or the scroll bar bring it) and takes a click there. A tall window
// keeps the sidebar's look: no scroll bar, and settings and help at the bottom; and the wide sidebar
// does not count in the least width.
TEST_F(DesktopShellTest, TheSmallestWindowKeepsItsSizeAndEverySidebarControlScrollsIntoReach) {
    auto* home = new HomeShell(AppLayout::desktop);
    AppScope scope(*state, home);
    // The style sheet and the font take part in size hints, so the least size is measured with the
    // application's own look.
    installAppTheme(scope, buildAppTheme(Brightness::light));
    scope.resize(720, 500);
    scope.show();
    ASSERT_TRUE(waitUntil([&] { return home->desktopShell() != nullptr; }));
    DesktopShell& shell = *home->desktopShell();
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().width() == DesktopSidebar::kCompactWidth; }));
    // A window's layout keeps it at least as large as its content's minimum, so a page or sidebar
    // asking for more would have pushed it beyond 720 x 500.
    EXPECT_EQ(scope.size(), QSize(720, 500)) << "the window's least size is " << scope.minimumSizeHint().width()
                                             << " x " << scope.minimumSizeHint().height();

    for (const char* name : {"discoverItem", "chatsItem", "mediaItem", "cloudItem", "meItem", "scanButton",
                             "settingsItem", "helpItem"}) {
        auto& control = child<QAbstractButton>(shell, name);
        QRect seen = scope.rect();
        // Walks up from the control to the scope. Each scroll area on the way is scrolled just far
        // enough to show the control, and its viewport then cuts `seen` down to what it lets
        // through.
        for (QWidget* above = control.parentWidget(); above != &scope; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(&control, 0, 0);
                seen &= QRect(area->viewport()->mapTo(&scope, QPoint(0, 0)), area->viewport()->size());
            }
        }
        // Mapped only after the walk, because scrolling moves the control.
        const QRect box(control.mapTo(&scope, QPoint(0, 0)), control.size());
        EXPECT_TRUE(seen.contains(box)) << name << " lies at " << box.x() << "," << box.y() << " " << box.width()
                                        << "x" << box.height() << " outside what shows of it";
        // childAt() gives the widget on top at that point, so a control that is in view but
        // covered by another fails here.
        EXPECT_EQ(scope.childAt(box.center()), &control) << name;
    }
    EXPECT_EQ(child<DesktopSidebarItem>(shell, "helpItem").width(), DesktopSidebarItem::kCompactHeight)
        << "the compact items stay square while the column scrolls";

    scope.resize(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().width() == DesktopSidebar::kWidth; }));
    // The sidebar counts with its compact 72 px, plus 1 px and the pages' least width, although it
    // is 248 px wide at this moment.
    EXPECT_EQ(shell.minimumSizeHint().width(),
              DesktopSidebar::kCompactWidth + 1 + child<QWidget>(shell, "desktopPageStack").minimumSizeHint().width())
        << "the wide sidebar would widen a window laid out before the shell turns compact";
    auto& help = child<QAbstractButton>(shell, "helpItem");
    EXPECT_TRUE(waitUntil([&] {
        // The point (0, height) is the item's lower edge. It is mapped anew on each try, as the
        // layout may still be settling.
        return help.mapTo(&shell.sidebar(), QPoint(0, help.height())).y() == shell.sidebar().height() - 16;
    })) << "help sits 16 px above the bottom, at " << help.mapTo(&shell.sidebar(), QPoint(0, help.height())).y();
    for (const QScrollBar* bar : shell.sidebar().findChildren<QScrollBar*>()) {
        EXPECT_FALSE(bar->isVisible()) << "a tall window shows the sidebar without a scroll bar";
    }
}

// Renders the shell in both looks, wide and as a rail while scanning, and the notifications dialog;
// the pictures go to VANTREL_SHELL_RENDER_DIR when it is set.
TEST_F(DesktopShellTest, RendersInBothLooks) {
    const QString folder = qEnvironmentVariable("VANTREL_SHELL_RENDER_DIR");
    const auto save = [&folder](const QImage& image, const QString& name) {
        if (!folder.isEmpty()) {
            image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    };
    // One waiting and one failed message give the dialog both kinds of row, and the unread count
    // gives the chats item a badge.
    seed(message("p1", TransferStatus::pending, TransferDirection::incoming, 1));
    seed(message("f1", TransferStatus::failed, TransferDirection::outgoing, 2));
    state->testAccess().conversations().countIncomingMessage(kPeer);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const QString look = brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        // The light round ends with the scan running. The dark round must start idle, or its click
        // on the scan button would stop the scan.
        state->testAccess().peers().setScanning(false);
        const AppTheme theme = buildAppTheme(brightness);
        QWidget root;
        root.setStyleSheet(theme.styleSheet);
        root.setPalette(theme.palette);
        root.setFont(theme.font);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        // Owned by `root`, which is new in each round, so the dark look starts again from the wide
        // sidebar and the discovery page.
        auto* shell = new DesktopShell(&root);
        layout->addWidget(shell);
        root.resize(1280, 720);
        shell->present(state->facades());
        root.show();
        QCoreApplication::processEvents();
        const auto pixelAt = [&root](const QImage& image, QWidget& widget, QPoint point) {
            // The picture has device pixels: at a ratio of 2 the point (10, 20) of `root` is read
            // at (20, 40). rgb() leaves alpha out of the comparison.
            return image.pixelColor(widget.mapTo(&root, point) * image.devicePixelRatio()).rgb();
        };
        QImage image = root.grab().toImage();
        auto& discover = child<DesktopSidebarItem>(*shell, "discoverItem");
        EXPECT_EQ(pixelAt(image, discover, QPoint(4, discover.height() / 2)), QColor::fromRgba(AppColors::kAccent).rgb())
            << "the selected item sits on the accent";
        save(image, QStringLiteral("desktop_shell_") + look);

        root.resize(900, 720);
        child<QAbstractButton>(*shell, "settingsItem").click();
        // Starting the scan leads from settings back to discovery, so the rail picture shows
        // discovery with the scan under way.
        child<QAbstractButton>(*shell, "scanButton").click();
        shell->present(state->facades());
        ASSERT_TRUE(waitUntil([&] { return shell->sidebar().width() == DesktopSidebar::kCompactWidth; }));
        image = root.grab().toImage();
        auto& scan = child<QAbstractButton>(*shell, "scanButton");
        // Three pixels below the top edge, to read the button's background and not what is drawn
        // in its middle.
        EXPECT_EQ(pixelAt(image, scan, QPoint(scan.width() / 2, 3)), QColor::fromRgba(AppColors::kAlertRed).rgb())
            << "scanning: the button is red";
        save(image, QStringLiteral("desktop_shell_rail_") + look);

        AppDialog* dialog = showDesktopNotifications(&root, state->facades());
        QCoreApplication::processEvents();
        save(dialog->grab().toImage(), QStringLiteral("desktop_notifications_") + look);
        closeDialogs();
        dialog = showDesktopHelp(&root, state->facades());
        QCoreApplication::processEvents();
        save(dialog->grab().toImage(), QStringLiteral("desktop_help_") + look);
        closeDialogs();
    }
}

} // namespace
} // namespace vantrel
