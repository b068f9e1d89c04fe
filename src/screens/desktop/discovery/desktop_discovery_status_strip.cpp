/*
 * Draws one line of status items at a natural size that follows from its texts, then fits it to
 * the width by scaling the painter. naturalWidth and paintEvent describe the same row twice, once
 * as a sum and once as a walk from left to right, so a change to one needs the same change in the
 * other. The parent asks sizeFor for the geometry after setContent, since new texts change the
 * result.
 */
#include "screens/desktop/discovery/desktop_discovery_status_strip.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

const QString kTransportLabel = QStringLiteral("UDP Broadcast");
constexpr qreal kSidePadding = 18;
constexpr qreal kDotDiameter = 8;
constexpr qreal kIconSize = 18;
constexpr qreal kIconGap = 8;
constexpr qreal kSeparatorSpace = 14; // on each side of a separator
constexpr qreal kSeparatorHeight = 16;
constexpr int kTextPixelSize = 13;

QFont stripFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(kTextPixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

DesktopDiscoveryStatusStrip::DesktopDiscoveryStatusStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("discoveryStatusStrip");
    setAttribute(Qt::WA_TranslucentBackground);
}

void DesktopDiscoveryStatusStrip::setContent(const QString& discoverText, const QString& countText,
                                             Brightness brightness) {
    if (discoverText == m_discoverText && countText == m_countText && brightness == m_brightness) {
        return;
    }
    const bool widthMayChange = discoverText != m_discoverText || countText != m_countText;
    m_discoverText = discoverText;
    m_countText = countText;
    m_brightness = brightness;
    // A change of brightness alone keeps the size, so it needs a repaint but no new layout.
    if (widthMayChange) {
        updateGeometry();
    }
    update();
}

// The fixed parts add up to 162 px: 36 for the side padding, 16 for the dot and its gap, 58 for
// two separators and 52 for two icons with their gaps. The three text widths come on top, so the
// result is above zero and can be divided by.
qreal DesktopDiscoveryStatusStrip::naturalWidth() const {
    const QFontMetricsF metrics(stripFont(font()));
    return 2 * kSidePadding + kDotDiameter + kIconGap + metrics.horizontalAdvance(m_discoverText) +
           2 * (2 * kSeparatorSpace + 1) + 2 * (kIconSize + kIconGap) +
           metrics.horizontalAdvance(kTransportLabel) + metrics.horizontalAdvance(m_countText);
}

QSize DesktopDiscoveryStatusStrip::sizeHint() const {
    return {static_cast<int>(std::ceil(naturalWidth())), kHeight};
}

QSize DesktopDiscoveryStatusStrip::sizeFor(int availableWidth) const {
    const qreal natural = naturalWidth();
    // The upper limit keeps the strip from growing past its natural size, and the lower one turns
    // a negative width into an empty size. A natural width of 400 in 300 px gives scale 0.75 and a
    // size of 300 x 32. The width is rounded down so that it does not exceed the space given.
    const qreal scale = std::clamp(availableWidth / natural, 0.0, 1.0);
    return {static_cast<int>(std::floor(natural * scale)), static_cast<int>(std::round(kHeight * scale))};
}

void DesktopDiscoveryStatusStrip::paintEvent(QPaintEvent*) {
    AppColors colors;
    colors.setBrightness(m_brightness);
    const qreal natural = naturalWidth();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are in natural size. Both axes use the width's ratio, which
    // keeps the text and the dot undistorted.
    painter.scale(width() / natural, width() / natural);

    // A 1 px pen is centred on its path; the half-pixel inset keeps the whole outline inside the
    // widget.
    const QRectF box(0.5, 0.5, natural - 1, kHeight - 1);
    painter.setPen(QPen(colors.softBorder(), 1));
    painter.setBrush(colors.elevatedSurface());
    painter.drawRoundedRect(box, kHeight / 2.0, kHeight / 2.0);

    const QFont font = stripFont(this->font());
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const qreal middle = kHeight / 2.0;
    qreal x = kSidePadding;
    // The three helpers share x and leave it where the next item starts. The text box is 1 px
    // wider than the advance to spare the last glyph from rounding, but x moves by the advance
    // alone, as naturalWidth counts it.
    const auto text = [&](const QString& label) {
        painter.setPen(colors.text());
        const qreal advance = metrics.horizontalAdvance(label);
        painter.drawText(QRectF(x, 0, advance + 1, kHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += advance;
    };
    const auto icon = [&](const QString& glyph) {
        paintMaterialGlyph(painter, QRectF(x, middle - kIconSize / 2, kIconSize, kIconSize), glyph, kIconSize,
                           colors.secondaryText());
        x += kIconSize + kIconGap;
    };
    const auto separator = [&] {
        x += kSeparatorSpace;
        painter.fillRect(QRectF(x, middle - kSeparatorHeight / 2, 1, kSeparatorHeight), colors.divider());
        x += 1 + kSeparatorSpace;
    };

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(AppColors::kOnlineDot));
    painter.drawEllipse(QRectF(x, middle - kDotDiameter / 2, kDotDiameter, kDotDiameter));
    x += kDotDiameter + kIconGap;
    text(m_discoverText);
    separator();
    icon(QStringLiteral("speed"));
    text(kTransportLabel);
    separator();
    icon(QStringLiteral("devices"));
    text(m_countText);
}

} // namespace vantrel
