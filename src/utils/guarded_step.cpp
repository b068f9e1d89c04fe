#include "utils/guarded_step.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string>

#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcAppStartUp, "vantrel.app")

namespace vantrel {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

bool isIgnorableNetworkError(std::string_view message) {
    static constexpr std::array kNetworkFailures = {
        "connection reset by peer",
        "connection refused",
        "connection closed",
        "connection aborted",
        "broken pipe",
        "network is unreachable",
        "host is unreachable",
        "no route to host",
        "timed out",
        "socketexception",
        "software caused connection abort",
    };
    const std::string lower = lowerCase(message);
    return std::ranges::any_of(kNetworkFailures, [&lower](std::string_view failure) {
        return lower.find(failure) != std::string::npos;
    });
}

StartUpErrorOutcome handleStartUpError(std::string_view message) {
    if (isIgnorableNetworkError(message)) {
        return StartUpErrorOutcome::dropped;
    }
    // Crash reporting never becomes ready in this build, so the report goes to the log only.
    qCWarning(lcAppStartUp).noquote() << "start-up error (crash report):" << QString::fromUtf8(message);
    return StartUpErrorOutcome::reported;
}

QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step) {
    try {
        co_await step();
    } catch (const std::exception& error) {
        handleStartUpError(error.what());
    } catch (...) {
        handleStartUpError("unknown error");
    }
}

} // namespace vantrel
