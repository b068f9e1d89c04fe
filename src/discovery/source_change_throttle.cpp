/*
 * Publishes a source's first change in an interval at once and folds what follows into a single
 * one-shot timer that all sources share. An interval opens with the first change after the last
 * one ran out, not on a fixed beat.
 */
#include "discovery/source_change_throttle.h"

#include <algorithm>
#include <utility>

#include "utils/clock.h"

namespace vantrel {

SourceChangeThrottle::SourceChangeThrottle(Clock& clock, std::function<void()> publish,
                                           std::chrono::milliseconds interval)
    : m_clock(clock), m_publish(std::move(publish)), m_interval(interval) {}

SourceChangeThrottle::~SourceChangeThrottle() = default;

void SourceChangeThrottle::changed(const std::string& source) {
    const std::int64_t now = m_clock.monotonicMilliseconds();
    if (!m_inInterval || now - m_intervalStart >= m_interval.count()) {
        m_inInterval = true;
        m_intervalStart = now;
        m_publishedSources.clear();
    }
    // The size test comes first, so the set stops growing at the limit.
    if (m_publishedSources.size() < kMaxPromptSources && m_publishedSources.insert(source).second) {
        m_publish();
        return;
    }
    if (m_folded) {
        return;
    }
    // With a 1000 ms interval, a change 300 ms into it waits the other 700.
    const auto remaining = std::chrono::milliseconds(m_intervalStart + m_interval.count() - now);
    m_folded = m_clock.startTimer(std::max(remaining, std::chrono::milliseconds(0)), false, [this] {
        SourceChangeThrottle* const self = this; // the reset below frees this callback's captures
        self->m_folded.reset();
        self->m_publish();
    });
}

void SourceChangeThrottle::reset() {
    m_folded.reset();
    m_inInterval = false;
    m_publishedSources.clear();
}

} // namespace vantrel
