/*
 * Checks the desktop discovery page from its radar's measurements and painting up to real connects
 * between two applications in one process. The geometry and painter tests use plain values and
 * off-screen images and need no application state. The page tests share one fixture, which owns a
 * started application and a page over it. They follow one path: change state through testAccess()
 * or click a widget, call present() with the current facades, then read the child widgets by
 * object name. What leaves the page is seen outside it, as a count of chatsRequested signals or a
 * call arriving at the far end of the messenger.
 */
#include "screens/desktop/discovery/desktop_discovery_page.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTcpServer>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "branding/community_links.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "screens/desktop/discovery/desktop_discovery_status_strip.h"
#include "screens/desktop/discovery/desktop_radar.h"
#include "screens/desktop/discovery/desktop_radar_device_card.h"
#include "screens/desktop/discovery/desktop_radar_geometry.h"
#include "screens/desktop/discovery/desktop_radar_painter.h"
#include "screens/desktop/desktop_render_checks.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "transfer/two_peers_fixture.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using transfer_test::PeerApp;
using transfer_test::waitUntil;

// A loopback port nothing listens on: a connect to it is refused at once.
int closedPort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port. The number has to be read before close(), because
    // serverPort() returns 0 once the server no longer listens.
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// A left click on a widget, as the pointer gives it.
void click(QWidget& widget) {
    const QPointF inside(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, widget.mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget.mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers synchronously and does not take ownership, so the events can live on
    // the stack and the widget's handlers have run when click() returns. The tests rely on that
    // when they read the state straight after a click.
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// The page over a started application (link on 127.0.0.1, discovery sources off) in English.
struct DiscoveryPageTest : ::testing::Test {
    // The page member is built before this body runs, but it gets its facades only in the last
    // step, after the application has started and the language is set. The language has to be the
    // one text() looks up, or every text comparison would fail.
    DiscoveryPageTest() {
        app.start();
        state().testAccess().settings().setLanguage("en");
        // The lambda captures the fixture, so the page must not outlive it. Counting the signals,
        // rather than setting a flag, lets a test tell one opening from two.
        QObject::connect(page.get(), &DesktopDiscoveryPage::chatsRequested, [this] { ++chatsOpened; });
        page->resize(1100, 820);
        page->present(state().facades());
    }
    ~DiscoveryPageTest() override {
        // The page goes first, while the application whose facades it was given is still running.
        // Events left over are drained last, before the members are destroyed.
        page.reset();
        app.stop();
        transfer_test::drainEvents();
    }

    AppState& state() { return *app.state; }
    QString text(TextKey key) {
        return QString::fromStdString(AppLocalizations::forLanguageCode("en").text(key));
    }

    // Builds a peer as discovery would report it, with the other names derived from the arguments:
    // id "x" gives the stable id "sd-x", and name "Bob" gives the device name "Desk Bob", which is
    // the part the cards show in their detail text.
    DiscoveredPeer peer(const std::string& id, const std::string& name, int port, int minutesAgo = 0) {
        DiscoveredPeer made;
        made.id = id;
        made.stableDeviceId = "sd-" + id;
        made.name = name;
        made.deviceName = "Desk " + name;
        made.platform = DevicePlatform::windows;
        made.address = "127.0.0.1";
        made.port = port;
        // Age is counted back from the fixture's clock, not the system's: minutesAgo 2 gives
        // 120000 ms before its present time. The LL suffix keeps the product in 64 bits.
        made.lastSeen = app.fixture.clock.now().addMilliseconds(-60000LL * minutesAgo);
        return made;
    }

    // Finds a descendant at any depth by type and object name, so renaming a widget in the page
    // breaks the tests here. ASSERT macros need a function returning void; this one returns a
    // reference, so it records the failure and throws to end the test instead of dereferencing
    // null.
    template <class T> T& child(const char* name) {
        T* found = page->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            ADD_FAILURE() << "no child named " << name;
            throw std::runtime_error(name);
        }
        return *found;
    }
    QString labelText(const char* name) { return child<QLabel>(name).text(); }
    DesktopRadar& radar() { return child<DesktopRadar>("radar"); }
    // The cards on show, in the order of the list they came from.
    std::vector<DesktopRadarDeviceCard*> shownCards() {
        std::vector<DesktopRadarDeviceCard*> shown;
        for (auto* card : page->findChildren<DesktopRadarDeviceCard*>()) {
            // isHidden() is used rather than isVisible() because several tests never show the
            // page, and isVisible() is false for every child of a window that is not shown.
            if (!card->isHidden()) {
                shown.push_back(card);
            }
        }
        return shown;
    }
    // Matches on the device the card holds at the time of the call and looks only at cards on
    // show. A peer that is listed but has no visible card therefore counts as a failure and ends
    // the test.
    DesktopRadarDeviceCard& cardOf(const std::string& id) {
        for (DesktopRadarDeviceCard* card : shownCards()) {
            if (card->device().id == id) {
                return *card;
            }
        }
        ADD_FAILURE() << "no card for " << id;
        throw std::runtime_error(id);
    }

    // Declaration order matters: app is built before page and destroyed after it.
    PeerApp app;
    int chatsOpened = 0;
    std::unique_ptr<DesktopDiscoveryPage> page = std::make_unique<DesktopDiscoveryPage>();
};

// The side is the smallest of 0.92 W, 0.96 H and 700, then raised to at least 420. For 400 x 400
// that is min(368, 384, 700) = 368, which becomes 420. The unbounded row gives the same figures as
// a space of 820 x 720.
TEST(DesktopRadarGeometryTest, SideFollowsTheAvailableSpaceWithinItsBounds) {
    const struct {
        QSizeF available;
        double side;
    } cases[] = {
        {QSizeF(-1, -1), 691.2},   // unbounded: min(754.4, 691.2, 700)
        {QSizeF(400, 400), 420},   // never smaller
        {QSizeF(2000, 2000), 700}, // never larger
        {QSizeF(600, 2000), 552},  // 0.92 W
        {QSizeF(2000, 600), 576},  // 0.96 H
    };
    for (const auto& row : cases) {
        EXPECT_NEAR(DesktopRadarGeometry::forAvailable(row.available).side, row.side, 1e-9)
            << row.available.width() << " x " << row.available.height();
    }
    const DesktopRadarGeometry largest{700};
    EXPECT_EQ(largest.peerOffset(0), QPointF(-210, -175));
    EXPECT_EQ(largest.peerOffset(1), QPointF(295, -44));
    EXPECT_EQ(largest.peerOffset(2), QPointF(230, 205));
    // The first offset scales with the side: (-0.3, -0.25) times 700 is (-210, -175), and times
    // 420 is (-126, -105). The title does not scale that way: it goes from 24 to 30, where the
    // plain ratio 700 / 420 would give 40.
    const DesktopRadarGeometry smallest{420};
    EXPECT_EQ(smallest.peerOffset(0), QPointF(-126, -105));
    EXPECT_DOUBLE_EQ(smallest.titleFontSize(), 24);
    EXPECT_DOUBLE_EQ(largest.titleFontSize(), 30);
    EXPECT_DOUBLE_EQ(largest.subtitleMaxWidth(), 518);
}

// The sweep turns clockwise with its bright edge ahead: just behind the edge is tinted, the rest is not.
TEST(DesktopRadarPainterTest, TheSweepTrailsItsEdgeAndTurnsWithProgress) {
    // Paints the whole radar on a transparent image and reads one pixel 120 from the centre. Image
    // y runs downwards, so a growing angle turns clockwise from three o'clock: -10 degrees reads
    // pixel (318, 179) and 80 degrees reads (221, 318).
    const auto alphaAt = [](const DesktopRadarPainter& painter, double clockwiseDegrees) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.paint(canvas, QRectF(0, 0, 400, 400));
        canvas.end();
        const double radians = clockwiseDegrees * M_PI / 180;
        // Between the inner rings, away from every stroke.
        const QPoint point(qRound(200 + 120 * std::cos(radians)), qRound(200 + 120 * std::sin(radians)));
        return image.pixelColor(point).alpha();
    };
    const DesktopRadarPainter start{0, true, false};
    EXPECT_GT(alphaAt(start, -10), 0) << "just behind the edge";
    EXPECT_EQ(alphaAt(start, 80), 0) << "ahead of the edge";
    // Progress is a fraction of a full turn, so 0.25 puts the edge at 90 degrees. The angle of 80
    // is then 10 degrees behind it and 10 is 80 degrees behind, which is why the first must be the
    // stronger tint.
    const DesktopRadarPainter quarter{0.25, true, false};
    EXPECT_GT(alphaAt(quarter, 80), 0) << "a quarter turn later the edge is at six o'clock";
    EXPECT_GT(alphaAt(quarter, 80), alphaAt(quarter, 10)) << "the trail fades behind the edge";
    // Same progress and same angle as the tinted case above, so only the scanning flag can account
    // for the missing tint.
    const DesktopRadarPainter stopped{0.25, false, false};
    EXPECT_EQ(alphaAt(stopped, 80), 0) << "no sweep while not scanning";
}

