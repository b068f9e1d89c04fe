/*
 * Draws the application's icon at fixed sizes and checks chosen pixels, then checks that the main
 * window carries the same picture.
 */
#include "host/app_icon.h"

#include <memory>

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "host/app_view_window.h"
#include "host/native_channels.h"
#include "host_test_support.h"

namespace vantrel {
namespace {

TEST(AppIconTest, TheWindowShowsTheApplicationIcon) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull()) << "the built-in SVG could not be read";
    // The coordinates below belong to a 64 by 64 drawing, so the size is asserted before a pixel
    // is read.
    const QImage drawn = icon.pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(drawn.size(), QSize(64, 64));
    EXPECT_EQ(drawn.pixelColor(12, 32).name(), "#2f7dff") << "the accent tile";
    EXPECT_EQ(drawn.pixelColor(32, 43).name(), "#ffffff") << "the white V";
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "rounded, transparent corners";

    NativePlatform platform{std::make_unique<FakeFileDialogs>(), std::make_unique<FakeDesktopFileActions>(),
                            std::make_unique<FakeTitleBarTheme>(), std::make_unique<FakeColorScheme>(),
                            std::make_unique<FakeLinkOpener>()};
    const AppViewWindow window(platform, {});
    // QIcon has no equality operator, so the two icons are compared by the pixels they draw at one
    // size.
    EXPECT_EQ(window.windowIcon().pixmap(QSize(32, 32)).toImage(), icon.pixmap(QSize(32, 32)).toImage());
}

} // namespace
} // namespace vantrel
