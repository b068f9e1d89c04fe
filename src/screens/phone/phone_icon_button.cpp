/*
 * Paints a square icon button of fixed size, with or without a coloured disc behind the glyph.
 * present() stores the glyph and colours and repaints only when one of them differs.
 */
#include "screens/phone/phone_icon_button.h"

#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {

PhoneIconButton::PhoneIconButton(int side, qreal glyphSize, QWidget* parent)
    : QAbstractButton(parent), m_side(side), m_glyphSize(glyphSize) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

void PhoneIconButton::present(const QString& glyph, const QColor& color, const QColor& disc) {
    if (glyph == m_glyph && color == m_color && disc == m_disc) {
        return;
    }
    m_glyph = glyph;
    m_color = color;
    m_disc = disc;
    update();
}

void PhoneIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Applies to everything painted after it, so disc and glyph fade together.
        painter.setOpacity(0.4);
    }
    // An invalid colour means no disc; a press then shows as a faint dark circle, where a disc
    // would itself turn darker.
    if (m_disc.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? m_disc.darker(115) : m_disc);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    } else if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        painter.drawEllipse(QRectF(rect()));
    }
    paintMaterialGlyph(painter, QRectF(rect()), m_glyph, m_glyphSize, m_color);
}

} // namespace vantrel
