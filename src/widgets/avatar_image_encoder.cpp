#include "widgets/avatar_image_encoder.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>

namespace vantrel {

QRect centredSquare(const QSize& size) {
    const int side = std::min(size.width(), size.height());
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

std::optional<QByteArray> encodeAvatarImage(const QByteArray& imageFile, int side) {
    if (side <= 0) {
        return std::nullopt;
    }
    const QImage picture = QImage::fromData(imageFile);
    if (picture.isNull()) {
        return std::nullopt;
    }
    const QImage avatar = picture.copy(centredSquare(picture.size()))
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!avatar.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

} // namespace vantrel
