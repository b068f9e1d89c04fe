/*
 * Awaits a step and turns whatever it throws into silence or a logged warning: runGuarded passes
 * the exception's type name and text to handleStartUpError, which picks between the two.
 */
#include "utils/guarded_step.h"

#include <exception>
#include <typeinfo>

#include <QLoggingCategory>
#include <QString>

#include "utils/network_error_rule.h"

Q_LOGGING_CATEGORY(lcAppStartUp, "vantrel.app")

namespace vantrel {

StartUpErrorOutcome handleStartUpError(std::string_view typeName, std::string_view message) {
    if (isIgnorableNetworkError(typeName, message)) {
        return StartUpErrorOutcome::dropped;
    }
    // Crash reporting never becomes ready in this build, so the report goes to the log only.
    qCWarning(lcAppStartUp).noquote() << "start-up error (crash report):"
                                      << QString::fromUtf8(typeName.data(), static_cast<qsizetype>(typeName.size()))
                                      << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    return StartUpErrorOutcome::reported;
}

// Taken by value so that the callable lives in the coroutine's frame across suspensions; a
// reference could dangle before the awaited step ends.
QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step) {
    try {
        co_await step();
    } catch (const std::exception& error) {
        handleStartUpError(typeid(error).name(), error.what());
    } catch (...) {
        handleStartUpError({}, "unknown error");
    }
}

} // namespace vantrel
