/*
 * Tests the two floating media players, a small tab docked at a window side and a larger panel
 * inside the main window, from pure geometry up to playback from a WebDAV folder. The geometry
 * tests call plain functions with numbers. The others build a player on a shown host window,
 * change the session, settings or window through the fixture's state, and wait until the widget
 * follows. Those waits matter because much of the reaction arrives through the event loop, while a
 * check without a wait demands that the change has already happened. The drive tests add a local
 * server and a cloud browser to the same fixture.
 */
#include "screens/media/player/floating_mini_player.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/cloud_playback.h"
#include "app/facades/playback_facade.h"
#include "app/player_sessions.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/webdav_server.h"
#include "models/appearance.h"
#include "platform/media_player_window_service.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/media/player/desktop_floating_player.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/media/player/player_button.h"
#include "screens/media/player/player_geometry.h"
#include "screens/media/player/player_test_fixture.h"
#include "screens/shown_whole_checks.h"
#include "support/scoped_environment.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

namespace geometry = player_geometry;
using namespace std::chrono_literals;
using player_test::runFor;
using player_test::waitUntil;

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
public:
    // The filter is a separate object, so the watched widget needs no subclass. Qt drops a filter
    // by itself when the filter object is destroyed.
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // Returning false passes the event on, so the widget still paints while it is counted.
        return false;
    }
};

// The width is 36% of the window's, held between 380 and 500, and the height 80%, held between 520
// and 780. A 1280 x 720 window gives 460.8 x 576. In 1920 x 1080 both values (691.2 and 864) hit
// their upper limits, in 1000 x 720 the width of 360 is raised to 380, and in 1099 x 600 the
// height of 480 is raised to 520. The left start jumps from 88 to 264 once the window is 1100
// wide.
TEST(FloatingPlayerGeometryTest, ThePanelsSizeAndPlaceInCommonWindows) {
    struct Case {
        QSizeF window;
        QSizeF panel;
        QPointF start;
    };
    const std::vector<Case> cases = {
        {{1280, 720}, {460.8, 576}, {264, 40}}, {{1920, 1080}, {500, 780}, {264, 40}},
        {{1000, 720}, {380, 576}, {88, 40}},    {{1099, 600}, {395.64, 520}, {88, 40}},
        {{1100, 1200}, {396, 780}, {264, 40}},
    };
    for (const Case& row : cases) {
        const QSizeF panel = geometry::panelSize(row.window);
        // The sizes are products of fractions such as 0.36, so they are compared with a tolerance,
        // while the start is made of whole numbers and must match exactly.
        EXPECT_NEAR(panel.width(), row.panel.width(), 1e-9) << row.window.width();
        EXPECT_NEAR(panel.height(), row.panel.height(), 1e-9) << row.window.height();
        EXPECT_EQ(geometry::panelStart(row.window), row.start) << row.window.width();
    }
}

TEST(FloatingPlayerGeometryTest,
     APanelDraggedAwayStopsAtTheWindowsEdgesAndATooNarrowWindowKeepsItBesideTheSidebar) {
    const QSizeF window(1280, 720);
    const QSizeF panel = geometry::panelSize(window);
    // The panel keeps 16 pixels from the top, right and bottom edges, and its left limit is the
    // start beside the sidebar. Here x may run from 264 to 1280 - 460.8 - 16 = 803.2 and y from 16
    // to 720 - 576 - 16 = 128. A coordinate already inside its range is left alone.
    const std::vector<std::pair<QPointF, QPointF>> drags = {
        {{5000, 40}, {1280 - 460.8 - 16, 40}},
        {{-300, -300}, {264, 16}},
        {{500, 5000}, {500, 720 - 576 - 16}},
    };
    for (const auto& [wanted, placed] : drags) {
        const QPointF at = geometry::clampPanel(wanted, window, panel);
        EXPECT_NEAR(at.x(), placed.x(), 1e-9);
        EXPECT_NEAR(at.y(), placed.y(), 1e-9);
    }
    // Both ranges are inverted here: the largest x would be 600 - 500 - 16 = 84, below the least
    // of 88, and the largest y 500 - 520 - 16 = -36, below 16. The lower limit has to win, so the
    // panel runs past the right and bottom edges instead of covering the sidebar. A plain
    // std::clamp may not be given such a range.
    EXPECT_EQ(geometry::clampPanel({900, 40}, QSizeF(600, 500), QSizeF(500, 520)), QPointF(88, 16));
}

