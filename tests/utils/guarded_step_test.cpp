#include "utils/guarded_step.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace vantrel {
namespace {

TEST(GuardedStep, StartUpErrorsAreDroppedWhenTheyLookLikeNetworkFailures) {
    const std::vector<std::pair<std::string, StartUpErrorOutcome>> cases = {
        {"SocketException: Connection reset by peer (errno 104)", StartUpErrorOutcome::dropped},
        {"connection refused", StartUpErrorOutcome::dropped},
        {"Broken pipe", StartUpErrorOutcome::dropped},
        {"operation timed out", StartUpErrorOutcome::dropped},
        {"null check operator used on a null value", StartUpErrorOutcome::reported},
        {"", StartUpErrorOutcome::reported},
    };
    for (const auto& [message, outcome] : cases) {
        EXPECT_EQ(handleStartUpError(message), outcome) << message;
    }
}

TEST(GuardedStep, AGuardedStepThatThrowsEndsQuietly) {
    bool ranAfter = false;
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("an unexpected failure");
        co_return;
    };
    QCoro::waitFor([&]() -> QCoro::Task<> {
        co_await runGuarded(failing);
        ranAfter = true;
    }());
    EXPECT_TRUE(ranAfter);
}

} // namespace
} // namespace vantrel
