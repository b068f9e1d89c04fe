#include "widgets/phone_look.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/app_state.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/box_shadow_painter.h"
#include "theme/css_color.h"

namespace vantrel {

AppLocalizations phoneTexts(AppState& state) {
    return state.facades().settings.texts();
}

QColor phoneColor(QRgb value) { return QColor::fromRgba(value); }

QFont phoneFont(int pixelSize, int weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

void stylePhoneLabel(QLabel& label, const QColor& color, int pixelSize, int weight) {
    const QString sheet = QStringLiteral("background: transparent; color: %1; font-size: %2px; font-weight: %3;")
                              .arg(cssColor(color))
                              .arg(pixelSize)
                              .arg(weight);
    if (label.styleSheet() != sheet) {
        label.setStyleSheet(sheet);
    }
}

namespace {

QColor withOpacity(QRgb value, qreal opacity) {
    QColor color = QColor::fromRgba(value);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A radial glow centred at an alignment of the area (-1 left or top edge, 1 right or bottom edge).
void paintGlow(QPainter& painter, const QRectF& area, QPointF alignment, qreal radiusFactor, const QColor& color) {
    const QPointF centre(area.center().x() + alignment.x() * area.width() / 2,
                         area.center().y() + alignment.y() * area.height() / 2);
    QRadialGradient glow(centre, radiusFactor * std::min(area.width(), area.height()));
    glow.setColorAt(0, color);
    QColor clear = color;
    clear.setAlpha(0);
    glow.setColorAt(1, clear);
    painter.fillRect(area, glow);
}

// A four-pointed star whose sides curve inwards.
void paintSparkle(QPainter& painter, QPointF centre, qreal size, const QColor& color) {
    const qreal x = centre.x();
    const qreal y = centre.y();
    const qreal inner = 0.28 * size;
    QPainterPath star(QPointF(x, y - size));
    star.quadTo(x + inner, y - inner, x + size, y);
    star.quadTo(x + inner, y + inner, x, y + size);
    star.quadTo(x - inner, y + inner, x - size, y);
    star.quadTo(x - inner, y - inner, x, y - size);
    painter.fillPath(star, color);
}

} // namespace

void paintSoftBlueBackground(QPainter& painter, const QRect& area, Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    const QRectF box(area);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(box.topLeft(), box.bottomLeft());
    base.setColorAt(0, phoneColor(dark ? 0xFF1A2740 : 0xFFF9FCFF));
    base.setColorAt(0.5, phoneColor(dark ? 0xFF121A2B : 0xFFF4F8FF));
    base.setColorAt(1, phoneColor(dark ? 0xFF0D1420 : 0xFFEFF6FF));
    painter.fillRect(box, base);
    paintGlow(painter, box, {0.55, -0.45}, 0.88, withOpacity(0xFF65B7FF, dark ? 0.14 : 0.18));
    if (dark) {
        paintGlow(painter, box, {-0.2, 1.05}, 0.95, withOpacity(0xFF2F7DFF, 0.10));
    }
    const qreal w = box.width();
    const qreal h = box.height();
    const QColor mint = withOpacity(0xFF74E8D2, dark ? 0.55 : 1.0);
    const QColor blue = withOpacity(0xFF2F7DFF, dark ? 0.22 : 0.16);
    const QPointF origin = box.topLeft();
    paintSparkle(painter, origin + QPointF(0.18 * w, 0.18 * h), 8, mint);
    paintSparkle(painter, origin + QPointF(0.86 * w, 0.67 * h), 6, mint);
    paintSparkle(painter, origin + QPointF(0.10 * w, 0.54 * h), 6, blue);
    paintSparkle(painter, origin + QPointF(0.75 * w, 0.14 * h), 5, blue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(0xFF65B7FF, dark ? 0.40 : 0.32));
    painter.drawEllipse(origin + QPointF(0.12 * w, 0.72 * h), 2.6, 2.6);
    painter.drawEllipse(origin + QPointF(0.92 * w, 0.59 * h), 2.4, 2.4);
    painter.restore();
}

void paintPhoneCard(QPainter& painter, const QRectF& box, qreal radius, Brightness brightness, bool withShadow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (withShadow) {
        for (const BoxShadow& shadow : AppColors::floatingShadow(brightness)) {
            paintBoxShadow(painter, box, radius, shadow);
        }
    }
    const AppColorSet& colors = AppColors::colorSet(brightness);
    painter.setPen(QPen(phoneColor(colors.softBorder), 1));
    painter.setBrush(phoneColor(colors.elevatedSurface));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

} // namespace vantrel