// A frame repaints only the sweep's box: every pixel the sweep tints lies in it, at any angle, and the
// box is well under half the square (the union of two frames' boxes is what a frame repaints).
TEST(DesktopRadarPainterTest, TheSweepStaysWithinTheBoxAFrameRepaints) {
    const QRectF square(0, 0, 400, 400);
    // The angles cover the four quarter turns and points between them, including both sides of the
    // wrap: at 0.0 the trail lies behind the zero angle, and at 0.99 the edge is just short of it.
    for (const double progress : {0.0, 0.03, 0.125, 0.25, 0.3, 0.5, 0.62, 0.75, 0.9, 0.99}) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        // paintSweep() is called alone, since the rings and other strokes drawn by paint() would
        // be counted as tinted pixels too.
        DesktopRadarPainter{progress, true, false}.paintSweep(canvas, square);
        canvas.end();
        const QRectF bounds = DesktopRadarPainter::sweepBounds(square, progress);
        int tinted = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > 0) {
                    ++tinted;
                    // A pixel is tested by its centre, so pixel (10, 20) is looked up at (10.5,
                    // 20.5).
                    outside += bounds.contains(QPointF(x + 0.5, y + 0.5)) ? 0 : 1;
                }
            }
        }
        // Without this check a sweep that painted nothing would pass the next one, having no pixel
        // outside the box.
        EXPECT_GT(tinted, 0) << progress;
        EXPECT_EQ(outside, 0) << progress;
        // For the 400 x 400 square the limit is 0.45 * 160000 = 72000 square units.
        EXPECT_LT(bounds.width() * bounds.height(), 0.45 * square.width() * square.height()) << progress;
    }
}

