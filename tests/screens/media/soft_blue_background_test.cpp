#include "screens/media/soft_blue_background.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A wide, low backdrop: at the middle of its bottom edge the second glow (dark only) is at its
// strongest and the first glow does not reach; its bottom right corner lies outside both glows.
TEST(SoftBlueBackground, EachLookPaintsItsGradientAndOnlyTheDarkOneTheSecondGlow) {
    SoftBlueBackground background;
    background.resize(800, 200);
    const QPoint underSecondGlow(320, 199);
    const QPoint outsideGlows(790, 199);

    const QImage light = background.grab().toImage();
    EXPECT_EQ(light.pixelColor(underSecondGlow).name(), QColor(0xEF, 0xF6, 0xFF).name());
    EXPECT_EQ(light.pixelColor(outsideGlows).name(), QColor(0xEF, 0xF6, 0xFF).name());
    EXPECT_GT(light.pixelColor(2, 2).lightness(), 240) << "light at the top";

    background.setDark(true);
    const QImage dark = background.grab().toImage();
    EXPECT_EQ(dark.pixelColor(outsideGlows).name(), QColor(0x0D, 0x14, 0x20).name());
    EXPECT_GT(dark.pixelColor(underSecondGlow).blue(), 0x20 + 8) << "the second glow shows in dark only";
    EXPECT_LT(dark.pixelColor(2, 2).lightness(), 60) << "dark at the top";
}

} // namespace
} // namespace vantrel
