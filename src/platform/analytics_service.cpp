/*
 * Builds parameter lists for transfer and discovery events and hands them to one logging
 * coroutine, which ends at once without sending. Texts and byte counts pass through sanitize and
 * clampBytes first, so what reaches log is already bounded. Error reports take a separate path:
 * the exception is rethrown to learn its type and text, which are tested against the shared
 * network error rule. The functions are static and keep no state, so calls need no order.
 */
#include "platform/analytics_service.h"

#include <algorithm>
#include <typeinfo>

#include <QString>

#include "utils/network_error_rule.h"

namespace vantrel {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string AnalyticsService::sanitize(std::string_view text) {
    const QString trimmed = fromUtf8(text).trimmed();
    if (trimmed.isEmpty()) {
        return "unknown";
    }
    // Characters, not bytes: a cut never splits a character in two.
    const QList<uint> characters = trimmed.toUcs4();
    // The length is counted in code points: 40 four-byte characters fill 160 bytes and still pass
    // whole, while a 41-character text loses its last one.
    if (static_cast<std::size_t>(characters.size()) <= kMaxTextLength) {
        return trimmed.toStdString();
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             static_cast<qsizetype>(kMaxTextLength))
        .toStdString();
}

// A negative count becomes 0 and 3000000000 becomes 2000000000.
std::int64_t AnalyticsService::clampBytes(std::int64_t bytes) {
    return std::clamp<std::int64_t>(bytes, 0, kMaxReportedBytes);
}

AnalyticsParameters AnalyticsService::transferStartedParameters(std::string_view kind, std::int64_t bytes) {
    return {{"kind", sanitize(kind)}, {"bytes", clampBytes(bytes)}};
}

AnalyticsParameters AnalyticsService::transferSucceededParameters(std::string_view kind,
                                                                  std::string_view direction) {
    return {{"kind", sanitize(kind)}, {"direction", sanitize(direction)}};
}

AnalyticsParameters AnalyticsService::transferFailedParameters(std::string_view kind,
                                                               std::string_view direction,
                                                               std::string_view reason) {
    return {{"kind", sanitize(kind)}, {"direction", sanitize(direction)}, {"reason", sanitize(reason)}};
}

QCoro::Task<> AnalyticsService::transferStarted(std::string_view kind, std::int64_t bytes) {
    return log("transfer_started", transferStartedParameters(kind, bytes));
}

QCoro::Task<> AnalyticsService::transferSucceeded(std::string_view kind, std::string_view direction) {
    return log("transfer_succeeded", transferSucceededParameters(kind, direction));
}

QCoro::Task<> AnalyticsService::transferFailed(std::string_view kind, std::string_view direction,
                                               std::string_view reason) {
    return log("transfer_failed", transferFailedParameters(kind, direction, reason));
}

QCoro::Task<> AnalyticsService::peerServicesStarted() {
    return log("peer_services_started", {});
}

QCoro::Task<> AnalyticsService::peerDiscovered(std::string_view platform) {
    return log("peer_discovered", {{"platform", sanitize(platform)}});
}

// The event name is only a view, which is enough because the callers pass literals; the parameters
// are taken by value so that the coroutine owns them.
QCoro::Task<> AnalyticsService::log(std::string_view, AnalyticsParameters) {
    // No reporting backend exists in this build: isReady() is false, so nothing is sent anywhere.
    co_return;
}

QCoro::Task<> CrashReportingService::enable() {
    co_return; // no reporting backend: collection stays off
}

QCoro::Task<> CrashReportingService::recordError(std::exception_ptr error) {
    bool ignorable = false;
    try {
        if (error) {
            // An exception_ptr reveals nothing by itself, so it is thrown again to reach its type
            // and text. A null pointer, or something not derived from std::exception, leaves
            // ignorable false.
            std::rethrow_exception(error);
        }
    } catch (const std::exception& thrown) {
        ignorable = isIgnorableNetworkError(thrown);
    } catch (...) {
    }
    if (ignorable || !AnalyticsService::isReady()) {
        co_return;
    }
    // A backend would record the error here as a non-fatal report; none exists in this build.
}

bool CrashReportingService::isIgnorableNetworkError(std::string_view typeName, std::string_view text) {
    // The qualification picks the namespace's function; without it the name would find this member
    // and call itself without end.
    return vantrel::isIgnorableNetworkError(typeName, text);
}

bool CrashReportingService::isIgnorableNetworkError(const std::exception& error) {
    // typeid on the reference gives the thrown object's dynamic type, in the compiler's own
    // spelling.
    return isIgnorableNetworkError(typeid(error).name(), error.what());
}

} // namespace vantrel