TEST(FloatingPlayerGeometryTest, TheMiniPlayerDocksAfter36PixelsAndStaysInItsBand) {
    // Each row holds the side before the drag (true for right), the horizontal distance, and the
    // side after it. The threshold of 36 is inclusive and counts just towards the opposite side,
    // so a drag of -200 on the left side changes nothing.
    const std::vector<std::tuple<bool, qreal, bool>> drags = {
        {false, 35, false}, {false, 36, true}, {true, -35, true}, {true, -36, false}, {false, -200, false},
    };
    for (const auto& [right, dragged, expected] : drags) {
        EXPECT_EQ(geometry::miniDocksRightAfterDrag(right, dragged), expected) << right << " " << dragged;
    }
    // For a height of 720 the band of allowed tops runs from 72 to 720 - 164 = 556, and clamp
    // pulls values outside it to the nearer end.
    const geometry::Range band = geometry::miniVerticalBand(720);
    EXPECT_EQ(band.min, 72);
    EXPECT_EQ(band.max, 720 - 164);
    EXPECT_EQ(band.clamp(-50), 72);
    EXPECT_EQ(band.clamp(5000), 556);
    EXPECT_EQ(geometry::miniInitialTop(720), (720 - 76) / 2.0);
    // The inset changes at the same width of 1100 as the panel's start, which lies 16 further
    // right in both layouts (248 and 264, 72 and 88). With the flag set the inset is 0 even in a
    // wide window.
    EXPECT_EQ(geometry::miniLeftInset(1100, false), 248);
    EXPECT_EQ(geometry::miniLeftInset(1099, false), 72);
    EXPECT_EQ(geometry::miniLeftInset(1280, true), 0);
    // The second argument runs from 0, where the width is 56, to 1, where it is full. The full
    // width is 288 unless 72% of the window is less: a window of 300 gives 216.
    EXPECT_EQ(geometry::miniBarWidth(1280, 0), 56);
    EXPECT_EQ(geometry::miniBarWidth(1280, 1), 288);
    EXPECT_NEAR(geometry::miniBarWidth(300, 1), 216, 1e-9);
}

// Joins the player state to a real host window. The players in the tests are locals whose parent
// is this host: they are destroyed at the end of the test body, before the fixture, and so leave
// the host's child list before the host would delete its children.
class FloatingPlayersTest : public ::testing::Test, protected player_test::PlayerStateFixture {
protected:
    FloatingPlayersTest() {
        // The pixel positions expected in the tests, such as 248 and 322, follow from this size.
        // The host has to be shown because a child widget does not count as visible while its
        // parent is hidden.
        host.resize(1280, 720);
        host.show();
    }

    // A horizontal drag of `dx` pixels across the player, as the pointer gives it.
    void drag(QWidget* widget, int dx) {
        // This is the middle of the 72 x 76 tab. Each call starts with a press of its own, so the
        // distances of successive drags do not add up.
        const QPointF from(36, 38);
        const QPointF to = from + QPointF(dx, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(widget, &press);
        // The way is cut into four equal moves, so the widget sees a pointer travelling and not
        // one jump. For 35 pixels they end at 8.75, 17.5, 26.25 and 35, which is why the positions
        // stay floating point.
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = from + QPointF(dx * step / 4.0, 0);
            // Qt reports a move with no button of its own and the held buttons in the separate
            // mask, so the left button appears just in the second argument.
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(from) + QPointF(dx * step / 4.0, 0),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(widget, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(from) + QPointF(dx, 0),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &release);
    }

    // A press and release in the middle of `widget`, as a tap; with `twice`, the second press arrives
    // as the pointer's double click.
    static void tap(QWidget* widget, bool twice = false) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        // The release is sent with an empty mask because Qt's mask describes the buttons still
        // held after the event. sendEvent delivers directly, so the widget has handled each event
        // before the next one is made.
        const auto send = [widget, at](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(widget, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            // Qt replaces the second press of a double click with this event, so the whole order
            // is press, release, double click, release. A widget that acts on releases therefore
            // sees two of them.
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    }

    // How often the system's application was asked to open a file.
    long systemOpens() const { return std::count(hostCalls.begin(), hostCalls.end(), "open"); }

    // The host's "open" on "tessary/file_actions" opens every file in the system's application.
    void systemOpensEveryFile() {
        serve("tessary/file_actions", [](const engine::MethodCall&, engine::MethodResultSink& result) {
            result.success(engine::EncodableValue(true));
        });
    }

    QWidget host;
};

TEST_F(FloatingPlayersTest, AMiniPlayerDraggedThirtyFivePixelsKeepsItsSideAndThirtySixReDock) {
    FloatingMiniPlayer mini(state->facades().media, &host);
    EXPECT_FALSE(mini.isVisible());
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              true, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));
    // The left is the inset of 248 for windows at least 1100 wide, and the top is (720 - 76) / 2 =
    // 322.
    EXPECT_EQ(mini.geometry(), QRect(248, 322, 72, 76));
    drag(&mini, 35);
    EXPECT_FALSE(mini.isDockedRight());
    EXPECT_EQ(mini.x(), 248);
    drag(&mini, 36);
    EXPECT_TRUE(mini.isDockedRight());
    // QRect::right() is left + width - 1, so a tab touching the edge of a 1280 wide window ends at
    // 1279.
    EXPECT_EQ(mini.geometry().right(), 1279) << "its right edge at the window's";
    drag(&mini, -36);
    EXPECT_FALSE(mini.isDockedRight());
    state->testAccess().playerSessions().markMediaPlayerRouteOpened();
    EXPECT_TRUE(waitUntil([&] { return !mini.isVisible(); })) << "hidden while a full player is open";
}

