#pragma once

#include <functional>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace vantrel {

// Whether an error reads like an ordinary network failure (a reset or refused connection, a broken
// pipe, an unreachable network, a time-out): such errors are dropped without a trace.
bool isIgnorableNetworkError(std::string_view message);

// What becomes of an error that escapes a start-up step or a user action: network failures are
// dropped, others are logged as crash reports. Errors never stop the application.
enum class StartUpErrorOutcome { dropped, reported };
StartUpErrorOutcome handleStartUpError(std::string_view message);

// Runs an asynchronous step so that whatever it throws is handled as above; the task itself never
// fails. Whoever does not await it starts it through its TaskLifetime.
QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step);

} // namespace vantrel
