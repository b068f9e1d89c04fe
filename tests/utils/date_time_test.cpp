/*
 * Checks reading and writing of ISO 8601 date-times, first with fixed examples, then against the C
 * library in many time zones. For the comparison, a zone is set through TZ, wall-clock times are
 * gathered around its offset changes, each is written as text and read back, and the result is
 * held against mktime or timegm. The helpers count whole seconds and keep two kinds apart:
 * instants, and wall times, which are clock fields laid out as if they were UTC. Those that ask
 * for the local offset depend on the process-wide zone, so it must be set before they run.
 */
#include "utils/date_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_environment.h"

namespace vantrel {
namespace {

TEST(DateTimeTest, WritesMillisecondsAndMicrosecondsOnlyWhenNonZero) {
    // 2024-05-01T14:03:09Z
    const std::int64_t base = 1714572189LL * 1'000'000;
    // The fraction has six digits when the microseconds below the millisecond are not zero,
    // otherwise three: 120456 gives .120456, 120000 gives .120, and 7 gives .000007.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 120456, true).toIso8601(), "2024-05-01T14:03:09.120456Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 120000, true).toIso8601(), "2024-05-01T14:03:09.120Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base, true).toIso8601(), "2024-05-01T14:03:09.000Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 7, true).toIso8601(), "2024-05-01T14:03:09.000007Z");
    // Times before the epoch must round down to the second: -1 is second -1 plus 999999
    // microseconds, not second 0 minus something.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601(), "1969-12-31T23:59:59.999999Z");
}

TEST(DateTimeTest, LocalTextRoundTripsWithoutZone) {
    // Text without a zone is read in the local zone and written back in it, so the offset cancels
    // out and the expected text is the input itself.
    for (const char* text : {"2024-05-01T14:03:09.120456", "2024-01-15T00:00:00.000", "1999-12-31T23:59:59.999"}) {
        const auto parsed = DateTime::parseIso8601(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_FALSE(parsed->isUtc());
        EXPECT_EQ(parsed->toIso8601(), text);
    }
}

TEST(DateTimeTest, ParsesTheAcceptedVariants) {
    const std::int64_t base = 1714572189LL * 1'000'000; // 2024-05-01T14:03:09Z
    struct Case {
        const char* text;
        std::int64_t micros;
    };
    // Digits past the sixth are cut, not rounded: .120456789 gives 120456. An offset is
    // subtracted, so 16:03:09+02:00 and 12:03:09-02 both mean 14:03:09Z. Missing fields count as
    // zero: 14:03 lies 9 s before the base, and 14 alone 3 * 60 + 9 = 189 s before it.
    const Case cases[] = {
        {"2024-05-01T14:03:09Z", base},
        {"2024-05-01T14:03:09.5Z", base + 500000},
        {"2024-05-01T14:03:09,120456789Z", base + 120456},
        {"2024-05-01 14:03:09z", base},
        {"20240501T140309Z", base},
        {"2024-05-01T16:03:09+02:00", base},
        {"2024-05-01T16:03:09+0200", base},
        {"2024-05-01T12:03:09-02", base},
        {"2024-05-01T14:03Z", base - 9'000'000},
        {"2024-05-01T14Z", base - 189'000'000},
    };
    for (const auto& c : cases) {
        const auto parsed = DateTime::parseIso8601(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        // A numeric offset also yields a UTC value; the offset itself is not kept.
        EXPECT_TRUE(parsed->isUtc()) << c.text;
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.micros) << c.text;
    }
    // A bare date is midnight local time, so its text has no Z.
    const auto dateOnly = DateTime::parseIso8601("2024-05-01");
    ASSERT_TRUE(dateOnly.has_value());
    EXPECT_EQ(dateOnly->toIso8601(), "2024-05-01T00:00:00.000");
}

TEST(DateTimeTest, RejectsTextThatIsNoDateTime) {
    // Days that don't exist are refused, not rolled over into the next month, and the whole text
    // must be used up, so trailing characters or a bare decimal point fail too.
    for (const char* text : {"", "yesterday", "2024-13-01", "2024-02-30", "2024-05-01T25:00:00", "2024-05-01T14:03:09.",
                             "2024-05-01T14:03:09Zjunk", "2024/05/01", "24-05-01", "2024-05-01T14:03:09+2"}) {
        EXPECT_FALSE(DateTime::parseIso8601(text).has_value()) << text;
    }
    EXPECT_TRUE(DateTime::parseIso8601("2024-02-29").has_value());
}

// Six-digit years are read, but only up to 100,000,000 days from the epoch: farther, the microseconds
// would overflow.
TEST(DateTimeTest, ReadsFarYearsOnlyWithinTheRange) {
    // This is 8.64e18, just under the 9.22e18 an int64 holds. The first factor is typed because
    // the product would already overflow an int.
    constexpr std::int64_t kLimit = std::int64_t{100'000'000} * 86'400 * 1'000'000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // Both ends are inclusive, and the range applies after the offset is taken off: 01:00:00+01:00
    // lands exactly on the limit, while 00:00:00-00:01 is a minute past it.
    const Case cases[] = {
        {"+275760-09-13T00:00:00Z", kLimit},
        {"-271821-04-20T00:00:00Z", -kLimit},
        {"+275760-09-13T01:00:00+01:00", kLimit},
        {"-271821-04-19T23:00:00-01:00", -kLimit},
        {"+275760-09-13T00:00:01Z", std::nullopt},
        {"-271821-04-19T23:59:59Z", std::nullopt},
        {"+275760-09-13T00:00:00-00:01", std::nullopt},
        {"+999999-12-31T23:59:59Z", std::nullopt},
        {"-999999-01-01T00:00:00Z", std::nullopt},
        {"+999999-12-31T23:59:59", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<DateTime> parsed = DateTime::parseIso8601(c.text);
        ASSERT_EQ(parsed.has_value(), c.micros.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), *c.micros) << c.text;
        }
    }
}

TEST(DateTimeTest, FallsBackToTheGivenTimeForUnparsableText) {
    // Differs from the parsed time below only in the last three digits, so returning the fallback
    // by mistake would show.
    const DateTime fallback = DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'456);
    EXPECT_EQ(DateTime::parseIso8601Or("not a date", fallback), fallback);
    EXPECT_EQ(DateTime::parseIso8601Or("2024-05-01T14:03:09.120Z", fallback),
              DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'000, true));
}

// Sets the local time zone while it lives.
class ScopedTimeZone {
public:
    // The member is initialised before the body runs, so TZ already names the zone when tzset
    // reads it.
    explicit ScopedTimeZone(const char* zone) : m_variable("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    ScopedEnvironment m_variable;
};

// Zones with summer time, half-hour and negative summer time, skipped days and offsets with seconds:
// zone files where the system has them (a missing one reads as UTC, which still compares) and rule
// strings that need no files.
constexpr const char* kZones[] = {
    "UTC",
    "Europe/Berlin",
    "America/New_York",
    "Australia/Lord_Howe",
    "Pacific/Apia",
    "Europe/Dublin",
    "America/Sao_Paulo",
    "Europe/Amsterdam",
    "Asia/Kolkata",
    "Antarctica/Troll",
    "Pacific/Chatham",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
    "IST-1GMT0,M10.5.0,M3.5.0/1",
    "<-03>3<-02>,M10.3.0/0,M2.3.0/0",
};

// Years around whose clock changes wall times are compared closely.
constexpr int kYearsWithChanges[] = {1916, 1937, 1947, 1970, 2011, 2018, 2024, 2038, 2100};

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

std::tm civilOf(std::int64_t wallSeconds) {
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// The wall-clock fields the local zone shows at an instant, as seconds on the UTC scale.
std::int64_t localWall(std::int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is the number of seconds east of UTC, so adding it turns the instant into the wall
    // time: at +02:00 the result is 7200 larger.
    return instant + tm.tm_gmtoff;
}

std::int64_t offsetAt(std::int64_t instant) {
    return localWall(instant) - instant;
}

// The reading through the C library, as the reader made it before it computed it itself.
std::optional<std::int64_t> libraryReading(std::int64_t wallSeconds, bool utc) {
    std::tm tm = civilOf(wallSeconds);
    // Taken before the conversion, because mktime and timegm may rewrite the fields.
    const int year = tm.tm_year + 1900;
    // Leaves it to mktime to find out whether summer time applies.
    tm.tm_isdst = -1;
    const std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
    // -1 is the error value but also the valid instant 1969-12-31T23:59:59Z. Depending on the
    // zone, that instant falls in local 1969 or 1970, so in those years it counts as a time.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

std::string isoText(std::int64_t wallSeconds, std::string_view zone = {}) {
    const std::tm tm = civilOf(wallSeconds);
    const int year = tm.tm_year + 1900;
    char text[64];
    // Years outside four digits need a sign and six digits: 10000 becomes +010000 and -50 becomes
    // -000050.
    if (year >= 0 && year <= 9999) {
        std::snprintf(text, sizeof text, "%04d", year);
    } else {
        std::snprintf(text, sizeof text, "%c%06d", year < 0 ? '-' : '+', year < 0 ? -year : year);
    }
    // Copies the year out before the buffer is written again.
    std::string result = text;
    std::snprintf(text, sizeof text, "-%02d-%02dT%02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return result + text + std::string(zone);
}

// Instants at which the local offset changes within `year` (to the second).
std::vector<std::int64_t> offsetChangesIn(int year) {
    std::tm start{};
    start.tm_year = year - 1900;
    start.tm_mday = 1;
    // Starts a day early and runs 368 days, so that changes near either end of the local year are
    // covered although the bounds are in UTC.
    const std::int64_t from = timegm(&start) - kDay;
    std::vector<std::int64_t> changes;
    for (std::int64_t instant = from; instant < from + 368 * kDay; instant += kHour) {
        if (offsetAt(instant) == offsetAt(instant + kHour)) {
            continue;
        }
        std::int64_t before = instant; // offset of `instant`
        std::int64_t after = instant + kHour;
        // Bisects the hour: `before` keeps the old offset and `after` a different one, until they
        // are neighbouring seconds. `after` is then the first second with the new offset.
        while (after - before > 1) {
            const std::int64_t middle = before + (after - before) / 2;
            (offsetAt(middle) == offsetAt(instant) ? before : after) = middle;
        }
        changes.push_back(after);
    }
    return changes;
}

// Wall-clock seconds worth comparing in the zone now set: spread over two centuries, the far years
// the reader accepts, and every few minutes (and each second at the edges) around each clock change.
std::vector<std::int64_t> wallTimesToCompare() {
    std::vector<std::int64_t> walls;
    const std::int64_t from = -2'177'452'800; // 1901-01-01
    // The uneven step makes the samples, about 1760 of them, fall on different times of day and
    // seasons.
    for (std::int64_t wall = from; wall < 4'102'444'800; wall += 41 * kDay + 7 * kHour + 13 * 60 + 17) {
        walls.push_back(wall);
    }
    for (const char* text : {"0001-01-01T00:00:00Z", "1969-12-31T23:59:59Z", "1970-01-01T00:00:00Z",
                             "9999-12-31T23:59:59Z", "-000050-03-01T00:00:00Z", "+010000-02-29T12:00:00Z",
                             "-271821-04-21T00:00:00Z", "+275760-09-12T00:00:00Z"}) {
        // The Z keeps these wall times the same in each zone. The last two lie a day inside the
        // accepted range, so that no offset pushes them out of it.
        walls.push_back(DateTime::parseIso8601(text)->microsecondsSinceEpoch() / 1'000'000);
    }
    for (const int year : kYearsWithChanges) {
        for (const std::int64_t change : offsetChangesIn(year)) {
            const std::int64_t before = change + offsetAt(change - 1); // the old offset's wall clock at the change
            const std::int64_t after = change + offsetAt(change);
            // When clocks go forward from +01:00 to +02:00 at 01:00Z, `before` is 02:00 and
            // `after` 03:00, and the times between are skipped. Going back, the two swap and the
            // times between are repeated.
            const auto [low, high] = std::minmax(before, after);
            for (std::int64_t wall = low - 3 * kHour; wall <= high + 3 * kHour; wall += 10 * 60) {
                walls.push_back(wall);
            }
            for (const std::int64_t edge : {before, after}) {
                for (std::int64_t wall = edge - 2; wall <= edge + 2; ++wall) {
                    walls.push_back(wall);
                }
            }
        }
    }
    return walls;
}

// The instants whose local wall clock shows `wall`: none in a skipped stretch, two in a repeated one.
std::vector<std::int64_t> instantsShowing(std::int64_t wall) {
    std::vector<std::int64_t> offsets;
    // The wall time is used as if it were an instant; the true one differs from it by the local
    // offset, so probing 27 hours to either side finds the offsets that may apply.
    for (std::int64_t probe = wall - 27 * kHour; probe <= wall + 27 * kHour; probe += 30 * 60) {
        offsets.push_back(offsetAt(probe));
    }
    std::vector<std::int64_t> instants;
    for (const std::int64_t offset : offsets) {
        const std::int64_t instant = wall - offset;
        // An offset counts only if the zone really uses it at the resulting instant. For a skipped
        // 02:30 between +01:00 and +02:00, the candidates show 03:30 and 01:30, so neither is
        // kept. Neighbouring probes mostly give the same offset, hence the check for duplicates.
        if (localWall(instant) == wall && std::find(instants.begin(), instants.end(), instant) == instants.end()) {
            instants.push_back(instant);
        }
    }
    // The caller relies on the first element being the earlier occurrence.
    std::sort(instants.begin(), instants.end());
    return instants;
}

std::optional<std::int64_t> readSeconds(const std::string& text) {
    const std::optional<DateTime> parsed = DateTime::parseIso8601(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The texts made by isoText have no fraction, so this division is exact.
    return parsed->microsecondsSinceEpoch() / 1'000'000;
}

std::string shown(const std::optional<std::int64_t>& seconds) {
    return seconds ? std::to_string(*seconds) : "nothing";
}

// Texts without a zone are compared with what the C library's mktime makes of the same fields, texts
// with one with what its timegm makes of them, less the offset.
TEST(DateTimeTest, ReadsLocalAndZonedTimesAsTheCLibraryDoes) {
    struct Zone {
        std::string_view text;
        std::int64_t seconds;
    };
    const Zone offsets[] = {{"Z", 0}, {"+05:30", 19'800}, {"-0945", -35'100}, {"+14", 50'400}};
    // Differences are gathered so that a failure gives their number and the first one, not
    // thousands of messages.
    std::vector<std::string> mismatches;
    std::size_t compared = 0;
    for (const char* zone : kZones) {
        // Must come before wallTimesToCompare, which looks for the clock changes of the zone now
        // set.
        const ScopedTimeZone inZone(zone);
        for (const std::int64_t wall : wallTimesToCompare()) {
            ++compared;
            const std::string text = isoText(wall);
            const std::optional<std::int64_t> read = readSeconds(text);
            const std::optional<std::int64_t> library = libraryReading(wall, false);
            const std::vector<std::int64_t> showing = instantsShowing(wall);
            // A repeated wall time reads as its first occurrence; the library's choice between the two
            // depends on the time it converted before.
            const auto isShowing = [&showing](const std::optional<std::int64_t>& instant) {
                return instant && std::find(showing.begin(), showing.end(), *instant) != showing.end();
            };
            // With two candidates the reader must give the earlier one and the library either of
            // them. In all other cases both must match exactly, also for skipped times, which no
            // instant shows.
            const bool agrees =
                showing.size() == 2 ? read == showing.front() && isShowing(library) : read == library;
            if (!agrees) {
                mismatches.push_back(std::string(zone) + " " + text + ": read " + shown(read) + ", library " +
                                     shown(library) + ", shown by " + std::to_string(showing.size()) + " instants");
            }
            const std::optional<std::int64_t> libraryUtc = libraryReading(wall, true);
            for (const Zone& offset : offsets) {
                ++compared;
                const std::string zoned = isoText(wall, offset.text);
                const std::optional<std::int64_t> zonedRead = readSeconds(zoned);
                // Text with an offset names the instant wall minus offset, whatever the local
                // zone: for +05:30 that is 19800 s less.
                const std::optional<std::int64_t> expected =
                    libraryUtc ? std::optional<std::int64_t>(*libraryUtc - offset.seconds) : std::nullopt;
                if (zonedRead != expected) {
                    mismatches.push_back(std::string(zone) + " " + zoned + ": read " + shown(zonedRead) + ", library " +
                                         shown(expected));
                }
            }
        }
    }
    // Guards against a loop that silently compares too little: 15 zones with some 1768 fixed wall
    // times and five readings each already give over 130,000.
    EXPECT_GT(compared, 100'000U);
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " readings differ, the first: " << mismatches.front();
}

} // namespace
} // namespace vantrel
