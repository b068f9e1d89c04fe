#include "screens/splash_screen.h"

#include <QElapsedTimer>
#include <QImage>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QtCore/qtestsupport_core.h>

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "platform/ad_native_bridge.h"
#include "platform/ad_provider.h"
#include "platform/app_open_ad_service.h"
#include "platform/fake_ad_provider.h"
#include "support/fake_clock.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

struct SplashFixture : ::testing::Test {
    FakeClock clock;
    engine::BinaryMessenger messenger;
    AdNativeBridge bridge{messenger};
    // This platform has no ads: the splash waits for its minimum only.
    UnavailableAdProvider noAds;
    AppOpenAdService ads{noAds, bridge, clock, "unit"};
    int homesMade = 0;
    SplashScreen::HomeFactory makeHome = [this] {
        ++homesMade;
        auto* home = new QLabel("home");
        home->setObjectName("testHome");
        return home;
    };
};

TEST_F(SplashFixture, ShowsTheAnimatedNameForTheMinimumThenTheHomeInPlace) {
    SplashScreen splash(clock, ColdStartAd(ads), makeHome);
    EXPECT_EQ(splash.animation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(splash.animation().duration(), 1800);
    EXPECT_EQ(splash.animation().loopCount(), -1);
    ASSERT_NE(splash.splashView(), nullptr);
    auto* name = splash.findChild<QLabel*>("splashProductName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Vantrel");

    clock.advance(SplashScreen::kMinimumDisplay - milliseconds(1));
    EXPECT_FALSE(splash.isDone());
    EXPECT_EQ(homesMade, 0);

    clock.advance(milliseconds(1));
    ASSERT_TRUE(splash.isDone());
    EXPECT_EQ(homesMade, 1);
    EXPECT_EQ(splash.home()->objectName(), "testHome");
    EXPECT_EQ(splash.home()->parentWidget(), &splash) << "the home replaces the content in place";
    EXPECT_EQ(splash.animation().state(), QAbstractAnimation::Stopped);

    clock.advance(milliseconds(5000));
    EXPECT_EQ(homesMade, 1) << "completion happens once";
}

// The home comes in over the splash while the splash goes out: both show during the 360 ms, then only
// the home, without an effect.
TEST_F(SplashFixture, TheSplashCrossFadesIntoTheHome) {
    SplashScreen splash(clock, ColdStartAd(ads), makeHome);
    splash.resize(400, 600);
    splash.show();
    clock.advance(SplashScreen::kMinimumDisplay);
    ASSERT_TRUE(splash.isDone());
    QPointer<QWidget> splashView = splash.splashView();
    ASSERT_NE(splashView, nullptr) << "the splash is still there while it fades out";
    EXPECT_TRUE(splashView->isVisible());
    EXPECT_TRUE(splash.home()->isVisible());
    const auto opacity = [](QWidget* view) {
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        return effect != nullptr ? effect->opacity() : -1.0;
    };
    EXPECT_GT(opacity(splashView), 0.5);
    EXPECT_LT(opacity(splash.home()), 0.5);
    // Halfway on the fade's own time (a busy machine may skip any frame of the real one).
    auto* crossFade = splash.findChild<QParallelAnimationGroup*>();
    ASSERT_NE(crossFade, nullptr);
    EXPECT_EQ(crossFade->duration(), SplashScreen::kCrossFade.count());
    crossFade->pause();
    crossFade->setCurrentTime(crossFade->duration() / 2);
    EXPECT_GT(opacity(splash.home()), 0.5) << "halfway";
    EXPECT_GT(opacity(splashView), 0.0);
    EXPECT_TRUE(splashView->isVisible());

    crossFade->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return splashView.isNull(); }, 5000));
    EXPECT_EQ(splash.splashView(), nullptr);
    EXPECT_EQ(splash.home()->graphicsEffect(), nullptr);
    EXPECT_TRUE(splash.home()->isVisible());
}

TEST_F(SplashFixture, ASplashRemovedBeforeTheMinimumDoesNothing) {
    auto splash = std::make_unique<SplashScreen>(clock, ColdStartAd(ads), makeHome);
    clock.advance(milliseconds(300));
    splash.reset();
    // Its waits went with it: no timer of the splash is left running.
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    clock.advance(milliseconds(1000));
    EXPECT_EQ(homesMade, 0);
}

