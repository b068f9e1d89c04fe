#include "utils/task_lifetime.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

QCoro::Task<int> valueAfter(FakeClock& clock, int value) {
    co_await clock.delay(10ms);
    co_return value;
}

QCoro::Task<> failAfter(FakeClock& clock) {
    co_await clock.delay(10ms);
    throw std::runtime_error("broken");
}

TEST(TaskLifetimeTest, CompletionRunsOnlyWhileTheLifetimeLasts) {
    FakeClock clock;
    std::vector<int> seen;
    auto kept = std::make_unique<TaskLifetime>();
    auto gone = std::make_unique<TaskLifetime>();
    kept->start(valueAfter(clock, 1), [&seen](int value) { seen.push_back(value); });
    gone->start(valueAfter(clock, 2), [&seen](int value) { seen.push_back(value); });
    gone.reset();
    clock.advance(10ms);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(TaskLifetimeTest, EndClosesGuardsAndDropsCompletions) {
    FakeClock clock;
    TaskLifetime lifetime;
    const TaskLifetime::Guard guard = lifetime.guard();
    bool done = false;
    lifetime.start(valueAfter(clock, 3), [&done](int) { done = true; });
    EXPECT_TRUE(guard);
    lifetime.end();
    EXPECT_FALSE(guard);
    EXPECT_TRUE(lifetime.ended());
    clock.advance(10ms);
    EXPECT_FALSE(done);
}

TEST(TaskLifetimeTest, AFailingTaskSkipsItsCompletionAndDoesNotEscape) {
    FakeClock clock;
    TaskLifetime lifetime;
    bool done = false;
    lifetime.start(failAfter(clock), [&done] { done = true; });
    clock.advance(10ms);
    EXPECT_FALSE(done);
    // The task still runs to its end after a failure of another.
    lifetime.start(valueAfter(clock, 4), [&done](int) { done = true; });
    clock.advance(10ms);
    EXPECT_TRUE(done);
}

} // namespace
} // namespace vantrel
