#include "utils/date_time.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(DateTimeTest, WritesMillisecondsAndMicrosecondsOnlyWhenNonZero) {
    // 2024-05-01T14:03:09Z
    const std::int64_t base = 1714572189LL * 1'000'000;
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 120456, true).toIso8601(), "2024-05-01T14:03:09.120456Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 120000, true).toIso8601(), "2024-05-01T14:03:09.120Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base, true).toIso8601(), "2024-05-01T14:03:09.000Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(base + 7, true).toIso8601(), "2024-05-01T14:03:09.000007Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601(), "1969-12-31T23:59:59.999999Z");
}

TEST(DateTimeTest, LocalTextRoundTripsWithoutZone) {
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
        EXPECT_TRUE(parsed->isUtc()) << c.text;
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.micros) << c.text;
    }
    const auto dateOnly = DateTime::parseIso8601("2024-05-01");
    ASSERT_TRUE(dateOnly.has_value());
    EXPECT_EQ(dateOnly->toIso8601(), "2024-05-01T00:00:00.000");
}

TEST(DateTimeTest, RejectsTextThatIsNoDateTime) {
    for (const char* text : {"", "yesterday", "2024-13-01", "2024-02-30", "2024-05-01T25:00:00", "2024-05-01T14:03:09.",
                             "2024-05-01T14:03:09Zjunk", "2024/05/01", "24-05-01", "2024-05-01T14:03:09+2"}) {
        EXPECT_FALSE(DateTime::parseIso8601(text).has_value()) << text;
    }
    EXPECT_TRUE(DateTime::parseIso8601("2024-02-29").has_value());
}

TEST(DateTimeTest, FallsBackToTheGivenTimeForUnparsableText) {
    const DateTime fallback = DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'456);
    EXPECT_EQ(DateTime::parseIso8601Or("not a date", fallback), fallback);
    EXPECT_EQ(DateTime::parseIso8601Or("2024-05-01T14:03:09.120Z", fallback),
              DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'000, true));
}

} // namespace
} // namespace vantrel
