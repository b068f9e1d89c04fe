/*
 * Drives the rewarded-ad gate through its openings with a fake provider, a fake clock and a
 * tracker that records what is reported. An opening is a coroutine: it counts the view in a file,
 * and on the openings that are due it waits for an ad to load and then to be dismissed. The tests
 * therefore keep the task, move the clock or fire the provider's callbacks, and only then wait for
 * it; waiting earlier would block for good. Loads finish only when a test says so, in the order
 * they were requested. The count file lies in the fixture's temporary folder and is shared by the
 * gates built on that path.
 */
#include "platform/rewarded_ad_service.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "engine/binary_messenger.h"
#include "fake_ad_provider.h"
#include "platform/admob_event_reporter.h"
#include "platform/app_open_ad_service.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace vantrel {
namespace {

struct TrackedEvent {
    std::string type;
    AdEventOptions options;
};

// Stands in for the real tracker and keeps the reports in the order they came in, so that tests
// can compare whole sequences.
class RecordingTracker final : public AdEventTracker {
public:
    std::vector<TrackedEvent> events;
    QCoro::Task<> warmUp() override { co_return; }
    void track(std::string eventType, AdEventOptions options) override {
        events.push_back({std::move(eventType), std::move(options)});
    }
    // Only the event names, for tests that compare the sequence without the options.
    std::vector<std::string> types() const {
        std::vector<std::string> names;
        for (const TrackedEvent& event : events) {
            names.push_back(event.type);
        }
        return names;
    }
};

class RewardedAdServiceTest : public ::testing::Test {
protected:
    // The order of the members matters: the two services are built from references to the ones
    // above them and so have to come last, which also makes them the first to be destroyed.
    FakeClock clock;
    engine::BinaryMessenger messenger;
    TempFolder temp;
    FakeAdProvider provider;
    CountingAdBridge bridge{messenger};
    RecordingTracker tracker;
    AppOpenAdService appOpen{provider, bridge, clock, "app-open-unit"};
    RewardedAdService service{provider, appOpen, tracker, bridge, clock, "rewarded-unit", temp.path()};

