/*
 * Checks how failing start-up steps are handled: an error, given as type name and text, is sorted
 * into dropped or reported, and a wrapper runs a coroutine and keeps its exception from the
 * caller.
 */
#include "utils/guarded_step.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace vantrel {
namespace {

// The one network-error rule of crash reporting decides, type name and text together.
TEST(GuardedStep, StartUpErrorsAreDroppedOnlyWhenCrashReportingCallsThemNetworkFailures) {
    struct Case {
        std::string typeName;
        std::string message;
        StartUpErrorOutcome outcome;
    };
    // A known type name is enough whatever the text, even inside a mangled name with an empty
    // message. For other types a phrase in the text decides, and an error with neither is
    // reported.
    const std::vector<Case> cases = {
        {"SocketException", "anything at all", StartUpErrorOutcome::dropped},
        {"N7vantrel12HandshakeExceptionE", "", StartUpErrorOutcome::dropped},
        {"std::runtime_error", "Connection reset by peer (errno = 104)", StartUpErrorOutcome::dropped},
        {"std::runtime_error", "Failed host lookup: 'peer.local'", StartUpErrorOutcome::dropped},
        {"std::runtime_error", "write failed", StartUpErrorOutcome::dropped},
        {"std::runtime_error", "OS Error: errno = 113", StartUpErrorOutcome::dropped},
        {"std::runtime_error", "operation timed out", StartUpErrorOutcome::dropped},
        // Phrases that only sound like network failures are not on the list.
        {"std::runtime_error", "host is unreachable", StartUpErrorOutcome::reported},
        {"std::runtime_error", "connection closed", StartUpErrorOutcome::reported},
        {"StateError", "Bad state: no element", StartUpErrorOutcome::reported},
        {"", "", StartUpErrorOutcome::reported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handleStartUpError(c.typeName, c.message), c.outcome) << c.typeName << " " << c.message;
    }
}

TEST(GuardedStep, AGuardedStepThatThrowsEndsQuietly) {
    bool ranAfter = false;
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("an unexpected failure");
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task and appears at co_await, not at the call.
        co_return;
    };
    QCoro::waitFor([&]() -> QCoro::Task<> {
        co_await runGuarded(failing);
        // Runs only if the wrapper returned normally; an escaping exception would skip it.
        ranAfter = true;
    }());
    EXPECT_TRUE(ranAfter);
}

} // namespace
} // namespace vantrel
