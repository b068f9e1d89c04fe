#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "utils/clock.h"
#include "utils/shared_result.h"

namespace vantrel {

// Awaits `task` for at most `limit` of the clock's time: its value, or nothing when the limit passed
// first. A failure of the task reaches the caller. After a time-out the task runs on to its end and
// its result is dropped.
template<class T>
QCoro::Task<std::optional<T>> withTimeout(Clock& clock, std::chrono::milliseconds limit, QCoro::Task<T> task) {
    SharedResult<std::optional<T>> outcome;
    const auto timer = clock.startTimer(limit, false, [outcome]() mutable { outcome.setValue(std::nullopt); });
    [](QCoro::Task<T> running, SharedResult<std::optional<T>> result) -> QCoro::Task<> {
        try {
            result.setValue(co_await running);
        } catch (...) {
            result.setException(std::current_exception());
        }
    }(std::move(task), outcome);
    co_return co_await outcome;
}

} // namespace vantrel
