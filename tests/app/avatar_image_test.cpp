#include "widgets/avatar_image.h"

#include <gtest/gtest.h>

#include "gui_support/png_image.h"

#include <QBuffer>
#include <QImage>

#include "widgets/avatar_image_cache.h"

namespace vantrel {
namespace {

QString pngBase64(QSize size, Qt::GlobalColor color) {
    return QString::fromLatin1(pngBytes(color, size).toBase64());
}

TEST(AvatarImageCacheTest, DecodesOncePerTrimmedTextAndRemembersNothingForBadBase64) {
    AvatarImageCache cache;
    const QString red = pngBase64(QSize(8, 8), Qt::red);
    const QImage first = cache.picture(red);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red));
    // Surrounding white space and a byte-order mark share the entry.
    const QImage again = cache.picture(QString(QStringLiteral(" \n\uFEFF") + red + QStringLiteral("\t")));
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(cache.size(), 1u);

    EXPECT_TRUE(cache.picture(QStringLiteral("not base64!")).isNull());
    EXPECT_TRUE(cache.picture(QStringLiteral("   ")).isNull());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.contains(QStringLiteral("not base64!")));

    // Valid base64 of bytes that are no picture: no image, remembered so it is not decoded again.
    const QString notAnImage = QString::fromLatin1(QByteArray("plain text").toBase64());
    EXPECT_TRUE(cache.picture(notAnImage).isNull());
    EXPECT_TRUE(cache.contains(notAnImage));
}

TEST(AvatarImageCacheTest, DropsTheLeastRecentlyUsedPictureBeyondItsCapacity) {
    AvatarImageCache cache(2);
    const QString a = pngBase64(QSize(2, 2), Qt::red);
    const QString b = pngBase64(QSize(2, 2), Qt::green);
    const QString c = pngBase64(QSize(2, 2), Qt::blue);
    cache.picture(a);
    cache.picture(b);
    cache.picture(a); // a is now more recent than b
    cache.picture(c);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains(a));
    EXPECT_FALSE(cache.contains(b));
    EXPECT_TRUE(cache.contains(c));
    EXPECT_EQ(cache.picture(b).pixelColor(0, 0), QColor(Qt::green)); // decoded again on demand
    EXPECT_FALSE(cache.contains(a));
}

TEST(AvatarImageCacheTest, LargePicturesAreStoredScaledDown) {
    AvatarImageCache cache;
    const QImage stored = cache.picture(pngBase64(QSize(2000, 1000), Qt::yellow));
    EXPECT_EQ(stored.size(), QSize(AvatarImageCache::kMaxStoredSide, AvatarImageCache::kMaxStoredSide / 2));
}

TEST(AvatarImageTest, ShowsThePictureOrElseThePresetOfTheNormalisedName) {
    AvatarImageCache cache;
    AvatarImage avatar(cache, 48);
    avatar.setSource(
        {.name = "assets/images/icons/wifi-2@3x.png", .imageBase64 = {}, .platform = DevicePlatform::ios});
    EXPECT_EQ(avatar.presetName(), "avatar.cloud");
    EXPECT_FALSE(avatar.showsPicture());

    avatar.setSource({.name = "symbol.centerUser",
                      .imageBase64 = pngBase64(QSize(4, 4), Qt::red),
                      .platform = DevicePlatform::android});
    EXPECT_EQ(avatar.presetName(), "symbol.phoneDevice");
    EXPECT_TRUE(avatar.showsPicture());

    avatar.setSource({.name = std::nullopt, .imageBase64 = QStringLiteral("%%%"), .platform = std::nullopt});
    EXPECT_EQ(avatar.presetName(), "avatar.server");
    EXPECT_FALSE(avatar.showsPicture());
    EXPECT_EQ(cache.size(), 1u); // the bad text stored nothing
}

TEST(AvatarImageTest, PaintsThePresetTileForBadBytesAndThePictureCroppedToTheSquare) {
    AvatarImageCache cache;
    AvatarImage avatar(cache, 40);
    const auto render = [&avatar] {
        QImage image(avatar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    };

    avatar.setSource({.name = "avatar.camera",
                      .imageBase64 = QString::fromLatin1(QByteArray("no image").toBase64()),
                      .platform = std::nullopt});
    const QImage tile = render();
    const QColor middle = tile.pixelColor(20, 33); // below the glyph, on the pink gradient
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 120);

    // A wide picture: blue in the centred square, red at the sides that the crop cuts off.
    QImage wide(90, 30, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 30; ++y) {
        for (int x = 30; x < 60; ++x) {
            wide.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    avatar.setSource({.name = "avatar.camera",
                      .imageBase64 = QString::fromLatin1(bytes.toBase64()),
                      .platform = std::nullopt});
    const QImage picture = render();
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(39, 20), qRgb(0, 0, 255));

    // With half the size as corner radius, the corners are clipped away.
    avatar.setCornerRadius(20);
    EXPECT_EQ(qAlpha(render().pixel(0, 0)), 0);
    EXPECT_EQ(render().pixel(20, 20), qRgb(0, 0, 255));
}

TEST(AvatarSpecTest, DeviceSymbolsAndUnknownNamesHaveTiles) {
    EXPECT_EQ(AvatarSpec::forAsset("symbol.computerDevice").gradientEnd.rgba(), 0xFF276EF1u);
    EXPECT_EQ(AvatarSpec::forAsset("avatar.desktop").dot.rgba(), 0xFFE4F1FFu);
    EXPECT_EQ(AvatarSpec::forAsset("symbol.phoneDevice").gradientStart.rgba(), 0xFFB7D7FFu);
    EXPECT_EQ(AvatarSpec::forAsset("assets/images/icons/wifi-1@3x.png").gradientMiddle.rgba(), 0xFFFFB300u);
    EXPECT_EQ(AvatarSpec::forAsset("whatever").gradientMiddle.rgba(), 0xFF8E8E93u);
}

} // namespace
} // namespace vantrel
