/*
 * Paints a small square button by hand from its stored glyph, colour, dot and hover flags. The
 * setters and the enter and leave handlers store a value and ask for a repaint; paintEvent alone
 * turns that state into pixels. Clicks and the pressed state come from QAbstractButton.
 */
#include "screens/desktop/desktop_top_bar_icon_button.h"

#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr qreal kGlyphSize = 22;
constexpr qreal kCornerRadius = 10;
constexpr int kHoverAlpha = 26;

} // namespace

DesktopTopBarIconButton::DesktopTopBarIconButton(QString glyph, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)) {
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void DesktopTopBarIconButton::setGlyphColor(const QColor& color) {
    if (color == m_glyphColor) {
        return;
    }
    m_glyphColor = color;
    update();
}

// The palette is read at the call, so a button without a colour of its own follows a later palette
// change.
QColor DesktopTopBarIconButton::glyphColor() const {
    return m_glyphColor.isValid() ? m_glyphColor : palette().color(QPalette::WindowText);
}

void DesktopTopBarIconButton::setDotVisible(bool visible) {
    if (visible == m_dotVisible) {
        return;
    }
    m_dotVisible = visible;
    update();
}

void DesktopTopBarIconButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DesktopTopBarIconButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DesktopTopBarIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_hovered || isDown()) {
        QColor hover = palette().color(QPalette::WindowText);
        // A press doubles the tint: alpha 52 of 255, about 20 %, against 26, about 10 %, for the
        // pointer alone.
        hover.setAlpha(isDown() ? 2 * kHoverAlpha : kHoverAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }
    paintMaterialGlyph(painter, box, m_glyph, kGlyphSize, glyphColor());
    if (m_dotVisible) {
        // On the glyph's top-right corner.
        const QRectF glyphBox(box.center() - QPointF(kGlyphSize / 2, kGlyphSize / 2), QSizeF(kGlyphSize, kGlyphSize));
        // In the 38 px box the glyph covers 8 to 30 on both axes, so the dot spans 24 to 31 across
        // and 7 to 14 down, 1 px past the glyph's corner.
        const QRectF dot(glyphBox.right() - kDotSide + 1, glyphBox.top() - 1, kDotSide, kDotSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(AppColors::kAlertRed));
        painter.drawEllipse(dot);
    }
}

} // namespace vantrel
