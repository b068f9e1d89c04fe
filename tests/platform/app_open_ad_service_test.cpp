/*
 * Drives the app-open ad service through loading, showing, dismissal and time limits with a
 * hand-operated SDK and a fake clock. A typical test starts a show, finishes the load, moves the
 * clock on and then fires the callbacks that the service gave to the provider. The order matters,
 * because callbacksOf throws for an ad that was not yet passed to show. Outcomes are read from the
 * returned task, the signal counters, the bridge's counter and the provider's lists of loads and
 * disposals.
 */
#include "platform/app_open_ad_service.h"

#include <chrono>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "engine/binary_messenger.h"
#include "fake_ad_provider.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

namespace vantrel {
namespace {

class AppOpenAdServiceTest : public ::testing::Test {
protected:
    // Members are constructed in this order, and the bridge and the service are built from the
    // ones above them, so the declarations must not be rearranged.
    FakeClock clock;
    engine::BinaryMessenger messenger;
    FakeAdProvider provider;
    CountingAdBridge bridge{messenger};
    AppOpenAdService service{provider, bridge, clock, "app-open-unit"};
    int willShow = 0;
    int dismissed = 0;

    void SetUp() override {
        QObject::connect(&service, &AppOpenAdService::adWillShow, [this] { ++willShow; });
        QObject::connect(&service, &AppOpenAdService::adDismissed, [this] { ++dismissed; });
    }

    // A cold start whose ad loads at once and is reported shown; the id of the showing ad.
    AdId startShowingAd() {
        // The task is kept instead of being awaited at once, because the load, the clock step and
        // the shown report have to happen while it is still open.
        QCoro::Task<bool> show = service.showForColdStart();
        const AdId ad = provider.finishLoad();
        clock.advance(200ms);
        provider.callbacksOf(ad).shown();
        EXPECT_TRUE(QCoro::waitFor(std::move(show)));
        return ad;
    }
};

TEST_F(AppOpenAdServiceTest, WithoutAnSdkNothingWaitsAndNothingIsCalled) {
    provider.isAvailable = false;
    EXPECT_FALSE(QCoro::waitFor(service.showForColdStart()));
    // No test step moves the clock here, so the 12-second wait has to return by itself.
    QCoro::waitFor(service.waitUntilDismissed(12s));
    service.loadAd();
    EXPECT_FALSE(service.isSupported());
    EXPECT_TRUE(provider.loadFormats.empty());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    EXPECT_EQ(bridge.forceDismissCalls, 0);
}

TEST_F(AppOpenAdServiceTest, ACachedAdIsShownUpToFourHoursAfterItsLoad) {
    struct Case {
        std::chrono::milliseconds age;
        bool shown;
    };
    // The age limit includes its end: an ad of exactly 14400000 ms is shown, and one of 14400001
    // ms is not.
    for (const Case& c : {Case{4h, true}, Case{4h + 1ms, false}}) {
        // A new provider for each row keeps the disposals and pending loads of one row out of the
        // next.
        FakeAdProvider sdk;
        AppOpenAdService ads(sdk, bridge, clock, "unit");
        QCoro::waitFor(ads.initialize());
        ads.loadAd();
        const AdId ad = sdk.finishLoad();
        clock.advance(c.age);
        QCoro::Task<bool> show = ads.showForColdStart();
        // The stale ad is not passed to show, so callbacksOf would throw for it.
        if (c.shown) {
            sdk.callbacksOf(ad).shown();
        }
        EXPECT_EQ(QCoro::waitFor(std::move(show)), c.shown) << c.age.count();
        EXPECT_EQ(ads.isShowing(), c.shown);
        if (!c.shown) {
            // The stale ad goes and the next one is on its way.
            EXPECT_EQ(sdk.disposed, std::vector<AdId>{ad});
            EXPECT_EQ(sdk.pendingLoads.size(), 1u);
        }
    }
}

TEST_F(AppOpenAdServiceTest, AShowTheSdkNeverConfirmsIsAnsweredAfterFiveSeconds) {
    QCoro::Task<bool> show = service.showForColdStart();
    provider.finishLoad();
    clock.advance(200ms);
    // After the 200 ms for the handover, 4999 ms and 1 ms add up to the 5000 ms limit.
    clock.advance(4999ms);
    clock.advance(1ms);
    // The ad was handed to the SDK and is still counted as showing.
    EXPECT_TRUE(QCoro::waitFor(std::move(show)));
    // adWillShow waits for the SDK's shown report, which does not come here even though the answer
    // is true.
    EXPECT_EQ(willShow, 0);
}

TEST_F(AppOpenAdServiceTest, ANoShowWithinFiveSecondsOfLoadingAnswersFalse) {
    QCoro::Task<bool> show = service.showForColdStart();
    // No load is finished, so there is no ad to hand over when the limit passes, and the answer is
    // false rather than true.
    clock.advance(5000ms);
    EXPECT_FALSE(QCoro::waitFor(std::move(show)));
    EXPECT_FALSE(service.isShowing());
}

TEST_F(AppOpenAdServiceTest, AnAdStillUpAfterTheWaitLimitIsTakenOffOnce) {
    const AdId ad = startShowingAd();
    EXPECT_EQ(willShow, 1);
    provider.callbacksOf(ad).impression();
    QCoro::Task<> wait = service.waitUntilDismissed(12s);
    // 12 s lies below both watchdog limits, 22 s and 60 s, so it is the wait that removes the ad.
    clock.advance(12s);
    QCoro::waitFor(std::move(wait));
    EXPECT_FALSE(service.isShowing());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(bridge.forceDismissCalls, 1);
    EXPECT_EQ(provider.disposed, std::vector<AdId>{ad});
    EXPECT_EQ(provider.pendingLoads.size(), 1u) << "the next ad loads";
    // The watchdog of the ad taken off does not fire later.
    clock.advance(120s);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(AppOpenAdServiceTest, TheWatchdogTakesAnAdOffAfter22SecondsWithoutImpressionOr60WithOne) {
    for (const bool impression : {false, true}) {
        FakeAdProvider sdk;
        AppOpenAdService ads(sdk, bridge, clock, "unit");
        int adDismissed = 0;
        QObject::connect(&ads, &AppOpenAdService::adDismissed, [&] { ++adDismissed; });
        QCoro::Task<bool> show = ads.showForColdStart();
        const AdId ad = sdk.finishLoad();
        clock.advance(200ms);
        sdk.callbacksOf(ad).shown();
        ASSERT_TRUE(QCoro::waitFor(std::move(show)));
        if (impression) {
            sdk.callbacksOf(ad).impression();
        }
        const auto limit = impression ? 60s : 22s;
        // The time runs from the shown report: without an impression the ad is still up at 21999
        // ms and gone at 22000 ms.
        clock.advance(limit - 1ms);
        EXPECT_TRUE(ads.isShowing()) << impression;
        clock.advance(1ms);
        EXPECT_FALSE(ads.isShowing()) << impression;
        EXPECT_EQ(adDismissed, 1) << impression;
    }
}

TEST_F(AppOpenAdServiceTest, ADismissedAdLoadsTheNextOne) {
    const AdId ad = startShowingAd();
    provider.callbacksOf(ad).dismissed();
    EXPECT_FALSE(service.isShowing());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(provider.pendingLoads.size(), 1u);
    // The SDK reported the dismissal itself, so the bridge is not asked to force the ad off.
    EXPECT_EQ(bridge.forceDismissCalls, 0);
}

} // namespace
} // namespace vantrel
