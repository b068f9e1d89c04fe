/*
 * Paints an outlined pill with a glyph and a label, taking only the click handling from
 * QAbstractButton. `sizeHint` and `paintEvent` measure the label with the same font and the same
 * paddings, so a button of the hinted size has room for what is painted. Hovering is tracked by
 * the enter and leave events, and each change of look ends in a repaint.
 */
#include "screens/desktop/progress/desktop_transfer_progress_button.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr int kIconSize = 16;
constexpr int kSidePadding = 10;
constexpr int kVerticalPadding = 6;
constexpr int kIconGap = 6;
constexpr int kLabelPixelSize = 13;
constexpr double kOutlineOpacity = 0.38;
constexpr double kHoverOpacity = 0.10;

QColor withAlpha(QColor color, double opacity) {
    // Scales the colour's own alpha rather than replacing it: a colour at 0.5 with an opacity of
    // 0.38 comes out at 0.19.
    color.setAlphaF(static_cast<float>(opacity * color.alphaF()));
    return color;
}

} // namespace

DesktopTransferProgressButton::DesktopTransferProgressButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DesktopTransferProgressButton::setGlyph(const QString& glyph) {
    if (glyph != m_glyph) {
        m_glyph = glyph;
        // A repaint is enough, because the icon's square has the same size for each glyph and the
        // size hint does not change.
        update();
    }
}

void DesktopTransferProgressButton::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

QFont DesktopTransferProgressButton::labelFont() const {
    QFont font = this->font();
    font.setPixelSize(kLabelPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize DesktopTransferProgressButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // Rounded up so that the label is not cut: a label 40.3 px wide needs 20 + 16 + 6 + 40.3 =
    // 82.3, which gives 83.
    const int width = static_cast<int>(
        std::ceil(2 * kSidePadding + kIconSize + kIconGap + metrics.horizontalAdvance(text())));
    // Text 16 px high comes to 28 with its padding and is raised to 32; from 21 px on the padding
    // decides.
    const int height =
        std::max(kMinHeight, static_cast<int>(std::ceil(metrics.height())) + 2 * kVerticalPadding);
    return {width, height};
}

void DesktopTransferProgressButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1 px pen falls on whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(withAlpha(m_color, kOutlineOpacity), 1));
    painter.setBrush(m_hovered || isDown() ? withAlpha(m_color, kHoverOpacity) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, radius, radius);

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal contentWidth = kIconSize + kIconGap + metrics.horizontalAdvance(text());
    // Glyph and label are centred as one group, so width beyond the hint is split evenly between
    // the two sides.
    qreal x = (width() - contentWidth) / 2;
    paintMaterialGlyph(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), m_glyph,
                       kIconSize, m_color);
    x += kIconSize + kIconGap;
    painter.setFont(font);
    painter.setPen(m_color);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void DesktopTransferProgressButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void DesktopTransferProgressButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

} // namespace vantrel