TEST_F(FloatingPlayersTest, TheGuideSpeaksTheLanguageChosenAfterThePlayerWasMade) {
    // Chinese is set before the player is made and English after it, so text fixed in the
    // constructor would show up as Chinese below.
    state->testAccess().settings().setLanguage("zh-Hans");
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().settings().setLanguage("en");
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              true, {});
    const QWidget* guide = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The search starts at the host and repeats inside the wait, as the guide may not exist
        // yet when the session is set.
        guide = host.findChild<QWidget*>("miniPlayerGuide");
        return guide != nullptr && guide->isVisible();
    }));
    QStringList shown;
    for (const QLabel* label : guide->findChildren<QLabel*>()) {
        shown.append(label->text());
    }
    // The exact list also proves that the guide has no label beyond its title and body, and it
    // fixes their order.
    EXPECT_EQ(
        shown,
        QStringList({"Mini player",
                     "Peeks from the left edge; dims when idle\nTap: expand bar\nTap blank: collapse\nTap "
                     "bar: full screen"}));
    EXPECT_EQ(guide->findChild<QPushButton*>("miniPlayerGuideOk")->text(), "OK");
    // Every wrapped line of the body fits in the bubble.
    const auto* body = guide->findChild<QLabel*>("miniPlayerGuideBody");
    // heightForWidth gives the height the wrapped text needs at the label's present width, so a
    // smaller label would cut off its last lines.
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    EXPECT_LE(body->geometry().bottom(), guide->height());
}

// OK dismisses the guide for good: the notification of its own mark and later playback changes place
// the player again without it.
TEST_F(FloatingPlayersTest, TheGuideStaysAwayAfterItsOk) {
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              true, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isGuideVisible(); }));
    int changes = 0;
    // The context object ends the connection when it is destroyed. It is declared after the
    // counter, so it goes first and the lambda cannot touch a dead variable.
    const QObject listening;
    QObject::connect(&state->facades().media, &MediaFacade::changed, &listening, [&changes] { ++changes; });
    host.findChild<QPushButton*>("miniPlayerGuideOk")->click();
    // Checked without a wait: the click itself has to hide the guide, before the mark is stored
    // and announced.
    EXPECT_FALSE(mini.isGuideVisible());
    ASSERT_TRUE(waitUntil([&] { return state->facades().media.miniPlayerGuideShown() && changes > 0; }));
    EXPECT_FALSE(mini.isGuideVisible()) << "the mark's own notification";
    // The count is kept so that the next wait ends on a notification that came after the mark, not
    // on one already seen.
    const int marked = changes;
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("next.mp3", MediaFileKind::audio),
                                                              false, {});
    ASSERT_TRUE(waitUntil([&] { return changes > marked; }));
    EXPECT_TRUE(mini.isVisible());
    EXPECT_FALSE(mini.isGuideVisible()) << "a later change";
}

