#include "screens/media/soft_blue_background.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace vantrel {
namespace {

constexpr QRgb kGlowBlue = 0xFF65B7FF;
constexpr QRgb kDeepBlue = 0xFF2F7DFF;
constexpr QRgb kMint = 0xFF74E8D2;

QColor withOpacity(QRgb rgb, qreal opacity) {
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(float(opacity));
    return color;
}

// A glow centred at an alignment point ((-1, -1) top left, (1, 1) bottom right) of `area`, fading
// from `color` to transparent over `radiusFactor` times the shorter side.
void paintGlow(QPainter& painter, const QRectF& area, QPointF alignment, qreal radiusFactor, const QColor& color) {
    const QPointF centre(area.center().x() + alignment.x() * area.width() / 2,
                         area.center().y() + alignment.y() * area.height() / 2);
    QRadialGradient gradient(centre, radiusFactor * std::min(area.width(), area.height()));
    gradient.setColorAt(0, color);
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(1, clear);
    painter.fillRect(area, gradient);
}

// A four-pointed star of size r whose sides curve inwards (control points 0.28 r along the diagonals).
void paintSparkle(QPainter& painter, QPointF centre, qreal r, const QColor& color) {
    const qreal x = centre.x();
    const qreal y = centre.y();
    const qreal c = 0.28 * r;
    QPainterPath path({x, y - r});
    path.quadTo({x + c, y - c}, {x + r, y});
    path.quadTo({x + c, y + c}, {x, y + r});
    path.quadTo({x - c, y + c}, {x - r, y});
    path.quadTo({x - c, y - c}, {x, y - r});
    painter.fillPath(path, color);
}

} // namespace

SoftBlueBackground::SoftBlueBackground(QWidget* parent) : QWidget(parent) {
    setObjectName("softBlueBackground");
}

void SoftBlueBackground::setDark(bool dark) {
    if (dark == m_dark) {
        return;
    }
    m_dark = dark;
    update();
}

void SoftBlueBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const qreal w = area.width();
    const qreal h = area.height();

    QLinearGradient backdrop(area.topLeft(), area.bottomLeft());
    const QRgb stops[2][3] = {{0xFFF9FCFF, 0xFFF4F8FF, 0xFFEFF6FF}, {0xFF1A2740, 0xFF121A2B, 0xFF0D1420}};
    for (int index = 0; index < 3; ++index) {
        backdrop.setColorAt(index / 2.0, QColor::fromRgba(stops[m_dark ? 1 : 0][index]));
    }
    painter.fillRect(area, backdrop);

    paintGlow(painter, area, {0.55, -0.45}, 0.88, withOpacity(kGlowBlue, m_dark ? 0.14 : 0.18));
    if (m_dark) {
        paintGlow(painter, area, {-0.2, 1.05}, 0.95, withOpacity(kDeepBlue, 0.10));
    }

    const QColor mint = withOpacity(kMint, m_dark ? 0.55 : 1.0);
    const QColor blue = withOpacity(kDeepBlue, m_dark ? 0.22 : 0.16);
    paintSparkle(painter, {0.18 * w, 0.18 * h}, 8, mint);
    paintSparkle(painter, {0.86 * w, 0.67 * h}, 6, mint);
    paintSparkle(painter, {0.10 * w, 0.54 * h}, 6, blue);
    paintSparkle(painter, {0.75 * w, 0.14 * h}, 5, blue);

    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kGlowBlue, m_dark ? 0.40 : 0.32));
    painter.drawEllipse(QPointF(0.12 * w, 0.72 * h), 2.6, 2.6);
    painter.drawEllipse(QPointF(0.92 * w, 0.59 * h), 2.4, 2.4);
}

} // namespace vantrel