TEST_F(DiscoveryPageTest, NotScanningAndScanningWithNoPeerShowTheirTexts) {
    // The third row repeats the first so that the way back from scanning is checked as well, on a
    // page that has already shown the scanning texts.
    const struct {
        bool scanning;
        TextKey title;
        TextKey subtitle;
        TextKey button;
    } cases[] = {
        {false, TextKey::scanStopped, TextKey::scanningPaused, TextKey::startScan},
        {true, TextKey::discoveringDevices, TextKey::discoveryDescription, TextKey::stopCurrentScan},
        {false, TextKey::scanStopped, TextKey::scanningPaused, TextKey::startScan},
    };
    for (const auto& row : cases) {
        state().testAccess().peers().setScanning(row.scanning);
        page->present(state().facades());
        EXPECT_EQ(labelText("radarTitle"), text(row.title)) << row.scanning;
        EXPECT_EQ(labelText("radarSubtitle"), text(row.subtitle)) << row.scanning;
        EXPECT_EQ(child<QPushButton>("scanButton").text(), text(row.button)) << row.scanning;
        EXPECT_EQ(child<QPushButton>("multiDeviceTransferButton").text(), text(TextKey::multiDeviceTransfer));
        EXPECT_TRUE(shownCards().empty());
        EXPECT_EQ(child<DesktopDiscoveryStatusStrip>("discoveryStatusStrip").countText(),
                  text(TextKey::connected) + ": 0");
        EXPECT_EQ(radar().content().scanning, row.scanning);
    }
}

