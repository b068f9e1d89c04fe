/*
 * Checks the values handed to analytics after cleaning, the split between ignorable network
 * failures and other errors, and the calls made when no backend is present. The first two tests
 * run tables through static functions and stream the input into the failure message. The last test
 * waits for each reporting coroutine in turn, so an exception thrown in one would come out of the
 * wait and fail the test.
 */
#include "platform/analytics_service.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace vantrel {
namespace {

TEST(AnalyticsServiceTest, TextsAndSizesAreSanitised) {
    const std::string fifty(50, 'r');
    // Text is trimmed before it is cut: a space, 41 letters and a space come out as 40 letters,
    // where cutting first would leave 39. In the last row 39 letters plus "ä" are 40 characters
    // but 41 bytes, so a cut at 40 bytes would split the "ä".
    const std::pair<std::string, std::string> texts[] = {
        {"   ", "unknown"},
        {"", "unknown"},
        {"  image \n", "image"},
        {fifty, std::string(40, 'r')},
        {std::string(40, 'x'), std::string(40, 'x')},
        {std::string(45, 'u') + "", std::string(40, 'u')},
        {" " + std::string(41, 'x') + " ", std::string(40, 'x')},
        {std::string(39, 'a') + "äöü", std::string(39, 'a') + "ä"}, // characters, not bytes
    };
    for (const auto& [text, sanitised] : texts) {
        EXPECT_EQ(AnalyticsService::sanitize(text), sanitised) << text;
    }
    // Sizes are held between 0 and 2000000000, so -5 is reported as 0 and 3000000000 as the upper
    // limit.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {
        {-5, 0}, {0, 0}, {1234, 1234}, {2000000000, 2000000000}, {3000000000, 2000000000}};
    for (const auto& [bytes, reported] : sizes) {
        EXPECT_EQ(AnalyticsService::clampBytes(bytes), reported) << bytes;
    }
    // The parameter builders apply the same cleaning themselves, so callers may pass raw values.
    EXPECT_EQ(AnalyticsService::transferStartedParameters("  ", -5),
              (AnalyticsParameters{{"kind", std::string("unknown")}, {"bytes", std::int64_t{0}}}));
    EXPECT_EQ(AnalyticsService::transferFailedParameters("video", "incoming", fifty),
              (AnalyticsParameters{{"kind", std::string("video")},
                                   {"direction", std::string("incoming")},
                                   {"reason", std::string(40, 'r')}}));
}

// Its message in the test is just "x", which leaves the type to make the exception ignorable.
struct SocketException : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(CrashReportingServiceTest, NetworkFailuresAreIgnorable) {
    struct Case {
        const char* type;
        const char* text;
        bool ignorable;
    };
    // A matching type or a matching text is enough, and letter case does not matter in either.
    // StateError appears with both results, so there the text decides.
    const Case cases[] = {
        {"SOCKETException", "anything", true},
        {"HttpException", "", true},
        {"StateError", "Connection timed out while reading", true},
        {"StateError", "OS Error: errno = 90", true}, // plain containment
        {"StateError", "Broken PIPE", true},
        {"RangeError", "No element", false},
        {"StateError", "index out of range", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(CrashReportingService::isIgnorableNetworkError(test.type, test.text), test.ignorable)
            << test.type << " " << test.text;
    }
    EXPECT_TRUE(CrashReportingService::isIgnorableNetworkError(SocketException("x")));
    EXPECT_FALSE(CrashReportingService::isIgnorableNetworkError(std::out_of_range("missing element")));
}

TEST(AnalyticsServiceTest, WithoutABackendEveryCallCompletesWithoutEffect) {
    EXPECT_FALSE(AnalyticsService::isReady());
    QCoro::waitFor(AnalyticsService::transferStarted("image", 10));
    QCoro::waitFor(AnalyticsService::transferSucceeded("image", "outgoing"));
    QCoro::waitFor(AnalyticsService::transferFailed("image", "outgoing", "failed"));
    QCoro::waitFor(AnalyticsService::peerServicesStarted());
    QCoro::waitFor(AnalyticsService::peerDiscovered("windows"));
    QCoro::waitFor(CrashReportingService::enable());
    QCoro::waitFor(CrashReportingService::recordError(std::make_exception_ptr(std::logic_error("boom"))));
    QCoro::waitFor(CrashReportingService::recordError(nullptr));
}

} // namespace
} // namespace vantrel
