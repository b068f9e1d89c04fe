#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(WindowGeometry, CentresTheWindowInTheWorkAreaAndLetsALargerOneStartBeforeIt) {
    struct Case {
        QRect workArea;
        QSize size;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(1280, 720), QRect(320, 160, 1280, 720)},
        {QRect(0, 0, 1920, 1040), QSize(1920, 1080), QRect(0, -20, 1920, 1080)},
        // A work area beside a panel on the left, with odd halves truncated toward zero.
        {QRect(64, 0, 1857, 1041), QSize(1280, 720), QRect(352, 160, 1280, 720)},
        {QRect(0, 0, 1000, 600), QSize(1281, 721), QRect(-140, -60, 1281, 721)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centredWindowRect(c.workArea, c.size), c.expected) << c.workArea.width() << "x" << c.size.width();
    }
}

} // namespace
} // namespace vantrel