TEST_F(DiscoveryPageTest, FiveDevicesGiveThreeCardsAndCountFive) {
    state().testAccess().peers().setScanning(true);
    std::vector<DiscoveredPeer> peers;
    for (int index = 0; index < 5; ++index) {
        // Seen longer ago the later in the list: the list runs newest first.
        peers.push_back(peer("ts-windows-peer0" + std::to_string(index), "Peer " + std::to_string(index),
                             closedPort(), index));
    }
    state().testAccess().peers().handleDiscoveredPeers(peers);
    page->present(state().facades());

    // The expected order is taken from the peer directory itself, so the cards are compared with
    // the list they are meant to follow and not with the order in which the peers were handed in.
    const std::vector<Contact> listed = state().testAccess().peers().discoverableContacts();
    ASSERT_EQ(listed.size(), 5u);
    const std::vector<DesktopRadarDeviceCard*> cards = shownCards();
    ASSERT_EQ(cards.size(), 3u);
    for (std::size_t index = 0; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index]->device().id, listed[index].id) << index;
        EXPECT_EQ(cards[index]->device().name, listed[index].name);
        EXPECT_EQ(cards[index]->detailText(),
                  QString::fromStdString(listed[index].deviceName) + " · " + text(TextKey::notConnected));
        // Centred on the radar's centre moved by the index's offset.
        const QPointF expected = radar().square().center() + radar().radarGeometry().peerOffset(int(index));
        // Widget geometry is in whole pixels while the expected centre may be fractional, hence
        // the allowance of 2, summed over both axes.
        EXPECT_LE((QRectF(cards[index]->geometry()).center() - expected).manhattanLength(), 2) << index;
    }
    // The count covers all five listed peers, although only three have cards. With peers present
    // the subtitle carries this count in place of the description shown for an empty scan.
    EXPECT_EQ(labelText("radarSubtitle"), text(TextKey::connected) + ": 5");
    EXPECT_EQ(child<DesktopDiscoveryStatusStrip>("discoveryStatusStrip").countText(),
              text(TextKey::connected) + ": 5");

    // Stopping the scan empties the list: the cards go and the count is 0.
    child<QPushButton>("scanButton").click();
    page->present(state().facades());
    EXPECT_TRUE(shownCards().empty());
    EXPECT_EQ(child<DesktopDiscoveryStatusStrip>("discoveryStatusStrip").countText(),
              text(TextKey::connected) + ": 0");
}

TEST_F(DiscoveryPageTest, TheScanButtonTogglesScanningAndKeepsThePage) {
    child<QPushButton>("scanButton").click();
    EXPECT_TRUE(state().testAccess().peers().scanning());
    page->present(state().facades());
    EXPECT_EQ(child<QPushButton>("scanButton").text(), text(TextKey::stopCurrentScan));
    child<QPushButton>("scanButton").click();
    // Read from the directory without another present(), so it shows that the click itself changed
    // the state.
    EXPECT_FALSE(state().testAccess().peers().scanning());
    EXPECT_EQ(chatsOpened, 0);
}

