#include "widgets/long_press_detector.h"

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A held press is reported once, and its release says so (no tap follows); the next press starts
// afresh.
TEST(LongPressDetector, AHeldPressIsReportedOnceAndItsReleaseIsNoTap) {
    LongPressDetector detector;
    int reported = 0;
    QObject::connect(&detector, &LongPressDetector::longPressed, [&reported] { ++reported; });

    detector.press();
    EXPECT_FALSE(detector.fired()) << "not before the hold";
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported == 1; }, 5000));
    EXPECT_TRUE(detector.fired());
    detector.cancel();
    EXPECT_TRUE(detector.fired()) << "what has fired stays fired until the release";
    EXPECT_TRUE(detector.release());
    EXPECT_FALSE(detector.release()) << "one release answers one press";
    EXPECT_EQ(reported, 1);

    detector.press();
    EXPECT_FALSE(detector.fired());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported == 2; }, 5000));
    detector.press(/*armed=*/false);
    EXPECT_FALSE(detector.fired()) << "a new press clears the mark";
    EXPECT_FALSE(detector.release());
}

// A press released (or turned into a drag) before the hold is an ordinary press.
TEST(LongPressDetector, APressEndedBeforeTheHoldIsAnOrdinaryPress) {
    LongPressDetector detector;
    int reported = 0;
    QObject::connect(&detector, &LongPressDetector::longPressed, [&reported] { ++reported; });
    // No event is handled between the calls, so the hold cannot have passed.
    detector.press();
    EXPECT_FALSE(detector.release());
    detector.press();
    detector.cancel();
    EXPECT_FALSE(detector.fired());
    EXPECT_FALSE(detector.release());
    EXPECT_EQ(reported, 0);
}

} // namespace
} // namespace vantrel
