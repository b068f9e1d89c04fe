/*
 * Paints one glyph over an optional filled shape. The setters store values and request a repaint,
 * and paintEvent() picks the shape from them: no fill when the colour is fully transparent, a
 * circle when a disc diameter is set, otherwise a rounded box.
 */
#include "screens/desktop/conversation/desktop_message_glyph.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/asset_icon.h"

namespace vantrel {

DesktopMessageGlyph::DesktopMessageGlyph(QString glyph, qreal pixelSize, QColor color, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_pixelSize(pixelSize), m_color(std::move(color)) {
    setObjectName(m_glyph);
    // Clicks and hovering pass through to the widget underneath, so a mark lying on a preview does
    // not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DesktopMessageGlyph::setColor(QColor color) {
    m_color = std::move(color);
    update();
}

void DesktopMessageGlyph::setBackground(QColor fill, qreal cornerRadius) {
    m_fill = std::move(fill);
    m_cornerRadius = cornerRadius;
    // Box and disc share one fill, and a positive diameter wins when painting; clearing it here
    // lets the box replace an earlier disc.
    m_discDiameter = 0;
    update();
}

void DesktopMessageGlyph::setDisc(QColor fill, qreal diameter) {
    m_fill = std::move(fill);
    m_discDiameter = diameter;
    update();
}

void DesktopMessageGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        if (m_discDiameter > 0) {
            const qreal r = m_discDiameter / 2;
            painter.drawEllipse(box.center(), r, r);
        } else {
            painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
        }
    }
    // Painted last so that the glyph lies on top of the fill.
    paintMaterialGlyph(painter, box, m_glyph, m_pixelSize, m_color);
}

} // namespace vantrel
