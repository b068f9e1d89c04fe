#include "utils/serial_chain.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// "value <n>" or "failed <what>" once the task has ended.
QCoro::Task<std::string> outcomeOf(QCoro::Task<int> task) {
    try {
        const int value = co_await task;
        co_return "value " + std::to_string(value);
    } catch (const std::exception& failure) {
        co_return std::string("failed ") + failure.what();
    }
}

class SerialChainTest : public ::testing::Test {
protected:
    // A step that logs its start and end (with the virtual time) around a delay, then returns `id`.
    std::function<QCoro::Task<int>()> loggedStep(int id, std::chrono::milliseconds duration, bool fails = false) {
        return [this, id, duration, fails]() -> QCoro::Task<int> {
            log.push_back("start " + std::to_string(id) + " @" + std::to_string(clock.monotonicMilliseconds()));
            co_await clock.delay(duration);
            log.push_back("end " + std::to_string(id) + " @" + std::to_string(clock.monotonicMilliseconds()));
            if (fails) {
                throw std::runtime_error("step " + std::to_string(id));
            }
            co_return id;
        };
    }

    FakeClock clock;
    SerialChain<std::string> chain;
    std::vector<std::string> log;
};

TEST_F(SerialChainTest, StepsOfOneKeyRunOneAfterAnother) {
    // Later steps are shorter: run side by side they would end in reverse order.
    auto first = outcomeOf(chain.enqueue<int>("a", loggedStep(1, 30ms)));
    chain.enqueue<int>("a", loggedStep(2, 20ms)); // dropped by its caller: still runs in turn
    auto third = outcomeOf(chain.enqueue<int>("a", loggedStep(3, 10ms)));
    EXPECT_EQ(log, (std::vector<std::string>{"start 1 @0"}));
    EXPECT_FALSE(chain.isIdle("a"));

    clock.advance(100ms);
    EXPECT_EQ(log, (std::vector<std::string>{"start 1 @0", "end 1 @30", "start 2 @30", "end 2 @50", "start 3 @50",
                                             "end 3 @60"}));
    EXPECT_EQ(QCoro::waitFor(first), "value 1");
    EXPECT_EQ(QCoro::waitFor(third), "value 3");
    EXPECT_TRUE(chain.isIdle("a"));
}

TEST_F(SerialChainTest, AFailureReachesOnlyItsCallerAndTheChainGoesOn) {
    auto failing = outcomeOf(chain.enqueue<int>("a", loggedStep(1, 10ms, true)));
    // A step that throws before it has a task at all.
    auto throwing = outcomeOf(chain.enqueue<int>("a", []() -> QCoro::Task<int> { throw std::runtime_error("at once"); }));
    auto next = outcomeOf(chain.enqueue<int>("a", loggedStep(2, 10ms)));

    clock.advance(10ms);
    EXPECT_EQ(QCoro::waitFor(failing), "failed step 1");
    EXPECT_EQ(QCoro::waitFor(throwing), "failed at once");
    EXPECT_FALSE(next.isReady());
    clock.advance(10ms);
    EXPECT_EQ(QCoro::waitFor(next), "value 2");
    EXPECT_TRUE(chain.isIdle("a"));
}

TEST_F(SerialChainTest, KeysRunIndependently) {
    auto slow = outcomeOf(chain.enqueue<int>("a", loggedStep(1, 50ms)));
    auto fast = outcomeOf(chain.enqueue<int>("b", loggedStep(2, 10ms)));
    EXPECT_EQ(log, (std::vector<std::string>{"start 1 @0", "start 2 @0"}));

    clock.advance(10ms);
    EXPECT_EQ(QCoro::waitFor(fast), "value 2");
    EXPECT_TRUE(chain.isIdle("b"));
    EXPECT_FALSE(chain.isIdle("a"));
    clock.advance(40ms);
    EXPECT_EQ(QCoro::waitFor(slow), "value 1");
    EXPECT_TRUE(chain.isIdle("a"));
}

TEST_F(SerialChainTest, AStepThatEndsAtOnceLeavesNoEntryAndQueuedStepsOutliveTheChain) {
    auto immediate = outcomeOf(chain.enqueue<int>("a", []() -> QCoro::Task<int> { co_return 7; }));
    EXPECT_EQ(QCoro::waitFor(immediate), "value 7");
    EXPECT_TRUE(chain.isIdle("a"));

    auto owned = std::make_unique<SerialChain<std::string>>();
    auto first = outcomeOf(owned->enqueue<int>("a", loggedStep(1, 10ms)));
    auto second = outcomeOf(owned->enqueue<int>("a", loggedStep(2, 10ms)));
    owned.reset();
    clock.advance(20ms);
    EXPECT_EQ(QCoro::waitFor(first), "value 1");
    EXPECT_EQ(QCoro::waitFor(second), "value 2");
}

} // namespace
} // namespace vantrel
