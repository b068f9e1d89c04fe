#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "utils/date_time.h"

namespace vantrel {

// A running timer; destroying the handle stops it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

// The source of time for every service, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    virtual DateTime now() const = 0; // local time
    virtual DateTime nowUtc() const = 0;
    // Never goes back; only differences are meaningful.
    virtual std::int64_t monotonicMilliseconds() const = 0;

    // Calls `callback` after `interval` (again every `interval` when repeating) until the handle goes.
    [[nodiscard]] virtual std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds interval, bool repeating,
                                                                  std::function<void()> callback) = 0;

    // Resumes the awaiting coroutine after `duration` of this clock's time. The clock must outlive the wait.
    QCoro::Task<> delay(std::chrono::milliseconds duration);
};

// Wall-clock time and Qt's precise timers on the current thread's event loop.
class SystemClock final : public Clock {
public:
    DateTime now() const override;
    DateTime nowUtc() const override;
    std::int64_t monotonicMilliseconds() const override;
    [[nodiscard]] std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds interval, bool repeating,
                                                          std::function<void()> callback) override;
};

} // namespace vantrel