TEST_F(FloatingPlayersTest, ThePanelAppearsOnlyAfterARefusedWindowAndANewFileResetsItsPlaceButNotItsSize) {
    DesktopFloatingPlayer panel(state->facades().media, &host);
    const MediaFileRef first = writeFile("first.mp3", MediaFileKind::audio);
    state->testAccess().playerSessions().openDesktopMediaPlayer(first, {});
    // The fixture serves no player window here, so the request to open one is refused and the
    // session falls back to the panel inside the main window.
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().playerSessions().inlineDesktopPlayer(); }))
        << "no host window here";
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    // toRect rounds to whole pixels, so the width of 460.8 becomes 461.
    EXPECT_EQ(panel.geometry(), QRectF(264, 40, 460.8, 576).toRect());
    ASSERT_NE(panel.screen(), nullptr);
    EXPECT_EQ(panel.screen()->file().id, first.id);

    // A panel measured anew in this window would be 500 x 780, so finding the old size below
    // proves that it was kept. The move puts the panel away from its start, which makes the reset
    // of the place visible as well.
    host.resize(1920, 1080);
    panel.move(700, 300);
    const MediaFileRef second = writeFile("second.mp3", MediaFileKind::audio);
    state->testAccess().playerSessions().openDesktopMediaPlayer(second, {});
    // The wait compares file ids because the panel is visible all along and a screen for the first
    // file already exists.
    ASSERT_TRUE(waitUntil([&] { return panel.screen() && panel.screen()->file().id == second.id; }));
    EXPECT_EQ(panel.pos(), QPoint(264, 40)) << "a new file starts at the start";
    EXPECT_EQ(panel.size(), QRectF(264, 40, 460.8, 576).toRect().size()) << "the first size stays";

    state->testAccess().playerSessions().closeDesktopMediaPlayer();
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
}

// In the smallest window (720 x 500) the panel fits the window's height, so its lowest row of controls
// (repeat, previous, play, next, queue) stays in view, and a long song name is cut, never the panel.
TEST_F(FloatingPlayersTest, ThePanelFitsTheSmallestWindowWithALongName) {
    host.resize(720, 500);
    DesktopFloatingPlayer panel(state->facades().media, &host);
    MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    // Just the display name is made long, 247 characters in all. The file on disk keeps its short
    // name, so no file system limit comes into play.
    song.displayName = std::string(120, 'S') + " - " + std::string(120, 'A') + ".mp3";
    state->testAccess().playerSessions().openDesktopMediaPlayer(song, {});
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible() && panel.screen() != nullptr; }));
    // The panel's geometry is in its parent's coordinates, so the host's rectangle is built at the
    // origin and not taken from its place on the desktop.
    EXPECT_TRUE(QRect(QPoint(), host.size()).contains(panel.geometry())) << panel.geometry().height();
    // The two checks return text about what they find, and joining them lets one comparison with
    // an empty string cover both and print the findings when it fails.
    EXPECT_EQ(settled([&] { return outsideTheWindow(host, panel) + cutLabels(host, panel); }), "");
}

// The panel's own close button, over the player, speaks the language chosen, also one chosen after the
// panel was made.
TEST_F(FloatingPlayersTest, ThePanelsCloseButtonSaysCloseInTheChosenLanguage) {
    DesktopFloatingPlayer panel(state->facades().media, &host);
    state->testAccess().playerSessions().openDesktopMediaPlayer(writeFile("song.mp3", MediaFileKind::audio),
                                                                {});
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    // The button is looked up once and kept, so the same object has to change its text with each
    // language.
    const auto* close = panel.findChild<PlayerButton*>("desktopPlayerClose");
    ASSERT_NE(close, nullptr);
    // Neighbouring rows have different texts, so a wait cannot be satisfied by the tooltip left
    // over from the language before.
    const std::pair<const char*, QString> languages[] = {
        {"zh-Hans", QStringLiteral("关闭")}, {"de", QStringLiteral("Schließen")},
        {"ja", QStringLiteral("閉じる")},    {"ru", QStringLiteral("Закрыть")},
        {"en", QStringLiteral("Close")},
    };
    for (const auto& [language, text] : languages) {
        state->testAccess().settings().setLanguage(language);
        EXPECT_TRUE(waitUntil([&] { return close->toolTip() == text; }))
            << language << ": " << close->toolTip().toStdString();
    }
}

