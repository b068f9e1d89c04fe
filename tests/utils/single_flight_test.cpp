#include "utils/single_flight.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class SingleFlightTest : public ::testing::Test {
protected:
    // A run that counts its executions and ends after 100 ms with the count, or fails.
    std::function<QCoro::Task<int>()> countedRun(bool fails = false) {
        return [this, fails]() -> QCoro::Task<int> {
            const int run = ++runs;
            co_await clock.delay(100ms);
            if (fails) {
                throw std::runtime_error("run " + std::to_string(run) + " failed");
            }
            co_return run;
        };
    }

    // Awaits a run and logs its outcome together with whether the key was still in flight.
    QCoro::Task<> caller(std::string name, QCoro::Task<int> task) {
        std::string outcome;
        try {
            outcome = std::to_string(co_await task);
        } catch (const std::runtime_error& failure) {
            outcome = failure.what();
        }
        log.push_back(name + ": " + outcome + (flights.isInFlight("k") ? " (in flight)" : ""));
    }

    FakeClock clock;
    SingleFlight<std::string, int> flights;
    int runs = 0;
    std::vector<std::string> log;
};

TEST_F(SingleFlightTest, ConcurrentCallersShareOneRunAndALaterCallRunsAgain) {
    auto first = caller("first", flights.run("k", countedRun()));
    auto second = caller("second", flights.run("k", countedRun()));
    auto other = caller("other", flights.run("other key", countedRun()));
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(flights.isInFlight("k"));

    clock.advance(100ms);
    // The key is forgotten before any caller resumes.
    EXPECT_EQ(log, (std::vector<std::string>{"first: 1", "second: 1", "other: 2"}));
    EXPECT_FALSE(flights.isInFlight("k"));

    auto again = caller("again", flights.run("k", countedRun()));
    EXPECT_EQ(runs, 3);
    clock.advance(100ms);
    EXPECT_EQ(log.back(), "again: 3");
}

TEST_F(SingleFlightTest, AFailureIsSharedAndForgotten) {
    auto first = caller("first", flights.run("k", countedRun(true)));
    auto second = caller("second", flights.run("k", countedRun()));
    clock.advance(100ms);
    EXPECT_EQ(log, (std::vector<std::string>{"first: run 1 failed", "second: run 1 failed"}));
    EXPECT_FALSE(flights.isInFlight("k"));
}

TEST_F(SingleFlightTest, ARunThatEndsAtOnceIsNotLeftInFlight) {
    auto immediate = caller("immediate", flights.run("k", []() -> QCoro::Task<int> { co_return 5; }));
    EXPECT_EQ(log, (std::vector<std::string>{"immediate: 5"}));
    EXPECT_FALSE(flights.isInFlight("k"));
}

} // namespace
} // namespace vantrel