// A refused connect leaves the page as it is; a connecting card takes no click; a connect that works
// selects the conversation and opens the chats page; a connected card opens it without a new connect.
TEST_F(DiscoveryPageTest, ACardConnectsAndOpensTheChatsOnlyOnSuccess) {
    // A second complete application plays the other device, so the successful connect below runs
    // against a real listener.
    PeerApp remote;
    remote.start();
    state().testAccess().peers().setScanning(true);
    DiscoveredPeer reachable = remote.asDiscoveredPeer();
    reachable.name = "Remote";
    state().testAccess().peers().handleDiscoveredPeers(
        {peer("ts-windows-refuser", "Refuser", closedPort(), 1), reachable});
    page->present(state().facades());
    ASSERT_EQ(shownCards().size(), 2u);

    click(cardOf("ts-windows-refuser"));
    // Checked right after the click, before waitUntil() gives the refusal time to arrive.
    EXPECT_EQ(state().testAccess().connections().connectionStateFor("ts-windows-refuser"),
              PeerLinkState::connecting);
    page->present(state().facades());
    EXPECT_FALSE(cardOf("ts-windows-refuser").acceptsClicks());
    EXPECT_EQ(cardOf("ts-windows-refuser").detailText().toStdString(),
              QString("Desk Refuser · " + text(TextKey::connecting)).toStdString());
    // The end of the pending connect is awaited first; the following present() then brings the
    // failed state into the card's device.
    ASSERT_TRUE(waitUntil(
        [&] { return !state().testAccess().connections().isConnectPending("ts-windows-refuser"); }));
    page->present(state().facades());
    EXPECT_EQ(cardOf("ts-windows-refuser").device().linkState, PeerLinkState::failed);
    EXPECT_EQ(cardOf("ts-windows-refuser").detailText().toStdString(),
              QString("Desk Refuser · " + text(TextKey::failed)).toStdString());
    EXPECT_EQ(chatsOpened, 0);
    EXPECT_FALSE(state().testAccess().conversations().selectedContactId().has_value());

    click(cardOf(remote.id()));
    ASSERT_TRUE(waitUntil([&] { return chatsOpened == 1; }));
    EXPECT_EQ(state().testAccess().conversations().selectedContactId(), remote.id());
    // The link reports "connected" by an event of its own, right after the connect completed.
    ASSERT_TRUE(waitUntil([&] {
        return state().testAccess().connections().connectionStateFor(remote.id()) == PeerLinkState::connected;
    }));

    page->present(state().facades());
    EXPECT_TRUE(cardOf(remote.id()).detailText().endsWith(" · " + text(TextKey::connected)))
        << cardOf(remote.id()).detailText().toStdString();
    // Selecting the other contact first gives the last check its meaning: the remote's
    // conversation is already selected from the first click, so without this step a click that
    // selected nothing would pass.
    state().testAccess().conversations().selectContact("ts-windows-refuser");
    click(cardOf(remote.id()));
    EXPECT_FALSE(state().testAccess().connections().isConnectPending(remote.id())) << "no new connect";
    // No wait here, unlike after the first connect: for a linked peer the page has to ask for the
    // chats within the click itself.
    EXPECT_EQ(chatsOpened, 2);
    EXPECT_EQ(state().testAccess().conversations().selectedContactId(), remote.id());
    remote.stop();
}

