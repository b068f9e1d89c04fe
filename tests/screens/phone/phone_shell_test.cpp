/*
 * Checks the phone layout as a whole: when it is chosen, how the floating tab bar switches between
 * the tab roots, and how pages open above them. State reaches the bar by notification, so the
 * unread badge is awaited after each one, while selecting a tab acts at once and only its
 * animations take time. Animated values are either waited for or set to a fixed moment, and drawn
 * results are judged by thresholds on pixels.
 */
#include "screens/phone/phone_shell.h"

#include <fstream>

#include <QAbstractButton>
#include <QTemporaryDir>

#include "app/app_state_test_access.h"
#include "app/player_sessions.h"
#include "screens/desktop/shell/desktop_shell.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/phone/phone_media_player_page.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "support/scoped_environment.h"
#include "theme/app_colors.h"
#include "utils/task_lifetime.h"

namespace vantrel {
namespace {

using PhoneShellTest = PhoneStateFixture;

constexpr char kPeer[] = "ts-android-peer01";

// The layout follows the platform test alone: a desktop shell stays a desktop shell in a phone-sized
// window.
TEST_F(PhoneShellTest, TheHomeShellChoosesTheLayoutByThePlatformTestNotBySize) {
    // The layout is passed in explicitly, and the fixture's phone-sized window must not override
    // it. The inner shell is awaited, as it may not exist straight after showing.
    auto* desktop = new HomeShell(AppLayout::desktop);
    showInScope(desktop);
    ASSERT_TRUE(waitUntil([&] { return desktop->desktopShell() != nullptr; }));
    EXPECT_EQ(desktop->phoneShell(), nullptr);

    PhoneShell& phone = showPhoneShell();
    EXPECT_EQ(phone.width(), kPhoneWindow.width());
    EXPECT_EQ(phone.selectedTab(), PhoneTabIndex::discover);
}

TEST_F(PhoneShellTest, TheBarFloatsOverTheTabsWithTheFiveTabsInOrder) {
    PhoneShell& shell = showPhoneShell();
    PhoneTabBar& bar = shell.tabBar();
    ASSERT_EQ(bar.count(), PhoneShell::kTabCount);
    const QStringList labels{"Discover", "Chats", "Media", "Cloud", "Me"};
    for (int index = 0; index < bar.count(); ++index) {
        EXPECT_EQ(bar.item(index)->text(), labels[index]);
        EXPECT_EQ(bar.item(index)->isSelected(), index == 0);
    }
    // Mapped into the shell's coordinates, since the bar's own position is relative to its parent.
    // right() and bottom() are the last pixels inside, hence the - 1 below: in a window 360 wide,
    // a bar ending at 343 leaves 360 - 1 - 343 = 16.
    const QRect barRect(bar.mapTo(&shell, QPoint(0, 0)), bar.size());
    EXPECT_EQ(barRect.left(), PhoneShell::kBarSideMargin);
    EXPECT_EQ(kPhoneWindow.width() - 1 - barRect.right(), PhoneShell::kBarSideMargin);
    EXPECT_EQ(kPhoneWindow.height() - 1 - barRect.bottom(), PhoneShell::kBarBottomMargin);
    EXPECT_EQ(bar.height(), 68);
    // The tab root runs under the bar to the window's bottom.
    PhonePage* discover = shell.tabRoot(PhoneTabIndex::discover);
    // The point at y = height() is the first one below the page, so here it equals the window's
    // height without a - 1.
    EXPECT_EQ(discover->mapTo(&shell, QPoint(0, discover->height())).y(), kPhoneWindow.height());
}

// The home shell builds the layout before placing it under the application's scope, where some
// screens find what they hand on to the shared pages: presented outside, the layout shows nothing
// yet and shows the state as soon as it is placed.
TEST_F(PhoneShellTest, ALayoutPresentedOutsideTheScopeShowsTheStateOncePlacedUnderIt) {
    auto* shell = new PhoneShell;
    shell->present(state->facades());
    EXPECT_TRUE(shell->tabBar().item(0)->text().isEmpty());

    // present() is not called again: being placed under the scope must be enough for the layout to
    // show the state it was given earlier.
    showInScope(shell);
    EXPECT_EQ(shell->tabBar().item(0)->text(), text(TextKey::discover));
    EXPECT_EQ(shell->tabBar().item(4)->text(), text(TextKey::me));
}

TEST_F(PhoneShellTest, TappingATabShowsItsRootAndTappingItAgainChangesNothing) {
    PhoneShell& shell = showPhoneShell();
    PhoneTabBar& bar = shell.tabBar();
    // The roots are remembered before the first tap, so that the later comparison can tell a kept
    // page from one built anew.
    PhonePage* chats = shell.tabRoot(PhoneTabIndex::chats);
    PhonePage* media = shell.tabRoot(PhoneTabIndex::media);

    tap(*bar.item(1));
    EXPECT_EQ(shell.selectedTab(), PhoneTabIndex::chats);
    EXPECT_TRUE(chats->isVisible());
    EXPECT_TRUE(bar.item(1)->isSelected());
    EXPECT_FALSE(bar.item(0)->isSelected());
    // The position counts in tabs, so 1.0 is the highlight resting on the second tab.
    ASSERT_TRUE(waitUntil([&] { return bar.highlightPosition() == 1.0; })) << "the highlight slides over";

    tap(*bar.item(2));
    EXPECT_TRUE(media->isVisible());
    EXPECT_FALSE(chats->isVisible());
    tap(*bar.item(1));
    tap(*bar.item(1));
    EXPECT_EQ(shell.selectedTab(), PhoneTabIndex::chats);
    EXPECT_EQ(shell.tabRoot(PhoneTabIndex::chats), chats) << "each tab root lives as long as the shell";
    EXPECT_TRUE(chats->isVisible());
}

// A newly selected tab's label turns to the accent and bold over 220 ms with its icon's rise; the
// label it leaves turns back the same way.
TEST_F(PhoneShellTest, TabLabelsChangeTheirStyleOverTheSelectionsAnimation) {
    PhoneShell& shell = showPhoneShell();
    PhoneTabItem& discover = *shell.tabBar().item(0);
    PhoneTabItem& media = *shell.tabBar().item(2);
    // The first tab's own selection may still be animating after the shell appears, and its colour
    // would then lie between the two values compared below.
    ASSERT_TRUE(waitUntil([&] { return discover.selection().state() == QAbstractAnimation::Stopped; }));
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    const QColor secondary = QColor::fromRgba(AppColors::colorSet(Brightness::light).secondaryText);
    EXPECT_EQ(discover.labelColor(), accent);
    EXPECT_EQ(discover.labelWeight(), QFont::Bold);
    EXPECT_EQ(media.labelColor(), secondary);
    EXPECT_EQ(media.labelWeight(), QFont::Medium);

    tap(media);
    // One tap starts both animations, that of the tab selected and that of the tab left, and both
    // must follow the same timing.
    for (PhoneTabItem* item : {&media, &discover}) {
        EXPECT_EQ(item->selection().duration(), 220);
        EXPECT_EQ(item->selection().easingCurve().type(), QEasingCurve::OutCubic);
        ASSERT_EQ(item->selection().state(), QAbstractAnimation::Running);
        // Paused so that real time cannot move it on, then set to half of the 220 ms. OutCubic has
        // by then covered 1 - 0.5^3 = 0.875 of the way, so colour and weight must lie strictly
        // between their two ends.
        item->selection().pause();
        item->selection().setCurrentTime(110);
        EXPECT_NE(item->labelColor(), accent);
        EXPECT_NE(item->labelColor(), secondary);
        EXPECT_GT(item->labelWeight(), QFont::Medium);
        EXPECT_LT(item->labelWeight(), QFont::Bold);
        // The end time brings the final style, so the checks after the loop need no waiting.
        item->selection().setCurrentTime(220);
    }
    EXPECT_EQ(media.labelColor(), accent);
    EXPECT_EQ(media.labelWeight(), QFont::Bold);
    EXPECT_EQ(discover.labelColor(), secondary);
    EXPECT_EQ(discover.labelWeight(), QFont::Medium);
}

// The bar shows what lies behind it blurred: a hard edge between red and blue under it comes through
// as a soft blend.
TEST(PhoneTabBarBackdropTest, TheBarBlursWhatLiesBehindIt) {
    EXPECT_EQ(PhoneTabBar::kBackdropBlur, 28);
    QWidget window;
    window.resize(300, 100);
    for (const auto& [color, left] : {std::pair{Qt::red, 0}, std::pair{Qt::blue, 150}}) {
        auto* half = new QWidget(&window);
        // Without this a plain child widget would not paint its palette's window colour, and the
        // bar would have nothing coloured behind it.
        half->setAutoFillBackground(true);
        QPalette palette = half->palette();
        palette.setColor(QPalette::Window, color);
        half->setPalette(palette);
        half->setGeometry(left, 0, 150, 100);
    }
    // Created after the two halves and therefore stacked above them, as later siblings lie on top.
    auto* bar = new PhoneTabBar({}, &window);
    bar->setGeometry(0, 16, 300, PhoneTabBar::kHeight);
    window.show();
    const QImage shot = bar->grab().toImage();
    // The bar starts at x = 0, so x means the same in the picture as in the window: 30 and 270 lie
    // 120 pixels from the edge at 150, and 34 is half the bar's height. The bar's own tint mixes
    // in, so the checks compare channels instead of exact colours.
    const QColor left = shot.pixelColor(30, 34);
    const QColor middle = shot.pixelColor(150, 34);
    const QColor right = shot.pixelColor(270, 34);
    EXPECT_GT(left.red(), left.blue() + 30) << "red comes through on the left";
    EXPECT_GT(right.blue(), right.red() + 30) << "blue on the right";
    EXPECT_LT(std::abs(middle.red() - middle.blue()), 40) << "blended at the edge";
    // A plain white or grey cover would have as much green as red, so the surplus of red shows
    // that the background really comes through.
    EXPECT_GT(middle.red(), middle.green() + 20) << "the edge is blurred, not covered";

    // Black up to x = 31 and white from 32, so that any grey in the result can only come from the
    // blur.
    const QImage edge = [] {
        QImage image(64, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        for (int y = 0; y < 16; ++y) {
            for (int x = 32; x < 64; ++x) {
                image.setPixelColor(x, y, Qt::white);
            }
        }
        return image;
    }();
    const QImage soft = PhoneTabBar::blurred(edge, PhoneTabBar::kBackdropBlur);
    ASSERT_EQ(soft.size(), edge.size());
    // Unblurred, the pixel two left of the edge would be 0 and the one two right of it 255. Both
    // must have moved clearly towards each other, with the dark side still the darker.
    EXPECT_GT(qGray(soft.pixel(30, 8)), 40);
    EXPECT_LT(qGray(soft.pixel(34, 8)), 215);
    EXPECT_LT(qGray(soft.pixel(30, 8)), qGray(soft.pixel(34, 8)));
}

// The shell rebuilds on the state's notification, so the count reaches the chats tab while another
// tab shows.
TEST_F(PhoneShellTest, TheChatsBadgeFollowsTheTotalUnreadCount) {
    PhoneShell& shell = showPhoneShell();
    PhoneTabBadge& badge = *shell.tabBar().badge();
    EXPECT_FALSE(badge.isVisible()) << "no unread message, no badge";
    state->testAccess().conversations().addConversationContact(kPeer);
    struct Row {
        int total;
        QString text;
    };
    // Carried over from row to row, because messages add up: 7 are counted first, then 92 more to
    // reach 99, 1 for 100 and 50 for 150.
    int counted = 0;
    for (const Row& row : {Row{7, "7"}, Row{99, "99"}, Row{100, "99+"}, Row{150, "99+"}}) {
        for (; counted < row.total; ++counted) {
            state->testAccess().conversations().countIncomingMessage(kPeer);
        }
        state->notifyListeners();
        // count() holds the true total and only the text is capped, from 100 on, so 100 and 150
        // both read "99+".
        ASSERT_TRUE(waitUntil([&] { return badge.count() == row.total; })) << row.total;
        EXPECT_TRUE(badge.isVisible());
        EXPECT_EQ(badge.text(), row.text);
        EXPECT_GE(badge.width(), 18);
        EXPECT_EQ(badge.height(), 18);
    }
    EXPECT_EQ(shell.selectedTab(), PhoneTabIndex::discover);
    // The badge stands out of the chats icon: 8 px above its top, 11 px beyond its right edge.
    const PhoneTabItem& chats = *shell.tabBar().item(PhoneTabBar::kChatsIndex);
    // The icon's rectangle is relative to its tab item, so it is moved into the bar's coordinates,
    // in which the badge is placed.
    const QRect icon = chats.iconRect().translated(chats.pos());
    EXPECT_EQ(badge.y(), icon.top() - 8);
    EXPECT_EQ(badge.geometry().right(), icon.right() + 11);

    state->testAccess().conversations().markContactRead(kPeer);
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return badge.count() == 0; }));
    EXPECT_FALSE(badge.isVisible());
}