    QString countFile() const { return QDir(QString::fromStdString(temp.path())).filePath(RewardedAdService::kCountFileName); }
    // May be called after the service is built, because the count is not read in its constructor.
    // The tests write the file before they initialize the service or open content.
    void writeCount(const QByteArray& text) const {
        QFile file(countFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray storedCount() const {
        QFile file(countFile());
        // The marker tells a file that does not exist from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
};

TEST_F(RewardedAdServiceTest, WithoutAnSdkTheGateReturnsAtOnceAndWritesNothing) {
    provider.isAvailable = false;
    // The clock is never moved in this test, so a gate that waited for an ad would not come back
    // from here.
    QCoro::waitFor(service.maybeShowBeforeContent());
    EXPECT_FALSE(QFile::exists(countFile()));
    EXPECT_TRUE(provider.loadFormats.empty());
    EXPECT_TRUE(tracker.events.empty());
}

TEST_F(RewardedAdServiceTest, EveryThirdOpeningShowsAnAdCountingOnFromTheStoredCount) {
    struct Case {
        QByteArray stored;
        int openingsUntilAd; // the opening that shows the ad
    };
    // An ad is due when the new count is a multiple of three. A stored 5 becomes 6 at once; " 4\n"
    // is read as 4 and needs 5, then 6; "abc" and "-3" are no usable counts, so counting starts at
    // 0 and reaches 3 on the third opening.
    for (const Case& c : {Case{"5", 1}, Case{" 4\n", 2}, Case{"abc", 3}, Case{"-3", 3}}) {
        // Each row gets its own provider, tracker and services so that no cached ad is carried
        // over. They share the clock, the bridge and the count file, which is written anew for the
        // row.
        FakeAdProvider sdk;
        RecordingTracker events;
        AppOpenAdService ads(sdk, bridge, clock, "app-open-unit");
        RewardedAdService gate(sdk, ads, events, bridge, clock, "rewarded-unit", temp.path());
        writeCount(c.stored);
        QCoro::waitFor(gate.ensureInitialized());
        ASSERT_EQ(sdk.loadFormats, std::vector<AdFormat>{AdFormat::rewarded});
        const AdId ad = sdk.finishLoad();
        // The openings before the due one have to finish by themselves, without a provider
        // callback.
        for (int opening = 1; opening < c.openingsUntilAd; ++opening) {
            QCoro::waitFor(gate.maybeShowBeforeContent());
            EXPECT_FALSE(gate.isShowing()) << c.stored.constData() << " opening " << opening;
        }
        // Held and not awaited yet: the opening stays suspended while the ad is up and ends only
        // after the dismissal below.
        QCoro::Task<> opening = gate.maybeShowBeforeContent();
        EXPECT_TRUE(gate.isShowing()) << c.stored.constData();
        sdk.callbacksOf(ad).dismissed();
        QCoro::waitFor(std::move(opening));
        EXPECT_EQ(gate.contentViewCount() % RewardedAdService::kShowEvery, 0) << c.stored.constData();
        // The file has to match the count in memory after the opening, since the next start goes
        // on from it.
        EXPECT_EQ(storedCount(), QByteArray::number(gate.contentViewCount()));
    }
}

TEST_F(RewardedAdServiceTest, AnOpeningWhileTheAppOpenAdShowsNeitherCountsNorShows) {
    // Initialized first so that the rewarded load is requested before the app-open one; the two
    // finishLoad calls below rely on that order.
    QCoro::waitFor(service.ensureInitialized());
    QCoro::Task<bool> coldStart = appOpen.showForColdStart();
    // The loads in order: the rewarded ad's, then the app-open ad's.
    provider.finishLoad();
    const AdId appOpenAd = provider.finishLoad();
    clock.advance(200ms);
    provider.callbacksOf(appOpenAd).shown();
    ASSERT_TRUE(QCoro::waitFor(std::move(coldStart)));

    QCoro::waitFor(service.maybeShowBeforeContent());
    // The opening returned but left the count at 0, so the user's next opening is not brought
    // closer to an ad by this one.
    EXPECT_EQ(service.contentViewCount(), 0);
    EXPECT_FALSE(service.isShowing());
}

TEST_F(RewardedAdServiceTest, NoAdWithinThreeSecondsLetsTheContentOpenAndReportsAdNotReady) {
    // With 2 stored, this very opening is the third and wants an ad. Nothing was loaded
    // beforehand, so it has to wait.
    writeCount("2");
    QCoro::Task<> opening = service.maybeShowBeforeContent();
    // Tests both sides of the limit: still waiting after 2999 ms, finished after 3000 ms.
    clock.advance(2999ms);
    EXPECT_FALSE(opening.isReady());
    clock.advance(1ms);
    QCoro::waitFor(std::move(opening));
    // The load request comes from the opening itself. The load is never finished, so neither a
    // success nor a failure of it is reported.
    const std::vector<std::string> expected{"load_requested", "show_requested", "show_failed"};
    EXPECT_EQ(tracker.types(), expected);
    const TrackedEvent& failed = tracker.events.back();
    ASSERT_TRUE(failed.options.failure.has_value());
    EXPECT_EQ(failed.options.failure->reasonCode, "ad_not_ready");
    EXPECT_EQ(failed.options.metadata, (nlohmann::ordered_json{{"waited_for_load", true}}));
}

// The service goes while an opening waits for an ad to load: the opening stops at its next step (its
// awaiter learns it), and the gone service reports nothing more.
TEST_F(RewardedAdServiceTest, AnOpeningWaitingForAnAdStopsWhenTheServiceGoes) {
    writeCount("2");
    // On the heap, so that it can be destroyed while its own coroutine is suspended.
    auto gate = std::make_unique<RewardedAdService>(provider, appOpen, tracker, bridge, clock, "rewarded-unit",
                                                    temp.path());
    // Has three states: empty while the opening runs, false when it ended normally, true when it
    // was stopped. It is shared because both the test and the coroutine hold it.
    auto stopped = std::make_shared<std::optional<bool>>();
    // Captures nothing and takes what it needs as parameters. Parameters live in the coroutine's
    // frame, while captures would vanish with the temporary lambda at the first suspension.
    [](QCoro::Task<> opening, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        try {
            co_await std::move(opening);
            *out = false;
        } catch (const TaskStopped&) {
            *out = true;
        }
    }(gate->maybeShowBeforeContent(), stopped);
    ASSERT_FALSE(stopped->has_value());
    const std::size_t reported = tracker.events.size();
    gate.reset();
    // Moves to the moment when the wait would have timed out. An opening that survived its service
    // would now report a failed show.
    clock.advance(RewardedAdService::kLoadWaitLimit);
    ASSERT_TRUE(stopped->has_value()) << "the opening neither ended nor stopped";
    EXPECT_TRUE(**stopped);
    EXPECT_EQ(tracker.events.size(), reported);
}

TEST_F(RewardedAdServiceTest, FailedLoadsCountTheRetryIndexUntilOneSucceeds) {
    // Starts the first load. Each round of the loop fails the pending load and requests the next
    // one, so after three rounds a fourth load is waiting.
    QCoro::waitFor(service.ensureInitialized());
    for (int failure = 0; failure < 3; ++failure) {
        provider.failLoad(AdError{3, "no fill"});
        service.loadAd();
    }
    clock.advance(1500ms);
    provider.finishLoad();
    std::vector<std::pair<std::string, int>> seen;
    for (const TrackedEvent& event : tracker.events) {
        seen.emplace_back(event.type, event.options.retryIndex);
    }
    // A result carries the index of its own request: the first failure has index 0, and the load
    // after three failures has index 3.
    const std::vector<std::pair<std::string, int>> expected{
        {"load_requested", 0}, {"load_failed", 0}, {"load_requested", 1}, {"load_failed", 1},
        {"load_requested", 2}, {"load_failed", 2}, {"load_requested", 3}, {"load_succeeded", 3}};
    EXPECT_EQ(seen, expected);
    // Measured from the fourth request, as the clock moved only after that one was made.
    EXPECT_EQ(tracker.events.back().options.latencyMs, 1500);
    EXPECT_EQ(tracker.events[1].options.failure->reasonCode, "no_fill");
    // The index starts again after a success.
    service.loadAd();
    // The ad from the fourth load is still unused, so the extra loadAd has nothing to do.
    EXPECT_TRUE(provider.pendingLoads.empty()) << "an ad is cached: nothing more loads";
}

TEST_F(RewardedAdServiceTest, AnAdThatStaysUpIsTakenOff) {
    struct Case {
        bool impression;
        std::chrono::milliseconds until;
        const char* reason;
    };
    // The limit depends on whether an impression was reported: an ad that was shown without one is
    // taken off after 22 s, one with an impression after 90 s.
    for (const Case& c : {Case{false, 22s, "stuck_loading_no_impression"}, Case{true, 90s, "dismiss_timeout"}}) {
        FakeAdProvider sdk;
        RecordingTracker events;
        AppOpenAdService ads(sdk, bridge, clock, "app-open-unit");
        RewardedAdService gate(sdk, ads, events, bridge, clock, "rewarded-unit", temp.path());
        writeCount("2");
        QCoro::waitFor(gate.ensureInitialized());
        const AdId ad = sdk.finishLoad();
        int dismissed = 0;
        QObject::connect(&gate, &RewardedAdService::adDismissed, [&] { ++dismissed; });
        QCoro::Task<> opening = gate.maybeShowBeforeContent();
        // The clock has not moved since the opening began, so the limits below hold exactly from
        // here.
        sdk.callbacksOf(ad).shown();
        if (c.impression) {
            sdk.callbacksOf(ad).impression();
        }
        // One millisecond before the limit the ad still has to be up; the next step crosses the
        // limit.
        clock.advance(c.until - 1ms);
        EXPECT_TRUE(gate.isShowing()) << c.reason;
        clock.advance(1ms);
        QCoro::waitFor(std::move(opening));
        EXPECT_FALSE(gate.isShowing()) << c.reason;
        // The signal has to come once, also when the service and not the provider ends the ad.
        EXPECT_EQ(dismissed, 1) << c.reason;
        const auto closed = std::find_if(events.events.begin(), events.events.end(),
                                         [](const TrackedEvent& event) { return event.type == "closed"; });
        ASSERT_NE(closed, events.events.end()) << c.reason;
        // A missing reason yields the empty default, which then fails the comparison instead of
        // throwing.
        EXPECT_EQ(closed->options.metadata.value("reason", ""), c.reason);
        EXPECT_EQ(sdk.pendingLoads.size(), 1u) << "the next ad loads";
    }
}

} // namespace
} // namespace vantrel
