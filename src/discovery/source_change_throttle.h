#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vantrel {

class Clock;
class TimerHandle;

// Keeps a source that changes a published list very often from keeping its listeners busy. Each
// source address may have one change published at once per interval; its further changes in that
// interval are folded into one publication at the interval's end. A peer changes its entry now and
// then and is published at once; a host flooding made-up ids costs its listeners two lists a second.
class SourceChangeThrottle {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};
    // Sources published at once in one interval; past them (many addresses at once, as only a
    // flood has) every change waits for the interval's end.
    static constexpr std::size_t kMaxPromptSources = 16;

    SourceChangeThrottle(Clock& clock, std::function<void()> publish,
                         std::chrono::milliseconds interval = kDefaultInterval);
    ~SourceChangeThrottle();
    SourceChangeThrottle(const SourceChangeThrottle&) = delete;
    SourceChangeThrottle& operator=(const SourceChangeThrottle&) = delete;

    // `source` changed the list: publishes now, or once at the end of the interval.
    void changed(const std::string& source);
    // Forgets the interval and drops a publication still waiting.
    void reset();

private:
    Clock& m_clock;
    std::function<void()> m_publish;
    std::chrono::milliseconds m_interval;
    std::int64_t m_intervalStart = 0;
    bool m_inInterval = false;
    std::set<std::string, std::less<>> m_publishedSources; // of the current interval
    std::unique_ptr<TimerHandle> m_folded;
};

} // namespace vantrel