TEST_F(FloatingPlayersTest, ThePanelsBarFollowsTheLookChosenAfterThePanelWasMade) {
    // The light look is set explicitly, so the first colours do not depend on the default or on
    // the system's theme.
    state->testAccess().settings().setThemeMode(ThemeMode::light);
    DesktopFloatingPlayer panel(state->facades().media, &host);
    state->testAccess().playerSessions().openDesktopMediaPlayer(writeFile("song.mp3", MediaFileKind::audio),
                                                                {});
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    const auto* close = panel.findChild<PlayerButton*>("desktopPlayerClose");
    auto* bar = panel.findChild<QWidget*>("desktopPlayerDragHandle");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(bar, nullptr);
    // grab() renders the bar anew on each call, so the colour is the one it would paint now. The
    // pixel lies close to the corner, away from the bar's middle.
    const auto barColour = [bar] { return bar->grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(close->glyphColor(), QColor(0, 0, 0, 138));
    EXPECT_EQ(barColour(), QColor(0xF3, 0xF4, 0xF6));

    state->testAccess().settings().setThemeMode(ThemeMode::dark);
    EXPECT_TRUE(waitUntil([&] { return close->glyphColor() == QColor(255, 255, 255, 179); }));
    // There is no second wait here: the bar must have its new colour by the time the button has
    // taken its own.
    EXPECT_EQ(barColour(), QColor(0x1E, 0x1C, 0x24));
}

TEST_F(FloatingPlayersTest, ADoubleTapOnTheTabPlaysOrPausesAndOnlyASingleTapExpandsIt) {
    systemOpensEveryFile();
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              false, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));

    tap(&mini, /*twice=*/true);
    // Handed over to the system's application: playing opens it there again.
    EXPECT_TRUE(
        waitUntil([&] { return state->testAccess().playerSessions().miniPlayerSession()->isPlaying; }));
    EXPECT_EQ(systemOpens(), 1);
    // A single tap can be told from a double one only after the double click interval has passed.
    // Waiting longer than that gives a wrongly pending expansion time to happen before the check.
    runFor(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(mini.isExpanded()) << "a double tap does not slide the bar out";

    tap(&mini);
    EXPECT_TRUE(waitUntil([&] { return mini.isExpanded(); }));
    // The count is still that of the double tap, so the single tap expanded the bar without
    // starting playback.
    EXPECT_EQ(systemOpens(), 1);
}

TEST_F(FloatingPlayersTest, AnExpandedBarCollapsesAtOnceWhenTheApplicationLeavesTheForeground) {
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              false, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));
    for (const Qt::ApplicationState leaving :
         {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        mini.expand();
        ASSERT_TRUE(mini.isExpanded());
        // Emitting the signal by hand stands for the system's change of state. Slots connected
        // directly run inside the emission, so the check can follow without a wait, which is what
        // makes the collapse immediate.
        Q_EMIT qApp->applicationStateChanged(leaving);
        EXPECT_FALSE(mini.isExpanded()) << leaving;
    }
    mini.expand();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(mini.isExpanded()) << "coming back leaves the bar as it is";
}

// In-app playback failed and the player handed the file to the system's application: the mini
// player's play button opens it there again rather than retrying the start that failed.
TEST_F(FloatingPlayersTest, AfterAHandOverThePlayButtonOpensTheFileInTheSystemApplicationAgain) {
    players.none = true;
    systemOpensEveryFile();
    FloatingMiniPlayer mini(state->facades().media, &host);
    const MediaFileRef clip = writeFile("clip.webm", MediaFileKind::video);
    {
        // The block ends the screen's life before the mini player is expected, since the mini
        // player hides while a full player is open. The wait inside it makes sure that the file
        // was handed over and the session exists by then.
        MediaPlayerScreen screen(state->facades().media, {clip, {}, true});
        screen.show();
        ASSERT_TRUE(waitUntil(
            [&] { return systemOpens() == 1 && state->testAccess().playerSessions().miniPlayerSession(); }));
    }
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));
    mini.expand();
    auto* play = mini.findChild<PlayerButton*>("miniPlayerPlayPause");
    ASSERT_NE(play, nullptr);
    // The button becomes visible as the bar slides out, so it is not there to click straight after
    // expand().
    ASSERT_TRUE(waitUntil([&] { return play->isVisible(); }));
    play->click();
    EXPECT_TRUE(waitUntil([&] { return systemOpens() == 2; }));
    // The session plays once the system's application has answered, which comes after the open.
    EXPECT_TRUE(waitUntil([&] {
        const auto session = state->testAccess().playerSessions().miniPlayerSession();
        return session && session->isPlaying;
    }));
}

