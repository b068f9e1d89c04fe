#include "support/fake_clock.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <QtGlobal>

namespace vantrel {

struct FakeClock::State {
    struct Timer {
        std::int64_t due = 0;
        std::int64_t interval = 0;
        bool repeating = false;
        std::uint64_t order = 0; // breaks ties between timers due at the same moment
        std::function<void()> callback;
    };

    DateTime start;
    std::int64_t elapsedMilliseconds = 0;
    std::uint64_t nextId = 0;
    std::uint64_t nextOrder = 0;
    bool advancing = false;
    std::map<std::uint64_t, Timer> timers;

    // The timer that fires first among those due by `limit`, or timers.end().
    std::map<std::uint64_t, Timer>::iterator nextDueBy(std::int64_t limit) {
        auto first = timers.end();
        for (auto timer = timers.begin(); timer != timers.end(); ++timer) {
            if (timer->second.due > limit) {
                continue;
            }
            if (first == timers.end() || std::pair(timer->second.due, timer->second.order) <
                                             std::pair(first->second.due, first->second.order)) {
                first = timer;
            }
        }
        return first;
    }
};

namespace {

class FakeTimerHandle final : public TimerHandle {
public:
    explicit FakeTimerHandle(std::function<void()> stop) : m_stop(std::move(stop)) {}
    ~FakeTimerHandle() override { m_stop(); }

private:
    std::function<void()> m_stop;
};

} // namespace

FakeClock::FakeClock(DateTime start) : m_state(std::make_shared<State>()) {
    m_state->start = start;
}

FakeClock::~FakeClock() {
    // Time runs out with the clock: each one-shot timer pending now falls due, in order, so no
    // coroutine is left waiting for ever on a clock that is gone (one whose owner went stops at that
    // resumption). Repeating timers and timers started meanwhile are dropped, so this ends.
    const std::shared_ptr<State> state = m_state;
    std::vector<std::uint64_t> due;
    for (const auto& [id, timer] : state->timers) {
        if (!timer.repeating) {
            due.push_back(id);
        }
    }
    std::sort(due.begin(), due.end(), [&](std::uint64_t left, std::uint64_t right) {
        const State::Timer& a = state->timers.at(left);
        const State::Timer& b = state->timers.at(right);
        return std::pair(a.due, a.order) < std::pair(b.due, b.order);
    });
    for (const std::uint64_t id : due) {
        const auto timer = state->timers.find(id);
        if (timer == state->timers.end()) {
            continue; // stopped by an earlier callback
        }
        state->elapsedMilliseconds = std::max(state->elapsedMilliseconds, timer->second.due);
        const std::function<void()> callback = std::move(timer->second.callback);
        state->timers.erase(timer);
        callback();
    }
    state->timers.clear();
}

DateTime FakeClock::now() const {
    return nowUtc().toLocal();
}

DateTime FakeClock::nowUtc() const {
    return m_state->start.toUtc().addMilliseconds(m_state->elapsedMilliseconds);
}

std::int64_t FakeClock::monotonicMilliseconds() const {
    return m_state->elapsedMilliseconds;
}

std::unique_ptr<TimerHandle> FakeClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                   std::function<void()> callback) {
    State& state = *m_state;
    const std::int64_t span = std::max<std::int64_t>(interval.count(), repeating ? 1 : 0);
    const std::uint64_t id = state.nextId++;
    state.timers.emplace(id, State::Timer{state.elapsedMilliseconds + span, span, repeating, state.nextOrder++,
                                          std::move(callback)});
    // The handle holds the state weakly, so it may outlive the clock.
    return std::make_unique<FakeTimerHandle>([weakState = std::weak_ptr<State>(m_state), id] {
        if (const auto state = weakState.lock()) {
            state->timers.erase(id);
        }
    });
}

void FakeClock::advance(std::chrono::milliseconds span) {
    const std::shared_ptr<State> state = m_state;
    Q_ASSERT(!state->advancing);
    state->advancing = true;
    const std::int64_t target = state->elapsedMilliseconds + std::max<std::int64_t>(span.count(), 0);
    for (auto timer = state->nextDueBy(target); timer != state->timers.end(); timer = state->nextDueBy(target)) {
        state->elapsedMilliseconds = timer->second.due;
        // A copy: the callback may stop its own timer.
        const std::function<void()> callback = timer->second.callback;
        if (timer->second.repeating) {
            timer->second.due += timer->second.interval;
            timer->second.order = state->nextOrder++;
        } else {
            state->timers.erase(timer);
        }
        callback();
    }
    state->elapsedMilliseconds = target;
    state->advancing = false;
}

std::size_t FakeClock::pendingTimerCount() const {
    return m_state->timers.size();
}

} // namespace vantrel
