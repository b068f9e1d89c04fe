#include "utils/shared_result.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Awaits `result` and writes what it got to `log`.
QCoro::Task<> record(SharedResult<std::string> result, std::vector<std::string>& log, std::string name) {
    try {
        const std::string value = co_await result;
        log.push_back(name + "=" + value);
    } catch (const std::runtime_error& failure) {
        log.push_back(name + "!" + failure.what());
    }
}

TEST(SharedResultTest, EveryAwaiterGetsTheValueInTheOrderItStartedWaiting) {
    SharedResult<std::string> result;
    std::vector<std::string> log;
    auto first = record(result, log, "first");
    auto second = record(result, log, "second");
    auto third = record(result, log, "third");
    EXPECT_FALSE(result.isReady());
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(result.setValue("done"));
    EXPECT_TRUE(result.isReady());
    EXPECT_EQ(log, (std::vector<std::string>{"first=done", "second=done", "third=done"}));

    // Set once: a later value is refused, and a late awaiter gets the first one at once.
    EXPECT_FALSE(result.setValue("again"));
    EXPECT_FALSE(result.setException(std::make_exception_ptr(std::runtime_error("late"))));
    auto late = record(result, log, "late");
    EXPECT_TRUE(late.isReady());
    EXPECT_EQ(log.back(), "late=done");
}

TEST(SharedResultTest, AFailureReachesEveryAwaiter) {
    SharedResult<std::string> result;
    std::vector<std::string> log;
    auto first = record(result, log, "first");
    auto second = record(result, log, "second");

    EXPECT_TRUE(result.setException(std::make_exception_ptr(std::runtime_error("refused"))));
    auto late = record(result, log, "late");
    EXPECT_EQ(log, (std::vector<std::string>{"first!refused", "second!refused", "late!refused"}));
}

TEST(SharedResultTest, StartHandsAPendingOperationToLaterCallers) {
    FakeClock clock;
    int runs = 0;
    // The operation's captures are used after it suspends: the operation must be kept alive.
    const std::string greeting = "hello";
    auto pending = SharedResult<std::string>::start([&clock, &runs, greeting]() -> QCoro::Task<std::string> {
        ++runs;
        co_await clock.delay(100ms);
        co_return greeting + " after " + std::to_string(clock.monotonicMilliseconds());
    });
    std::vector<std::string> log;
    auto first = record(pending, log, "first");
    auto second = [](QCoro::Task<std::string> task, std::vector<std::string>& entries) -> QCoro::Task<> {
        const std::string value = co_await task;
        entries.push_back("second=" + value);
    }(pending.task(), log);

    clock.advance(99ms);
    EXPECT_TRUE(log.empty());
    clock.advance(1ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first=hello after 100", "second=hello after 100"}));
}

TEST(SharedResultTest, VoidResultAndSettledWaitWithoutTakingTheFailure) {
    SharedResult<> result;
    std::vector<std::string> log;
    auto waitForIt = [](SharedResult<> shared, std::vector<std::string>& entries) -> QCoro::Task<> {
        co_await shared.settled();
        entries.push_back("settled");
        try {
            co_await shared;
            entries.push_back("value");
        } catch (const std::logic_error& failure) {
            entries.push_back(failure.what());
        }
    };
    auto waiting = waitForIt(result, log);
    EXPECT_TRUE(result.setException(std::make_exception_ptr(std::logic_error("broken"))));
    EXPECT_EQ(log, (std::vector<std::string>{"settled", "broken"}));

    SharedResult<> succeeded;
    auto alsoWaiting = waitForIt(succeeded, log);
    EXPECT_TRUE(succeeded.setValue());
    EXPECT_EQ(log.back(), "value");
}

} // namespace
} // namespace vantrel