// A playing file notifies several times a second. The tab repaints only when its ring moves by a
// hundredth or falls back to the start: fifty notifications moving 0.005 in all paint nothing.
TEST_F(FloatingPlayersTest, TheTabRepaintsOnlyWhenItsRingMovesAHundredthOrFallsBackToTheStart) {
    // Repainting it synchronously paints whatever else of the window waits to be painted.
    QWidget flush(&host);
    flush.setGeometry(0, 0, 4, 4);
    flush.show();
    PaintCount flushPaints(flush);
    FloatingMiniPlayer mini(state->facades().media, &host);
    PaintCount paints(mini);
    ASSERT_TRUE(QCoro::waitFor(
        state->facades().media.player().play(writeFile("song.mp3", MediaFileKind::audio), {})));
    player_test::ScriptedPlayer* player = players.last();
    ASSERT_NE(player, nullptr);
    // The limits below are worked out from this length: 20 ms is 0.0001 of the ring, and fifty
    // such steps come to 1 s, or 0.005.
    ASSERT_EQ(player->length, 200s) << "a hundredth is 2 s";
    // Dimming after 4 s without a touch is the tab's last change of its own.
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible() && mini.isIdle(); }, 15s));
    // Moves the player, forces the waiting paints out and returns how many reached the tab. No
    // event loop runs between the move and the repaint, so the tab has to ask for its paint during
    // the move itself for it to be counted.
    const auto paintsAfter = [&](std::chrono::microseconds position) {
        player->moveTo(position);
        const int before = paints.count;
        const int flushed = flushPaints.count;
        flush.repaint();
        // Without this check a window that painted nothing at all would pass as a tab that had no
        // need to repaint.
        EXPECT_GT(flushPaints.count, flushed) << "the window was painted";
        return paints.count - before;
    };
    // Puts the ring at the start and flushes paints still pending. The count is dropped because it
    // may be either value.
    paintsAfter(0us);

    for (int step = 1; step <= 50; ++step) {
        EXPECT_EQ(paintsAfter(step * 20ms), 0) << "step " << step;
    }
    // Progress is compared with the value last drawn, not with the last notification. From 0.01 at
    // 2 s, 3999 ms is 0.019995 and too close, while 4200 ms is 0.021 and paints. Going back to 1 s
    // is a move of 0.016 and paints too. The fall from 0.005 to 0 is less than a hundredth but
    // paints because it reaches the start, and a second 0 does not. 1500 ms is 0.0075, so 0 stays
    // drawn.
    const struct {
        std::chrono::microseconds position;
        int paints;
        qreal drawn;
    } moves[] = {
        {2s, 1, 0.01}, {2900ms, 0, 0.01}, {3999ms, 0, 0.01}, {4200ms, 1, 0.021}, {1s, 1, 0.005},
        {0us, 1, 0},   {0us, 0, 0},       {1500ms, 0, 0},    {200s, 1, 1},
    };
    for (const auto& move : moves) {
        EXPECT_EQ(paintsAfter(move.position), move.paints) << move.position.count();
        EXPECT_NEAR(mini.drawnProgress(), move.drawn, 1e-9) << move.position.count();
    }
}

// The cover file is read once: later paints draw the picture kept in memory, also once the file has gone.
TEST_F(FloatingPlayersTest, TheCoverIsReadOnceAndLaterPaintsDrawItFromMemory) {
    const QString cover = QString::fromStdString(folders.root()) + QStringLiteral("/cover.png");
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(cover));
    MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    song.previewPath = cover.toStdString();
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().playerSessions().setMiniPlayerSession(song, true, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));
    // Inside the cover's circle, below the middle where a placeholder's icon would be.
    const auto coverShown = [&mini] {
        const QColor pixel = mini.grab().toImage().pixelColor(36, 53);
        return pixel.red() > 180 && pixel.green() < 128 && pixel.blue() < 128;
    };
    EXPECT_TRUE(coverShown());

    ASSERT_TRUE(QFile::remove(cover));
    EXPECT_TRUE(coverShown()) << "painted again without reading the file";
    state->testAccess().playerSessions().setMiniPlayerSession(song, false, {});
    EXPECT_TRUE(coverShown()) << "a later notification keeps the cover it has";
}

