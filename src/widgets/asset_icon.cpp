#include "widgets/asset_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "branding/app_assets.h"
#include "theme/box_shadow_painter.h"
#include "utils/text_and_path.h"

namespace vantrel {
namespace {

struct IconEntry {
    std::string_view name;
    std::string_view glyph;
    IconFamily family;
    std::string_view innerGlyph = {};
};

constexpr std::string_view kUnknownGlyph = "apps"; // a 3-by-3 grid of dots
constexpr std::string_view kMediaGlyph = "photo_library";

constexpr std::array kIcons{
    IconEntry{"avatar.lightning", "bolt", IconFamily::yellow},
    IconEntry{"avatar.cloud", "cloud", IconFamily::cyan},
    IconEntry{"avatar.desktop", "desktop_windows", IconFamily::blue},
    IconEntry{"avatar.router", "cell_tower", IconFamily::teal},
    IconEntry{"avatar.camera", "photo_camera", IconFamily::pink},
    IconEntry{"avatar.server", "inbox", IconFamily::blue},
    IconEntry{"symbol.centerUser", "account_circle", IconFamily::blue},
    IconEntry{"symbol.phoneDevice", "smartphone", IconFamily::blue},
    IconEntry{"symbol.computerDevice", "desktop_windows", IconFamily::blue},
    IconEntry{"symbol.qr", "qr_code_scanner", IconFamily::blue},
    IconEntry{"symbol.scan", "gps_fixed", IconFamily::blue},
    IconEntry{"symbol.wifi", "wifi", IconFamily::blue},
    IconEntry{"tab.discovery", "gps_fixed", IconFamily::blue},
    IconEntry{"tab.discovery.selected", "gps_fixed", IconFamily::blue},
    IconEntry{"tab.chat", "forum", IconFamily::blue},
    IconEntry{"tab.chat.selected", "forum", IconFamily::blue},
    IconEntry{"tab.webTransfer", "language", IconFamily::blue},
    IconEntry{"tab.webTransfer.selected", "language", IconFamily::blue},
    IconEntry{"tab.media", kMediaGlyph, IconFamily::blue},
    IconEntry{"tab.media.selected", kMediaGlyph, IconFamily::blue},
    IconEntry{"tab.cloud", "cloud", IconFamily::blue},
    IconEntry{"tab.cloud.selected", "cloud", IconFamily::blue},
    IconEntry{"tab.me", "account_circle", IconFamily::blue},
    IconEntry{"tab.me.selected", "account_circle", IconFamily::blue},
    IconEntry{"profile.history", "watch_later", IconFamily::gray},
    IconEntry{"profile.feedback", "email", IconFamily::blue},
    IconEntry{"profile.appReview", "star", IconFamily::blue},
    IconEntry{"profile.receiveConfirmation", "verified_user", IconFamily::green},
    IconEntry{"profile.autoImportPhotos", "photo", IconFamily::pink},
    IconEntry{"profile.autoImportVideos", "videocam", IconFamily::purple},
    IconEntry{"profile.groupChat", "people", IconFamily::blue},
    IconEntry{"profile.whatsapp", "chat_bubble", IconFamily::green},
    IconEntry{"profile.reddit", "forum", IconFamily::orange},
    IconEntry{"profile.discord", "sports_esports", IconFamily::indigo},
    IconEntry{"profile.about", "info", IconFamily::blue},
    IconEntry{"profile.share", "share", IconFamily::blue},
    IconEntry{"profile.copy", "file_copy", IconFamily::blue},
    IconEntry{"profile.website", "language", IconFamily::blue},
    IconEntry{"profile.privacy", "lock", IconFamily::green},
    IconEntry{"profile.terms", "description", IconFamily::gray},
    IconEntry{"profile.support", "help", IconFamily::orange},
    IconEntry{"file.image", "image", IconFamily::pink},
    IconEntry{"file.pdf", "description", IconFamily::gray},
    IconEntry{"file.video", "smart_display", IconFamily::purple},
    IconEntry{"file.audio", "library_music", IconFamily::orange},
    IconEntry{"file.text", "notes", IconFamily::gray},
    IconEntry{"file.zip", "archive", IconFamily::blue},
    IconEntry{"file.zipImage", "archive", IconFamily::pink},
    IconEntry{"file.failed", "warning", IconFamily::red},
    IconEntry{"transfer.upload", "circle", IconFamily::blue, "arrow_upward"},
    IconEntry{"transfer.download", "circle", IconFamily::green, "arrow_downward"},
};

// Sizes relative to the icon: the glyph on a tile, the tile's rounding.
constexpr qreal kTileGlyphScale = 0.58;
constexpr qreal kTileRadiusScale = 0.28;
// The play mark of the media tab, relative to the glyph.
constexpr qreal kPlayMarkScale = 0.34;
constexpr qreal kPlayMarkDrop = 0.12;
// The arrow on a disc; the font's own circled arrows are outlines, not filled discs.
constexpr qreal kInnerGlyphScale = 0.62;

void paintPlayMark(QPainter& painter, const QRectF& glyphBox) {
    const qreal side = kPlayMarkScale * glyphBox.width();
    const QPointF centre = glyphBox.center() + QPointF(0, kPlayMarkDrop * glyphBox.width());
    const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
    QPainterPath triangle;
    triangle.moveTo(box.left() + side * 0.1, box.top());
    triangle.lineTo(box.right(), box.center().y());
    triangle.lineTo(box.left() + side * 0.1, box.bottom());
    triangle.closeSubpath();
    painter.fillPath(triangle, Qt::white);
}

} // namespace

IconPalette IconPalette::of(IconFamily family) {
    switch (family) {
    case IconFamily::blue:
        return {0xFF007AFF, 0xFFEAF3FF, 0x3382BFFF};
    case IconFamily::cyan:
        return {0xFF00A7C8, 0xFFE7F8FB, 0x3330BBD4};
    case IconFamily::green:
        return {0xFF28A745, 0xFFEAF8EE, 0x3346C56A};
    case IconFamily::gray:
        return {0xFF6E6E73, 0xFFF1F1F4, 0x1F3C3C43};
    case IconFamily::indigo:
        return {0xFF5856D6, 0xFFF0EFFF, 0x335856D6};
    case IconFamily::orange:
        return {0xFFFF9500, 0xFFFFF4E1, 0x33FF9500};
    case IconFamily::pink:
        return {0xFFFF2D55, 0xFFFFEEF3, 0x33FF2D55};
    case IconFamily::purple:
        return {0xFFAF52DE, 0xFFF8EDFF, 0x33AF52DE};
    case IconFamily::red:
        return {0xFFFF3B30, 0xFFFFEFED, 0x33FF3B30};
    case IconFamily::teal:
        return {0xFF30B0A8, 0xFFEAF8F7, 0x3330B0A8};
    case IconFamily::yellow:
        return {0xFFFFB300, 0xFFFFF7D9, 0x33FFB300};
    }
    return of(IconFamily::blue);
}

IconSpec IconSpec::forAsset(std::string_view name) {
    const std::string logical = AppAssets::normalize(name);
    const auto entry = std::find_if(kIcons.begin(), kIcons.end(),
                                    [&](const IconEntry& icon) { return icon.name == logical; });
    const bool known = entry != kIcons.end();
    const IconPalette palette = IconPalette::of(known ? entry->family : IconFamily::blue);
    return IconSpec{
        .glyph = toQString(known ? entry->glyph : kUnknownGlyph),
        .innerGlyph = known ? toQString(entry->innerGlyph) : QString(),
        .glyphColor = QColor::fromRgba(palette.glyph),
        .accentColor = QColor::fromRgba(kAccent),
        .tileFill = QColor::fromRgba(palette.tileFill),
        .tileBorder = QColor::fromRgba(palette.tileBorder),
        .playMark = known && entry->glyph == kMediaGlyph,
    };
}

void paintMaterialGlyph(QPainter& painter, const QRectF& box, const QString& glyph, qreal pixelSize,
                        const QColor& color) {
    QFont font(kMaterialIconsFamily);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, glyph);
    painter.restore();
}

