#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// A point in time with microsecond precision that remembers whether it is meant as UTC or as local
// wall-clock time. Records, packets and the transfer log write it as ISO-8601 text; QDateTime only
// carries milliseconds, which would lose the microseconds that outgoing ids and stored times keep.
class DateTime {
public:
    DateTime() = default;

    // A DateTime never reads the wall clock itself: the current time comes from the injected Clock.
    static DateTime fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc = false);

    std::int64_t microsecondsSinceEpoch() const { return m_micros; }
    std::int64_t millisecondsSinceEpoch() const;
    bool isUtc() const { return m_isUtc; }

    DateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_micros, false); }
    DateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_micros, true); }
    DateTime addMicroseconds(std::int64_t micros) const { return fromMicrosecondsSinceEpoch(m_micros + micros, m_isUtc); }
    DateTime addMilliseconds(std::int64_t millis) const { return addMicroseconds(millis * 1000); }

    // "2024-05-01T14:03:09.120" or "2024-05-01T14:03:09.120456"; "Z" follows for UTC values.
    std::string toIso8601() const;

    // Lenient reader: a date, optionally a time ("T" or a space before it) with a fraction of any
    // length, optionally "Z" or a numeric offset; extended and basic forms. Without a zone the text
    // is local time; with one the result is UTC. Nothing when the text is no date-time or lies more
    // than 100,000,000 days from the epoch.
    static std::optional<DateTime> parseIso8601(std::string_view text);

    // Reads like parseIso8601 and falls back to `fallback` (usually the clock's now).
    static DateTime parseIso8601Or(std::string_view text, const DateTime& fallback);

    friend bool operator==(const DateTime& a, const DateTime& b) {
        return a.m_micros == b.m_micros && a.m_isUtc == b.m_isUtc;
    }
    // Compares instants only.
    friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.m_micros <=> b.m_micros; }

private:
    std::int64_t m_micros = 0;
    bool m_isUtc = false;
};

} // namespace vantrel
