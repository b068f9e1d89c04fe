/*
 * Draws a square button as a glyph on a rounded tile, entirely in its own paint step. Colours come
 * from setColors(), and the enabled and pressed states are read anew at each paint.
 */
#include "screens/desktop/desktop_composer_icon_button.h"

#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr qreal kGlyphSize = 20;
constexpr qreal kTileRadius = 10;
constexpr qreal kDisabledOpacity = 0.38;

} // namespace

DesktopComposerIconButton::DesktopComposerIconButton(QString glyph, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)) {
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSide, kSide);
}

void DesktopComposerIconButton::setColors(const QColor& glyphColor, const QColor& tileColor) {
    if (glyphColor != m_glyphColor || tileColor != m_tileColor) {
        m_glyphColor = glyphColor;
        m_tileColor = tileColor;
        update();
    }
}

void DesktopComposerIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to tile and glyph alike, as both are drawn with this painter.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    QColor tile = m_tileColor;
    if (isDown()) {
        // A factor of 108 divides the brightness by 1.08, so 216 becomes 200.
        tile = tile.darker(108);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    paintMaterialGlyph(painter, QRectF(rect()), m_glyph, kGlyphSize, m_glyphColor);
}

} // namespace vantrel
