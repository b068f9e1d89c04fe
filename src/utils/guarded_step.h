#pragma once

#include <functional>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace vantrel {

// What becomes of an error that escapes a start-up step or a user action: what the one network-error
// rule (utils/network_error_rule.h, shared with crash reporting) calls an ordinary network failure is
// dropped, others are logged as crash reports. Errors never stop the application.
enum class StartUpErrorOutcome { dropped, reported };
StartUpErrorOutcome handleStartUpError(std::string_view typeName, std::string_view message);

// Runs an asynchronous step so that whatever it throws is handled as above; the task itself never
// fails. Whoever does not await it starts it through its TaskLifetime.
QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step);

} // namespace vantrel
