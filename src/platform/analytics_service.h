#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// One event parameter: a text or an integer.
using AnalyticsValue = std::variant<std::string, std::int64_t>;
using AnalyticsParameters = std::vector<std::pair<std::string, AnalyticsValue>>;

// Transfer and discovery events with short sanitised parameters. This build creates no reporting
// backend, so reporting is never ready and every call returns at once without effect; nothing here
// may block or fail a caller.
class AnalyticsService {
public:
    static constexpr std::size_t kMaxTextLength = 40;
    static constexpr std::int64_t kMaxReportedBytes = 2000000000;

    static QCoro::Task<> transferStarted(std::string_view kind, std::int64_t bytes);
    static QCoro::Task<> transferSucceeded(std::string_view kind, std::string_view direction);
    static QCoro::Task<> transferFailed(std::string_view kind, std::string_view direction,
                                        std::string_view reason);
    static QCoro::Task<> peerServicesStarted();
    static QCoro::Task<> peerDiscovered(std::string_view platform);

    // The parameters the calls above report.
    static AnalyticsParameters transferStartedParameters(std::string_view kind, std::int64_t bytes);
    static AnalyticsParameters transferSucceededParameters(std::string_view kind, std::string_view direction);
    static AnalyticsParameters transferFailedParameters(std::string_view kind, std::string_view direction,
                                                        std::string_view reason);

    // Trimmed of surrounding white space; "unknown" when empty; the first 40 characters of a longer text.
    static std::string sanitize(std::string_view text);
    static std::int64_t clampBytes(std::int64_t bytes);

    // True only when a reporting backend exists, which this build never creates.
    static bool isReady() { return false; }

private:
    static QCoro::Task<> log(std::string_view event, AnalyticsParameters parameters);
};

// Decides which uncaught errors are worth a crash report. Inert like AnalyticsService: nothing is
// ever recorded in this build.
class CrashReportingService {
public:
    static QCoro::Task<> enable();
    // Nothing for an ignorable network error; otherwise recorded when reporting is ready.
    static QCoro::Task<> recordError(std::exception_ptr error);

    // True when "<type name> <text>", lower-cased, names a network failure (socket, handshake, TLS,
    // HTTP or client exception types, or one of the known network phrases and errno values).
    static bool isIgnorableNetworkError(std::string_view typeName, std::string_view text);
    static bool isIgnorableNetworkError(const std::exception& error);
};

} // namespace vantrel
