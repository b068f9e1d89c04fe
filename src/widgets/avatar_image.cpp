#include "widgets/avatar_image.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "branding/app_assets.h"
#include "branding/avatar_assets.h"
#include "theme/box_shadow_painter.h"
#include "widgets/asset_icon.h"
#include "widgets/avatar_image_cache.h"
#include "widgets/avatar_image_encoder.h"

namespace vantrel {
namespace {

struct AvatarEntry {
    std::string_view name;
    std::array<QRgb, 3> gradient;
    QRgb dot;
};

constexpr std::array kAvatars{
    AvatarEntry{"avatar.lightning", {0xFFFFE58F, 0xFFFFB300, 0xFFFF7A00}, 0xFFFFF4CC},
    AvatarEntry{"avatar.cloud", {0xFF8FE9FF, 0xFF28B9E8, 0xFF007AFF}, 0xFFDDF8FF},
    AvatarEntry{"avatar.desktop", {0xFF9FD0FF, 0xFF4C9DFF, 0xFF276EF1}, 0xFFE4F1FF},
    AvatarEntry{"symbol.computerDevice", {0xFF9FD0FF, 0xFF4C9DFF, 0xFF276EF1}, 0xFFE4F1FF},
    AvatarEntry{"avatar.router", {0xFF8EF2E9, 0xFF30B0A8, 0xFF0B7C86}, 0xFFE0FFFB},
    AvatarEntry{"avatar.camera", {0xFFFF9EB3, 0xFFFF2D55, 0xFFC31B3A}, 0xFFFFE5EB},
    AvatarEntry{"avatar.server", {0xFFC8CBD3, 0xFF8E8E93, 0xFF5A5B63}, 0xFFF2F2F7},
    AvatarEntry{"symbol.phoneDevice", {0xFFB7D7FF, 0xFF5FA8FF, 0xFF007AFF}, 0xFFEAF3FF},
};
constexpr std::string_view kFallbackAvatar = "avatar.server";

// Proportions of the tile, relative to its side.
constexpr qreal kTileRadiusScale = 0.28;
constexpr qreal kHighlightDiameter = 0.36;
constexpr qreal kHighlightLeft = 0.14;
constexpr qreal kHighlightTop = 0.11;
constexpr qreal kGlyphScale = 0.46;
constexpr qreal kDotDiameter = 0.18;
constexpr qreal kDotBorder = 0.025;
constexpr qreal kDotRight = 0.14;
constexpr qreal kDotBottom = 0.13;

QColor white(qreal opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QPainterPath roundedSquare(const QRectF& square, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(square, radius, radius);
    return path;
}

} // namespace

AvatarSpec AvatarSpec::forAsset(std::string_view name) {
    const std::string logical = AppAssets::normalize(name);
    auto entry = std::find_if(kAvatars.begin(), kAvatars.end(),
                              [&](const AvatarEntry& avatar) { return avatar.name == logical; });
    if (entry == kAvatars.end()) {
        entry = std::find_if(kAvatars.begin(), kAvatars.end(),
                             [](const AvatarEntry& avatar) { return avatar.name == kFallbackAvatar; });
    }
    // The preset glyphs are the icons of the same names.
    return AvatarSpec{
        .glyph = IconSpec::forAsset(entry->name).glyph,
        .gradientStart = QColor::fromRgba(entry->gradient[0]),
        .gradientMiddle = QColor::fromRgba(entry->gradient[1]),
        .gradientEnd = QColor::fromRgba(entry->gradient[2]),
        .dot = QColor::fromRgba(entry->dot),
    };
}

void paintAvatarTile(QPainter& painter, const QRectF& square, std::string_view presetName,
                     std::optional<qreal> cornerRadius) {
    const AvatarSpec spec = AvatarSpec::forAsset(presetName);
    const qreal side = square.width();
    const qreal radius = cornerRadius.value_or(kTileRadiusScale * side);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxShadow(painter, square, radius, BoxShadow{QColor::fromRgba(0x140F172A), QPointF(0, 8), 18, -6});
    paintBoxShadow(painter, square, radius, BoxShadow{QColor::fromRgba(0x80FFFFFF), QPointF(0, -1), 1, 0});

    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, spec.gradientStart);
    gradient.setColorAt(0.5, spec.gradientMiddle);
    gradient.setColorAt(1, spec.gradientEnd);
    painter.setPen(QPen(white(0.72), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.22));
    painter.drawEllipse(QRectF(square.left() + kHighlightLeft * side, square.top() + kHighlightTop * side,
                               kHighlightDiameter * side, kHighlightDiameter * side));

    paintMaterialGlyph(painter, square, spec.glyph, kGlyphScale * side, white(0.94));

    const qreal dot = kDotDiameter * side;
    const qreal dotBorder = kDotBorder * side;
    const QRectF dotBox(square.right() - kDotRight * side - dot, square.bottom() - kDotBottom * side - dot,
                        dot, dot);
    painter.setPen(QPen(white(0.78), dotBorder));
    painter.setBrush(spec.dot);
    // The border lies inside the dot's diameter.
    painter.drawEllipse(dotBox.adjusted(dotBorder / 2, dotBorder / 2, -dotBorder / 2, -dotBorder / 2));
    painter.restore();
}

AvatarImage::AvatarImage(AvatarImageCache& cache, qreal size, QWidget* parent)
    : QWidget(parent), m_cache(cache), m_size(size),
      m_presetName(AvatarAssets::normalize(std::nullopt, std::nullopt)) {
    setAttribute(Qt::WA_TranslucentBackground);
    applySize();
}

void AvatarImage::setSource(AvatarSource source) {
    m_presetName = AvatarAssets::normalize(source.name, source.platform);
    m_picture = m_cache.picture(source.imageBase64);
    update();
}

void AvatarImage::setCornerRadius(std::optional<qreal> radius) {
    m_cornerRadius = radius;
    update();
}

void AvatarImage::setAvatarSize(qreal size) {
    m_size = size;
    applySize();
    update();
}

void AvatarImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(0, 0, m_size, m_size);
    if (m_picture.isNull()) {
        paintAvatarTile(painter, square, m_presetName, m_cornerRadius);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_cornerRadius) {
        painter.setClipPath(roundedSquare(square, *m_cornerRadius));
    }
    painter.drawImage(square, m_picture, centredSquare(m_picture.size()));
}

void AvatarImage::applySize() {
    const int side = static_cast<int>(std::ceil(m_size));
    setFixedSize(side, side);
}

} // namespace vantrel
