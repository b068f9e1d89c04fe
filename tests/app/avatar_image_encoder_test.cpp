#include "widgets/avatar_image_encoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace vantrel {
namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(AvatarImageEncoderTest, CropsTheCentredSquareAndScalesItToAPng) {
    // 300x200: 50-pixel red bands left and right, green in the centred 200x200 square.
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(Qt::red);
    QPainter(&source).fillRect(50, 0, 200, 200, Qt::green);

    const auto png = encodeAvatarImage(encoded(source, "JPG"), 96);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const QImage avatar = QImage::fromData(*png, "PNG");
    ASSERT_EQ(avatar.size(), QSize(96, 96));
    for (const QPoint point : {QPoint(0, 0), QPoint(0, 95), QPoint(95, 48), QPoint(48, 48)}) {
        const QColor pixel = avatar.pixelColor(point);
        EXPECT_GT(pixel.green(), 200) << point.x() << "," << point.y();
        EXPECT_LT(pixel.red(), 60) << point.x() << "," << point.y();
    }
}

TEST(AvatarImageEncoderTest, NoPictureGivesNothing) {
    EXPECT_FALSE(encodeAvatarImage(QByteArray("not an image"), 96).has_value());
    EXPECT_FALSE(encodeAvatarImage(QByteArray(), 96).has_value());
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(Qt::blue);
    EXPECT_FALSE(encodeAvatarImage(encoded(tiny, "PNG"), 0).has_value());
}

TEST(AvatarImageEncoderTest, CentredSquareOfTallAndWidePictures) {
    EXPECT_EQ(centredSquare(QSize(300, 200)), QRect(50, 0, 200, 200));
    EXPECT_EQ(centredSquare(QSize(101, 301)), QRect(0, 100, 101, 101));
    EXPECT_EQ(centredSquare(QSize(64, 64)), QRect(0, 0, 64, 64));
}

} // namespace
} // namespace vantrel
