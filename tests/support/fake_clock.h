#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "utils/clock.h"
#include "utils/date_time.h"

namespace vantrel {

// Virtual time for tests: nothing happens until advance() moves the clock; timers and delay() fire
// inside advance(), in order of their due time (timers due at the same moment in the order they were
// scheduled). Timer handles may outlive the clock. Destroying the clock fires the one-shot timers still
// pending, so nothing waits for ever on it.
class FakeClock final : public Clock {
public:
    // 2024-05-01T12:00:00Z: a fixed start keeps timestamps in tests reproducible.
    static constexpr std::int64_t kDefaultStartMicros = 1714564800LL * 1'000'000;

    explicit FakeClock(DateTime start = DateTime::fromMicrosecondsSinceEpoch(kDefaultStartMicros, true));
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    DateTime now() const override;
    DateTime nowUtc() const override;
    // Starts at 0 and moves only with advance().
    std::int64_t monotonicMilliseconds() const override;
    // A repeating timer fires at most once per virtual millisecond (an interval of 0 counts as 1).
    [[nodiscard]] std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds interval, bool repeating,
                                                          std::function<void()> callback) override;

    // Moves time forward by `span`, firing every timer that falls due within it, also timers started
    // by callbacks during the span. Time reads each timer's due moment while its callback runs.
    void advance(std::chrono::milliseconds span);
    std::size_t pendingTimerCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
