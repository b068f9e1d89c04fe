#include "utils/clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QTimer>

#include "utils/shared_result.h"

namespace vantrel {

QCoro::Task<> Clock::delay(std::chrono::milliseconds duration) {
    SharedResult<> elapsed;
    const auto timer = startTimer(duration, false, [elapsed]() mutable { elapsed.setValue(); });
    co_await elapsed;
}

namespace {

// A callback often resumes a coroutine that then drops this handle, while the timer is still
// delivering its event: deleting a QObject inside its own event handling corrupts memory. The handle
// therefore stops and disconnects its timer at once but leaves the deletion to the event loop.
class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeating, std::function<void()> callback)
        : m_timer(new QTimer) {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start(std::max(interval, std::chrono::milliseconds(0)));
    }

    ~QtTimerHandle() override {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

    QtTimerHandle(const QtTimerHandle&) = delete;
    QtTimerHandle& operator=(const QtTimerHandle&) = delete;

private:
    QTimer* m_timer;
};

} // namespace

DateTime SystemClock::now() const {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return DateTime::fromMicrosecondsSinceEpoch(
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count(), false);
}

DateTime SystemClock::nowUtc() const {
    return now().toUtc();
}

std::int64_t SystemClock::monotonicMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<TimerHandle> SystemClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                     std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(interval, repeating, std::move(callback));
}

} // namespace vantrel
