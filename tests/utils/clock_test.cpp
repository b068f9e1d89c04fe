/*
 * Checks a clock whose time moves only when a test advances it, and at the end the real clock on
 * the event loop. Callbacks write their name and the virtual time into a log; the tests move time
 * with advance, then compare the log and the count of pending timers. The handle from startTimer
 * owns its timer, so each test keeps it in a variable for as long as the timer should run.
 */
#include "utils/clock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "utils/shared_result.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class FakeClockTest : public ::testing::Test {
protected:
    // A callback that logs its name and the virtual time it ran at.
    std::function<void()> logAs(std::string name) {
        // The time is read when the callback runs, not here, so the log shows the virtual time
        // during advance and not the time of the start.
        return [this, name] { log.push_back(name + " @" + std::to_string(clock.monotonicMilliseconds())); };
    }

    FakeClock clock;
    std::vector<std::string> log;
};

TEST_F(FakeClockTest, TimersFireInOrderOfDueTimeAtTheirDueTime) {
    const auto late = clock.startTimer(30ms, false, logAs("late"));
    const auto early = clock.startTimer(10ms, false, logAs("early"));
    const auto tieA = clock.startTimer(20ms, false, logAs("tie a"));
    const auto tieB = clock.startTimer(20ms, false, logAs("tie b"));
    // Due one millisecond past the span: advance(30ms) must include a timer due at exactly 30 and
    // leave this one pending. The two timers due at 20 fire in the order they were started.
    const auto beyond = clock.startTimer(31ms, false, logAs("beyond"));
    EXPECT_EQ(clock.pendingTimerCount(), 5u);

    clock.advance(30ms);
    EXPECT_EQ(log, (std::vector<std::string>{"early @10", "tie a @20", "tie b @20", "late @30"}));
    EXPECT_EQ(clock.monotonicMilliseconds(), 30);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(log.back(), "beyond @31");
}

TEST_F(FakeClockTest, TimersStartedByCallbacksFireWithinTheSameSpan) {
    // Lives outside the callback, because a handle local to it would cancel the chained timer on
    // return. That timer is due at 10 + 15 = 25, the very end of the span, so advance has to
    // notice timers added while it runs.
    std::unique_ptr<TimerHandle> chained;
    const auto first = clock.startTimer(10ms, false, [&] {
        log.push_back("first @" + std::to_string(clock.monotonicMilliseconds()));
        chained = clock.startTimer(15ms, false, logAs("chained"));
    });
    clock.advance(25ms);
    EXPECT_EQ(log, (std::vector<std::string>{"first @10", "chained @25"}));
}

TEST_F(FakeClockTest, RepeatingTimerFiresEachIntervalUntilItsHandleGoes) {
    auto ticks = clock.startTimer(10ms, true, logAs("tick"));
    clock.advance(35ms);
    EXPECT_EQ(log, (std::vector<std::string>{"tick @10", "tick @20", "tick @30"}));
    // 35 + 5 = 40: the interval counts from the previous due time, not from where the last advance
    // stopped.
    clock.advance(5ms);
    EXPECT_EQ(log.back(), "tick @40");
    EXPECT_EQ(clock.pendingTimerCount(), 1u);

    ticks.reset();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    clock.advance(100ms);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(FakeClockTest, DestroyingAHandleCancelsTheTimerAlsoFromItsOwnCallback) {
    auto cancelled = clock.startTimer(10ms, false, logAs("cancelled"));
    cancelled.reset();

    // Declared before the assignment so that the callback can refer to it. The callback destroys
    // its own handle while it runs; without that, 50 ms would log five times.
    std::unique_ptr<TimerHandle> selfStopping;
    selfStopping = clock.startTimer(10ms, true, [&] {
        log.push_back("once");
        selfStopping.reset();
    });
    clock.advance(50ms);
    EXPECT_EQ(log, (std::vector<std::string>{"once"}));
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(FakeClockTest, DelayResumesAtTheVirtualTimeAndTimeReadsFollow) {
    const DateTime start = clock.nowUtc();
    std::vector<std::int64_t> resumedAt;
    // The clock and the list are parameters, not captures: a coroutine frame keeps its parameters,
    // while captures would go with this temporary lambda before the first resume.
    auto sleeper = [](FakeClock& fake, std::vector<std::int64_t>& times) -> QCoro::Task<> {
        co_await fake.delay(250ms);
        times.push_back(fake.monotonicMilliseconds());
        // A zero delay needs no further advance, hence two entries of 250 below.
        co_await fake.delay(0ms);
        times.push_back(fake.monotonicMilliseconds());
    }(clock, resumedAt);

    clock.advance(249ms);
    EXPECT_TRUE(resumedAt.empty());
    clock.advance(1ms);
    EXPECT_EQ(resumedAt, (std::vector<std::int64_t>{250, 250}));
    EXPECT_TRUE(sleeper.isReady());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    EXPECT_EQ(clock.nowUtc(), start.addMilliseconds(250));
    EXPECT_TRUE(clock.nowUtc().isUtc());
    EXPECT_FALSE(clock.now().isUtc());
    EXPECT_EQ(clock.now().microsecondsSinceEpoch(), clock.nowUtc().microsecondsSinceEpoch());
}

// A coroutine still waiting when a test's clock goes would otherwise keep its frame to the process's end.
TEST(FakeClockEndTest, DestroyingTheClockFiresItsPendingOneShotTimersInOrderAndDropsTheRest) {
    std::vector<std::string> log;
    std::unique_ptr<TimerHandle> restarted;
    auto clock = std::make_unique<FakeClock>();
    // The callback below runs inside clock.reset(), when the unique_ptr is already null, so it
    // needs this plain pointer.
    FakeClock* const time = clock.get();
    auto waiter = [](FakeClock& fake, std::vector<std::string>& events) -> QCoro::Task<> {
        co_await fake.delay(1h);
        events.push_back("delay @" + std::to_string(fake.monotonicMilliseconds()));
    }(*clock, log);
    const auto early = clock->startTimer(10ms, false, [&] {
        log.push_back("early");
        // Started while the clock goes: dropped, so the end cannot loop.
        restarted = time->startTimer(1ms, false, [&] { log.push_back("restarted"); });
    });
    const auto repeating = clock->startTimer(5ms, true, [&] { log.push_back("tick"); });
    auto stopped = clock->startTimer(1ms, false, [&] { log.push_back("stopped"); });
    stopped.reset();

    clock.reset();
    // Virtual time still moves to the due time of the delay, 1 h = 3600000 ms, though nothing
    // advanced the clock.
    EXPECT_EQ(log, (std::vector<std::string>{"early", "delay @3600000"}));
    EXPECT_TRUE(waiter.isReady());
}

TEST(SystemClockTest, DelayAndTimersRunOnTheEventLoop) {
    SystemClock clock;
    const std::int64_t before = clock.monotonicMilliseconds();
    QCoro::waitFor(clock.delay(5ms));
    // Only a lower bound, since the event loop may wake later than asked.
    EXPECT_GE(clock.monotonicMilliseconds() - before, 5);

    // A repeating timer keeps firing until its handle goes; the stop ends the wait.
    int ticks = 0;
    SharedResult<> thirdTick;
    std::unique_ptr<TimerHandle> timer = clock.startTimer(1ms, true, [&] {
        if (++ticks == 3) {
            timer.reset();
            thirdTick.setValue();
        }
    });
    QCoro::waitFor(thirdTick.task());
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace vantrel