// On a phone the full player is a page of its own over the tabs (the mini player hides meanwhile);
// its back button pops it.
TEST_F(PhoneShellTest, APhoneShowsTheFullPlayerAsAPageOverTheTabs) {
    // Holds until the test ends; being declared first, it is undone last, after the objects below
    // are gone. Other tests show the phone shell without it, but here the player has to settle on
    // the phone layout too.
    const ScopedEnvironment phone("VANTREL_LAYOUT", "phone");
    PhoneShell& shell = showPhoneShell();
    QTemporaryDir folder;
    const std::string path = folder.filePath("song.mp3").toStdString();
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // player is asked for the file. Its 17 characters are the size given below.
    std::ofstream(path) << "not really a song";
    MediaFileRef song;
    song.id = "import-song";
    song.displayName = "song.mp3";
    song.kind = MediaFileKind::audio;
    song.bytes = 17;
    song.localPath = path;

    // Keeps the started task while the test goes on without waiting for its end. Declared after
    // the folder, it is destroyed before the file is removed.
    TaskLifetime tasks;
    tasks.start(MediaFileOperations::showMediaPlayer(&shell, state->facades().media, song, {},
                                                     MediaFileOperations::AdGate::alreadyRun));
    PhoneMediaPlayerPage* page = nullptr;
    // The top page is looked up anew on each try, as it is null or another page until the player's
    // page has been pushed.
    ASSERT_TRUE(waitUntil([&] {
        page = qobject_cast<PhoneMediaPlayerPage*>(shell.navigator().topPage());
        return page != nullptr && page->isVisible();
    }));
    EXPECT_EQ(page->screen().file().id, song.id);
    EXPECT_TRUE(state->testAccess().playerSessions().mediaPlayerRouteOpen());
    EXPECT_FALSE(state->testAccess().playerSessions().desktopPlayerSession()) << "no desktop player on a phone";

    child<QAbstractButton>(page->screen(), "playerBack").click();
    // Both are awaited together: the page has to leave the navigator, and the record that a player
    // is open has to be cleared with it.
    EXPECT_TRUE(waitUntil([&] {
        return shell.navigator().topPage() == nullptr && !state->testAccess().playerSessions().mediaPlayerRouteOpen();
    }));
}

} // namespace
} // namespace vantrel