TEST_F(FloatingPlayersTest, TheTabDocksBesideTheSidebarUnlessAPageCoversTheHomeOrTheLayoutIsThePhones) {
    FloatingMiniPlayer mini(state->facades().media, &host);
    state->testAccess().playerSessions().setMiniPlayerSession(writeFile("song.mp3", MediaFileKind::audio),
                                                              true, {});
    ASSERT_TRUE(waitUntil([&] { return mini.isVisible(); }));
    EXPECT_EQ(mini.x(), 248);

    // The page is a child of the host that covers it completely. The tab must notice it being
    // shown, hidden and deleted, with nobody telling it directly.
    auto* page = new QWidget(&host);
    page->setGeometry(host.rect());
    page->show();
    EXPECT_TRUE(waitUntil([&] { return mini.x() == 0; })) << "a page lies over the home view";
    page->hide();
    EXPECT_TRUE(waitUntil([&] { return mini.x() == 248; }));
    // The page is shown again before it is deleted, so that the return to 248 comes from the
    // deletion and not from the earlier hide.
    page->show();
    EXPECT_TRUE(waitUntil([&] { return mini.x() == 0; }));
    delete page;
    EXPECT_TRUE(waitUntil([&] { return mini.x() == 248; })) << "the page closed";

    const ScopedEnvironment phone("VANTREL_LAYOUT", "phone");
    // A change of the environment sends no event, so the resize makes the tab work out its place
    // again. At 1100 the desktop layout would still give 248, so the 0 can come only from the
    // phone layout.
    host.resize(1100, 720);
    EXPECT_TRUE(waitUntil([&] { return mini.x() == 0; })) << "a phone has no sidebar";
}

std::vector<std::string> displayNames(const std::vector<MediaFileRef>& files) {
    std::vector<std::string> names;
    for (const MediaFileRef& file : files) {
        names.push_back(file.displayName);
    }
    return names;
}

// A WebDAV drive on 127.0.0.1 whose root holds four songs, its account, a library song, and the cloud
// page showing the drive's root as the application opens it (the hub, then the account).
class DriveFolderPlayTest : public FloatingPlayersTest {
protected:
    // Fetching from the drive on a loaded machine may take a while; nothing here waits for a fixed time.
    static constexpr std::chrono::seconds kDriveWait{60};
    // Chosen c of a, b, c, d: the queue is the chosen song, the songs after it, then those before it.
    const std::vector<std::string> kFolderQueue{"c.mp3", "d.mp3", "a.mp3", "b.mp3"};

    void SetUp() override {
        if (!server.isRunning()) {
            // A skip in SetUp keeps the test body from running, so the tests do not have to check
            // for the server themselves.
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
            media_test::writeBytes(std::filesystem::path(server.root()) / name, std::string("song ") + name);
        }
        addToLibrary(writeFile("library.mp3", MediaFileKind::audio));
        const WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
        CloudResult<CloudAccount> added =
            QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
        ASSERT_TRUE(added) << added.message();
        accountId = added.value().id;
        scope.setGeometry(host.rect());
        scope.show();
        hub->present(state->facades().cloud);
        browser = openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{accountId});
        ASSERT_TRUE(
            waitUntil([this] { return !browser->isLoading() && browser->items().size() == 4; }, kDriveWait));
    }

    // "Play / open" on the song's file menu, as the user chooses it; returns once the browser is done.
    void playFromMenu(const std::string& name) {
        const auto& items = browser->items();
        const auto song =
            std::ranges::find_if(items, [&name](const CloudDriveItem& item) { return item.name == name; });
        // A failed ASSERT leaves just this helper and not the calling test, which then goes on and
        // fails in its own waits.
        ASSERT_NE(song, items.end());
        browser->showFileMenu(*song, browser->mapToGlobal(browser->rect().center()));
        // The menu is fetched as a child of the browser once showFileMenu has returned, so that
        // call must leave it open without blocking. Triggering the action below then needs no
        // pointer events.
        auto* menu = browser->findChild<QMenu*>(QStringLiteral("cloudFileMenu"));
        ASSERT_NE(menu, nullptr);
        auto* open = menu->findChild<QAction*>(QStringLiteral("open"));
        ASSERT_NE(open, nullptr);
        open->trigger();
        menu->close();
        // Carries out pending deleteLater calls now. Otherwise a closed menu waiting for its
        // deletion could still be a child of the browser, and findChild might return it on the
        // next call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(waitUntil([this] { return !browser->model().isBusy(); }, kDriveWait));
    }

    // Tests just that a file with each song's name exists in the folder for its account and item
    // id, not what it contains. An empty list would give true, which the wait for four items in
    // SetUp rules out.
    bool everySongInThePlayCache() const {
        const std::string cache = state->testAccess().cloud().playCacheDirectory();
        return std::ranges::all_of(browser->items(), [&](const CloudDriveItem& item) {
            return QFile::exists(QString::fromStdString(
                CloudPlayback::playCacheFolder(cache, accountId, item.id) + "/" + item.name));
        });
    }

    WebDavServer server;
    // Has to be declared before the scope, whose initializer takes it: members are initialized in
    // the order of their declaration.
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub, &host};
    std::string accountId;
    CloudBrowserScreen* browser = nullptr;
};