// The real clock: the home never appears before 700 ms have passed.
TEST_F(SplashFixture, OnTheSystemClockTheHomeWaitsAtLeastTheMinimum) {
    SystemClock systemClock;
    QElapsedTimer elapsed;
    elapsed.start();
    AppOpenAdService systemClockAds(noAds, bridge, systemClock, "unit");
    SplashScreen splash(systemClock, ColdStartAd(systemClockAds), makeHome);
    qint64 doneAfter = -1;
    QObject::connect(&splash, &SplashScreen::completed, &splash, [&] { doneAfter = elapsed.elapsed(); });
    while (doneAfter < 0 && elapsed.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(doneAfter, 700);
    EXPECT_LT(doneAfter, 5000);
}

// An ad SDK that fails as soon as it is asked anything.
class FailingAdProvider final : public AdProvider {
public:
    bool available() const override { throw std::runtime_error("the ad SDK failed"); }
    void load(AdFormat, const std::string&, AdLoadCallbacks) override {}
    std::optional<AdError> show(AdId, AdShowCallbacks) override { return std::nullopt; }
    void dispose(AdId) override {}
};

// A failure of the ad path ends the wait at once: neither the 8 s limit nor the minimum holds the
// home back.
TEST_F(SplashFixture, AFailingAdPathEndsTheWaitAtOnce) {
    FailingAdProvider failing;
    AppOpenAdService failingAds{failing, bridge, clock, "unit"};
    SplashScreen splash(clock, ColdStartAd(failingAds), makeHome);
    clock.advance(milliseconds(1));
    EXPECT_TRUE(splash.isDone());
    EXPECT_EQ(homesMade, 1);
}

// The page is the soft blue backdrop: a gradient from top to bottom, in both looks.
TEST_F(SplashFixture, TheSplashIsDrawnOverTheSoftBlueBackdrop) {
    for (const bool dark : {false, true}) {
        SplashScreen splash(clock, ColdStartAd(ads), makeHome);
        splash.setBrightness(dark ? Brightness::dark : Brightness::light);
        splash.resize(400, 600);
        splash.show();
        const QImage page = splash.splashView()->grab().toImage();
        ASSERT_EQ(page.height(), 600);
        // A flat fill gives one colour down the left edge; the gradient and its glows give many.
        std::set<QRgb> edge;
        for (int y = 0; y < page.height(); ++y) {
            edge.insert(page.pixel(2, y));
        }
        EXPECT_GT(edge.size(), 10u) << "dark " << dark;
        EXPECT_EQ(QColor(page.pixel(2, 2)).lightness() < 128, dark);
    }
}

struct SplashWithAdsFixture : SplashFixture {
    FakeAdProvider sdk;
    CountingAdBridge countingBridge{messenger};
    AppOpenAdService coldStartAds{sdk, countingBridge, clock, "unit"};

    // Starts a splash whose cold-start ad loads at once and is on screen after the first poll.
    std::unique_ptr<SplashScreen> splashWithShownAd(AdId& ad) {
        auto splash = std::make_unique<SplashScreen>(clock, ColdStartAd(coldStartAds), makeHome);
        ad = sdk.finishLoad();
        clock.advance(milliseconds(200));
        sdk.callbacksOf(ad).shown();
        return splash;
    }
};

TEST_F(SplashWithAdsFixture, TheHomeComesOnceTheColdStartAdCloses) {
    AdId ad = 0;
    auto splash = splashWithShownAd(ad);
    clock.advance(milliseconds(2000));
    EXPECT_FALSE(splash->isDone()) << "past the minimum, but the ad is up";
    sdk.callbacksOf(ad).dismissed();
    clock.advance(milliseconds(200));
    EXPECT_TRUE(splash->isDone());
}

TEST_F(SplashWithAdsFixture, AnAdThatNeverClosesIsTakenOffAndTheHomeComes) {
    AdId ad = 0;
    auto splash = splashWithShownAd(ad);
    sdk.callbacksOf(ad).impression();
    clock.advance(milliseconds(11000));
    EXPECT_FALSE(splash->isDone());
    // 12 s after it was shown the wait for the ad ends and takes it off.
    clock.advance(milliseconds(1600));
    EXPECT_TRUE(splash->isDone());
    EXPECT_EQ(sdk.disposed, std::vector<AdId>{ad});
    EXPECT_EQ(countingBridge.forceDismissCalls, 1);
}

} // namespace
} // namespace vantrel