// The button shows only when the build has a web-site address, and then asks the host to open it.
TEST_F(DiscoveryPageTest, TheWebSiteButtonShowsOnlyWithAnAddressAndOpensIt) {
    EXPECT_TRUE(child<QPushButton>("multiDeviceTransferButton").isHidden()) << "this build has no address";

    CommunityLinks links;
    links.website = "https://example.org/devices";
    DesktopDiscoveryPage configured(nullptr, links);
    configured.resize(1100, 820);
    configured.present(state().facades());
    auto* button = configured.findChild<QPushButton*>(QStringLiteral("multiDeviceTransferButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());

    engine::BinaryMessenger host;
    // Joins the application's messenger to a host end owned by this test, so that a call made by
    // the page arrives at the handler below. Both steps have to come before the button is clicked.
    engine::BinaryMessenger::connectEnds(app.fixture.messenger, host);
    std::vector<std::string> opened;
    // The channel object is a temporary and is gone after this statement. The handler has to stay
    // registered with the host messenger, because the call comes later.
    engine::MethodChannel(host, "tessary/external_links")
        .setMethodCallHandler(
            [&opened](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                const engine::EncodableValue* url = call.arguments.find("url");
                // A call with a missing or non-string url is recorded as an empty string. The wait
                // for one call then still ends, and the comparison with the address reports the
                // failure.
                opened.push_back(url != nullptr && url->asString() != nullptr ? *url->asString() : std::string());
                result->success(engine::EncodableValue(true));
            });
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
    EXPECT_EQ(opened.front(), "https://example.org/devices");
    // Gives the host's reply time to get back to the page. Looking for the notice before that
    // would prove nothing.
    transfer_test::drainEvents();
    EXPECT_EQ(configured.findChild<QLabel*>("notice"), nullptr) << "an opened link needs no notice";
}

// The sweep's timer runs only while the radar is shown and scanning; the angle goes on where it stopped.
TEST_F(DiscoveryPageTest, TheSweepTurnsOnlyWhileShownAndScanning) {
    DesktopRadar& sweep = radar();
    EXPECT_FALSE(sweep.isAnimating()) << "hidden";
    page->show();
    EXPECT_FALSE(sweep.isAnimating()) << "not scanning";
    state().testAccess().peers().setScanning(true);
    page->present(state().facades());
    EXPECT_TRUE(sweep.isAnimating());
    // Waits until the angle has really moved. With a progress of 0 the comparison after the page
    // is shown again could not tell going on from starting over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.progress() > 0; }, 2000));

    page->hide();
    EXPECT_FALSE(sweep.isAnimating()) << "a hidden page costs nothing";
    const double stoppedAt = sweep.progress();
    page->show();
    EXPECT_TRUE(sweep.isAnimating());
    EXPECT_GE(sweep.progress(), stoppedAt);

    state().testAccess().peers().setScanning(false);
    page->present(state().facades());
    EXPECT_FALSE(sweep.isAnimating());
    // The page must still paint once the sweep has stopped.
    EXPECT_FALSE(page->grab().isNull());
}

// Renders the page in both looks with three devices in different link states; the pictures go to
// VANTREL_DISCOVERY_RENDER_DIR when it is set.
TEST_F(DiscoveryPageTest, RendersInBothLooks) {
    state().testAccess().peers().setScanning(true);
    state().testAccess().peers().handleDiscoveredPeers(
        {peer("ts-windows-ann", "Ann's laptop", closedPort(), 1),
         peer("ts-android-bob", "Bob", closedPort(), 2),
         peer("ts-macos-cyd", "A very long device name indeed", closedPort(), 3)});
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        state().testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                    : ThemeMode::light);
        const AppTheme theme = buildAppTheme(brightness);
        // The look is applied to the page directly, as it has no host window here to inherit it
        // from; the theme mode in the settings is set to match.
        page->setStyleSheet(theme.styleSheet);
        page->setPalette(theme.palette);
        page->setFont(theme.font);
        for (const QSize size : {QSize(1100, 820), QSize(760, 560)}) {
            page->resize(size);
            page->present(state().facades());
            page->show();
            // Lets the pending show and layout events run, so that the sizes and the picture taken
            // next are those of the new window size.
            QCoreApplication::processEvents();
            EXPECT_EQ(squashedButtons(*page), "") << size.width();
            const QImage image = page->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The centre disc is drawn in the accent colour (beside its white glyph).
            const QRectF disc = radar().disc();
            // The point lies 15% of the width in from the disc's left edge, at mid height: for a
            // disc 100 wide that is 35 left of the centre, clear of the glyph. It is mapped from
            // the radar to the page because the picture is of the whole page.
            const QPoint inDisc = radar().mapTo(
                page.get(), QPointF(disc.left() + 0.15 * disc.width(), disc.center().y()).toPoint());
            // The grabbed image is in device pixels, so at a ratio of 2 the point (100, 200) is
            // read at (200, 400). rgb() drops the alpha on both sides and only the colour is
            // compared.
            EXPECT_EQ(image.pixelColor(inDisc * image.devicePixelRatio()).rgb(),
                      QColor::fromRgba(AppColors::kAccent).rgb());
            const QString folder = qEnvironmentVariable("VANTREL_DISCOVERY_RENDER_DIR");
            if (!folder.isEmpty()) {
                // The name holds the look and the width, for instance discovery_dark_760.png, so
                // the four pictures do not overwrite each other. save() does not create the
                // folder, which has to exist already.
                image.save(QStringLiteral("%1/discovery_%2_%3.png")
                               .arg(folder, brightness == Brightness::dark ? "dark" : "light")
                               .arg(size.width()));
            }
        }
    }
}

} // namespace
} // namespace vantrel
