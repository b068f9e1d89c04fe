#include "utils/date_time.h"

#include <cstdio>
#include <ctime>

namespace vantrel {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A tiny cursor over the text being parsed.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool accept(char c) {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    bool acceptAny(std::string_view chars) {
        if (atEnd() || chars.find(peek()) == std::string_view::npos) {
            return false;
        }
        ++m_pos;
        return true;
    }
    // Reads exactly `count` decimal digits.
    std::optional<int> digits(std::size_t count) {
        if (m_pos + count > m_text.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        return value;
    }
    std::size_t digitRunLength() const {
        std::size_t n = 0;
        while (m_pos + n < m_text.size() && m_text[m_pos + n] >= '0' && m_text[m_pos + n] <= '9') {
            ++n;
        }
        return n;
    }
    void skip(std::size_t n) { m_pos += n; }
    std::string_view rest(std::size_t n) const { return m_text.substr(m_pos, n); }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

struct Fields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
};

constexpr std::int64_t kSecondsPerDay = 86'400;
// The farthest a date-time lies from the epoch, either way: its microseconds must fit in 64 bits, and a
// year of six digits does not (this bound is a round one inside them, about 273,790 years).
constexpr std::int64_t kMaxSecondsFromEpoch = std::int64_t{100'000'000} * kSecondsPerDay;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (any year the reader accepts).
std::int64_t daysSinceEpoch(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

// The fields read as if they were UTC.
std::int64_t wallSeconds(const Fields& f) {
    return daysSinceEpoch(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
}

// What the local clock shows at an instant: its wall time on the same scale as wallSeconds, and
// whether summer time is in force. Nothing beyond the years the C library can show.
struct LocalClockReading {
    std::int64_t wall = 0;
    bool summerTime = false;

    std::int64_t offsetAt(std::int64_t instant) const { return wall - instant; }
};

std::optional<LocalClockReading> localClockAt(std::int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return std::nullopt;
    }
    return LocalClockReading{.wall = instant + tm.tm_gmtoff, .summerTime = tm.tm_isdst > 0};
}

// The instant at which the local clock shows `wall`, chosen as mktime chooses it. A wall time the
// clocks pass twice (when they go back) is its first occurrence. One they skip (when they go
// forward) is moved by the length of the skip: onto the side of the change in summer time when only
// one side is, else past the change.
//
// Worked out from the clock at a few instants near it rather than through mktime, which checks the
// zone file on disk at every call: a store of 10,000 local timestamps spent more time there than in
// its JSON. Offsets are taken not to change twice within a day: in the zone database no two changes
// are less than four days apart.
std::optional<std::int64_t> instantShowing(std::int64_t wall) {
    const std::optional<LocalClockReading> atWall = localClockAt(wall); // an offset in force within a day
    if (!atWall) {
        return std::nullopt;
    }
    const std::int64_t first = wall - atWall->offsetAt(wall);
    const std::optional<LocalClockReading> atFirst = localClockAt(first);
    if (!atFirst) {
        return std::nullopt;
    }
    // The offset on the other side of a change near `wall`, if there is one.
    std::int64_t otherOffset = atFirst->offsetAt(first);
    if (atFirst->wall == wall) {
        // An earlier instant shows the same wall time only if the offset a day before differs.
        const std::optional<LocalClockReading> dayBefore = localClockAt(first - kSecondsPerDay);
        if (!dayBefore || dayBefore->offsetAt(first - kSecondsPerDay) == otherOffset) {
            return first;
        }
        otherOffset = dayBefore->offsetAt(first - kSecondsPerDay);
    }
    const std::int64_t second = wall - otherOffset;
    const std::optional<LocalClockReading> atSecond = localClockAt(second);
    if (!atSecond) {
        return std::nullopt;
    }
    if (atFirst->wall == wall || atSecond->wall == wall) {
        if (atFirst->wall != wall) {
            return second;
        }
        return atSecond->wall == wall ? std::min(first, second) : first;
    }
    if (atFirst->summerTime != atSecond->summerTime) {
        return atFirst->summerTime ? first : second;
    }
    // The offset before a forward change is the smaller one, so its instant is the later.
    return std::max(first, second);
}

} // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc) {
    DateTime result;
    result.m_micros = micros;
    result.m_isUtc = isUtc;
    return result;
}

std::int64_t DateTime::millisecondsSinceEpoch() const {
    return floorDiv(m_micros, 1000);
}

std::string DateTime::toIso8601() const {
    const std::int64_t seconds = floorDiv(m_micros, kMicrosPerSecond);
    const std::int64_t subMicros = m_micros - seconds * kMicrosPerSecond;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (m_isUtc) {
        gmtime_r(&t, &tm);
    } else {
        localtime_r(&t, &tm);
    }
    const int year = tm.tm_year + 1900;
    char buffer[64];
    int n = 0;
    if (year >= 0 && year <= 9999) {
        n = std::snprintf(buffer, sizeof buffer, "%04d", year);
    } else {
        n = std::snprintf(buffer, sizeof buffer, "%c%06d", year < 0 ? '-' : '+', year < 0 ? -year : year);
    }
    n += std::snprintf(buffer + n, sizeof buffer - n, "-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(subMicros / 1000));
    if (subMicros % 1000 != 0) {
        n += std::snprintf(buffer + n, sizeof buffer - n, "%03d", static_cast<int>(subMicros % 1000));
    }
    std::string text(buffer, static_cast<std::size_t>(n));
    if (m_isUtc) {
        text += 'Z';
    }
    return text;
}

std::optional<DateTime> DateTime::parseIso8601(std::string_view text) {
    Scanner s(text);
    Fields f;

    // Year: four digits, or a sign and four to six digits.
    int sign = 1;
    const bool signedYear = s.peek() == '+' || s.peek() == '-';
    if (signedYear) {
        sign = s.peek() == '-' ? -1 : 1;
        s.skip(1);
    }
    std::optional<int> year;
    if (signedYear) {
        const std::size_t length = s.digitRunLength();
        if (length >= 4 && length <= 6) {
            year = s.digits(length);
        }
    } else {
        year = s.digits(4);
    }
    if (!year) {
        return std::nullopt;
    }
    f.year = sign * *year;
    const bool extended = s.accept('-');
    const auto month = s.digits(2);
    if (!month || (extended && !s.accept('-'))) {
        return std::nullopt;
    }
    const auto day = s.digits(2);
    if (!day) {
        return std::nullopt;
    }
    f.month = *month;
    f.day = *day;
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) {
        return std::nullopt;
    }

    bool utc = false;
    std::int64_t offsetSeconds = 0;
    if (s.acceptAny("T ")) {
        const auto hour = s.digits(2);
        if (!hour) {
            return std::nullopt;
        }
        f.hour = *hour;
        const bool colon = s.accept(':');
        if (s.digitRunLength() >= 2) {
            f.minute = *s.digits(2);
            if ((colon ? s.accept(':') : true) && s.digitRunLength() >= 2) {
                f.second = *s.digits(2);
                if (s.acceptAny(".,")) {
                    const std::size_t fractionLength = s.digitRunLength();
                    if (fractionLength == 0) {
                        return std::nullopt;
                    }
                    std::int64_t micros = 0;
                    for (std::size_t i = 0; i < 6; ++i) {
                        micros = micros * 10 + (i < fractionLength ? s.rest(fractionLength)[i] - '0' : 0);
                    }
                    s.skip(fractionLength);
                    f.micros = micros;
                }
            } else if (colon && s.rest(1) == ":") {
                return std::nullopt;
            }
        } else if (colon) {
            return std::nullopt;
        }
        if (f.hour > 23 || f.minute > 59 || f.second > 59) {
            return std::nullopt;
        }

        s.accept(' ');
        if (s.acceptAny("zZ")) {
            utc = true;
        } else if (s.peek() == '+' || s.peek() == '-') {
            const int offsetSign = s.peek() == '-' ? -1 : 1;
            s.skip(1);
            const auto offsetHours = s.digits(2);
            if (!offsetHours) {
                return std::nullopt;
            }
            int offsetMinutes = 0;
            const bool offsetColon = s.accept(':');
            if (s.digitRunLength() >= 2) {
                offsetMinutes = *s.digits(2);
            } else if (offsetColon) {
                return std::nullopt;
            }
            if (*offsetHours > 23 || offsetMinutes > 59) {
                return std::nullopt;
            }
            utc = true;
            offsetSeconds = offsetSign * (*offsetHours * 3600 + offsetMinutes * 60);
        }
    }
    if (!s.atEnd()) {
        return std::nullopt;
    }

    const std::optional<std::int64_t> seconds = utc ? wallSeconds(f) : instantShowing(wallSeconds(f));
    if (!seconds) {
        return std::nullopt;
    }
    const std::int64_t instant = *seconds - offsetSeconds;
    if (instant < -kMaxSecondsFromEpoch || instant > kMaxSecondsFromEpoch) {
        return std::nullopt;
    }
    return fromMicrosecondsSinceEpoch(instant * kMicrosPerSecond + f.micros, utc);
}

DateTime DateTime::parseIso8601Or(std::string_view text, const DateTime& fallback) {
    return parseIso8601(text).value_or(fallback);
}

} // namespace vantrel