// The player in the main window (the host refuses the detached window here) plays the folder's queue
// and Next moves within it: on the first play, whose songs are fetched while the player starts, and on
// the next, when every song is in the play cache and the queue grew before the player existed.
TEST_F(DriveFolderPlayTest, TheFolderQueueReachesThePanelsPlayerAlsoOnceEverySongIsInThePlayCache) {
    DesktopFloatingPlayer panel(state->facades().media, &host);
    // The order of the passes matters: the first starts with an incomplete cache and fills it, and
    // the second depends on that.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "every song in the play cache" : "songs fetched as the player starts");
        EXPECT_EQ(everySongInThePlayCache(), cached);
        playFromMenu("c.mp3");
        ASSERT_TRUE(waitUntil([&] { return panel.screen() != nullptr; }, kDriveWait));
        // The reference belongs to this pass's screen, which goes away when the player is closed,
        // so it is taken anew in each pass.
        PlaybackFacade& playback = panel.screen()->playback();
        ASSERT_TRUE(waitUntil(
            [&] { return playback.current() && playback.current()->displayName == "c.mp3"; }, kDriveWait));
        if (cached) {
            // Checked without a wait, as nothing is left to fetch: songs added after the player
            // started would be missing here. In the first pass they may still arrive, so only the
            // wait below applies.
            EXPECT_EQ(displayNames(playback.queue()), kFolderQueue)
                << "the player starts with the whole queue";
        }
        EXPECT_TRUE(waitUntil([&] { return displayNames(playback.queue()) == kFolderQueue; }, kDriveWait))
            << testing::PrintToString(displayNames(playback.queue()));
        // The queue is c, d, a, b with c playing, so Next has to reach d. A queue holding just the
        // chosen song would have nothing to move to.
        panel.screen()->skipNext();
        EXPECT_TRUE(waitUntil(
            [&] { return playback.current() && playback.current()->displayName == "d.mp3"; }, kDriveWait))
            << "Next played " << (playback.current() ? playback.current()->displayName : "nothing");

        // The remaining downloads must finish before the player is closed, or the next pass would
        // not find the full cache it checks for.
        ASSERT_TRUE(waitUntil([this] { return everySongInThePlayCache(); }, kDriveWait));
        state->testAccess().playerSessions().closeDesktopMediaPlayer();
        // Waiting until the screen is gone keeps the next pass from taking the old screen for its
        // new one.
        ASSERT_TRUE(waitUntil([&] { return panel.screen() == nullptr; }, kDriveWait));
    }
}

// The detached window gets its queue once, in the payload that opens it: with every song in the play
// cache that is the whole folder's queue, not the chosen song alone.
TEST_F(DriveFolderPlayTest, TheDetachedWindowOpensWithTheFolderQueueOnceEverySongIsInThePlayCache) {
    std::vector<std::string> payloads;
    serve("tessary/media_player_window",
          [&payloads](const engine::MethodCall& call, engine::MethodResultSink& result) {
              // Answering with success makes the host accept the window, unlike in the test
              // before. An open without a payload is recorded as empty text, so the count still
              // rises and the parse below reports the failure.
              if (call.method == "open") {
                  const engine::EncodableValue* payload = call.arguments.find("payload");
                  const std::string* text = payload != nullptr ? payload->asString() : nullptr;
                  payloads.push_back(text != nullptr ? *text : std::string());
              }
              result.success();
          });
    // The first play is there to fill the cache. Its own payload is counted but not examined,
    // since its queue depends on how far the downloads had come.
    playFromMenu("c.mp3");
    ASSERT_TRUE(waitUntil([this] { return everySongInThePlayCache(); }, kDriveWait));
    playFromMenu("c.mp3");
    ASSERT_TRUE(waitUntil([&payloads] { return payloads.size() == 2; }, kDriveWait));
    // back() is the payload of the second play, as the wait has seen both. Parsing it with the
    // code's own reader tests the text as a session and not as a fixed string.
    const std::optional<PlayerWindowSession> session =
        player_window_payload::parse(payloads.back(), clock.now());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->file.displayName, "c.mp3");
    EXPECT_EQ(displayNames(session->queue), kFolderQueue);
}

} // namespace
} // namespace vantrel