void paintAssetIcon(QPainter& painter, QPointF topLeft, std::string_view name, const AssetIconStyle& style) {
    const IconSpec spec = IconSpec::forAsset(name);
    const QRectF square(topLeft, QSizeF(style.size, style.size));
    const qreal glyphSize = style.tile ? kTileGlyphScale * style.size : style.size;
    const QRectF glyphBox(square.center() - QPointF(glyphSize / 2, glyphSize / 2),
                          QSizeF(glyphSize, glyphSize));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * style.opacity);
    if (style.tile) {
        const qreal radius = kTileRadiusScale * style.size;
        paintBoxShadow(painter, square, radius, BoxShadow{QColor::fromRgba(0x0F0F172A), QPointF(0, 3), 8, 0});
        paintBoxShadow(painter, square, radius,
                       BoxShadow{QColor::fromRgba(0x66FFFFFF), QPointF(0, -1), 1, 0});
        // The 1-pixel border lies inside the square.
        painter.setPen(QPen(spec.tileBorder, 1));
        painter.setBrush(spec.tileFill);
        painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    paintMaterialGlyph(painter, glyphBox, spec.glyph, glyphSize,
                       style.selected ? spec.accentColor : spec.glyphColor);
    if (!spec.innerGlyph.isEmpty()) {
        paintMaterialGlyph(painter, glyphBox, spec.innerGlyph, kInnerGlyphScale * glyphSize, Qt::white);
    }
    if (spec.playMark) {
        paintPlayMark(painter, glyphBox);
    }
    painter.restore();
}

AssetIcon::AssetIcon(std::string name, AssetIconStyle style, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_style(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    applySize();
}

void AssetIcon::setName(std::string name) {
    m_name = std::move(name);
    update();
}

void AssetIcon::setStyle(const AssetIconStyle& style) {
    m_style = style;
    applySize();
    update();
}

void AssetIcon::setSelected(bool selected) {
    m_style.selected = selected;
    update();
}

QColor AssetIcon::glyphColor() const {
    const IconSpec iconSpec = spec();
    return m_style.selected ? iconSpec.accentColor : iconSpec.glyphColor;
}

void AssetIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAssetIcon(painter, QPointF(0, 0), m_name, m_style);
}

void AssetIcon::applySize() {
    const int side = static_cast<int>(std::ceil(m_style.size));
    setFixedSize(side, side);
}

} // namespace vantrel
