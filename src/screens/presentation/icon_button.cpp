#include "screens/presentation/icon_button.h"

#include <utility>

#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr qreal kCornerRadius = 10;
constexpr int kHoverAlpha = 26;
constexpr qreal kDisabledOpacity = 0.38;

} // namespace

IconButton::IconButton(QString glyph, int side, qreal glyphSize, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_side(side), m_glyphSize(glyphSize) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void IconButton::setGlyphColor(const QColor& color) {
    if (color != m_glyphColor) {
        m_glyphColor = color;
        update();
    }
}

QColor IconButton::glyphColor() const {
    return m_glyphColor.isValid() ? m_glyphColor : palette().color(QPalette::WindowText);
}

void IconButton::setTileColor(const QColor& color) {
    if (color != m_tileColor) {
        m_tileColor = color;
        update();
    }
}

void IconButton::setDotVisible(bool visible) {
    if (visible != m_dotVisible) {
        m_dotVisible = visible;
        update();
    }
}

void IconButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    painter.setPen(Qt::NoPen);
    const QRectF box = rect();
    if (m_tileColor.isValid()) {
        painter.setBrush(isDown() ? m_tileColor.darker(108) : m_tileColor);
        painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    } else if (m_hovered || isDown()) {
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlpha(isDown() ? 2 * kHoverAlpha : kHoverAlpha);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }
    paintMaterialGlyph(painter, box, m_glyph, m_glyphSize, glyphColor());
    if (m_dotVisible) {
        const QRectF glyphBox(box.center() - QPointF(m_glyphSize / 2, m_glyphSize / 2), QSizeF(m_glyphSize, m_glyphSize));
        const QRectF dot(glyphBox.right() - kDotSide + 1, glyphBox.top() - 1, kDotSide, kDotSide);
        painter.setBrush(QColor::fromRgba(AppColors::kAlertRed));
        painter.drawEllipse(dot);
    }
}

} // namespace vantrel
