#include "screens/media/player/player_button.h"

#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {

PlayerButton::PlayerButton(QString glyph, int diameter, qreal glyphSize, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_diameter(diameter), m_glyphSize(glyphSize) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PlayerButton::setGlyph(const QString& glyph) {
    if (glyph != m_glyph) {
        m_glyph = glyph;
        update();
    }
}

void PlayerButton::setColors(const QColor& glyph, const QColor& fill, const QColor& border) {
    m_glyphColor = glyph;
    m_fill = fill;
    m_border = border;
    update();
}

void PlayerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (m_fill.isValid()) {
        // A soft shadow ring under the disc, then the disc itself.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 28));
        painter.drawEllipse(disc.translated(0, 1.5));
        QColor fill = m_fill;
        if (isDown()) {
            fill = fill.darker(112);
        }
        painter.setBrush(fill);
        painter.setPen(m_border.alpha() > 0 ? QPen(m_border, 1) : QPen(Qt::NoPen));
        painter.drawEllipse(disc);
    } else if (m_hovered || isDown()) {
        QColor highlight = m_glyphColor;
        highlight.setAlphaF(isDown() ? 0.16f : 0.09f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawEllipse(disc);
    }
    paintMaterialGlyph(painter, QRectF(rect()), m_glyph, m_glyphSize, m_glyphColor);
}

void PlayerButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlayerButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vantrel
