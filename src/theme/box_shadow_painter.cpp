#include "theme/box_shadow_painter.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

// Layers that approximate the blurred edge; more gains nothing visible at icon and card sizes.
constexpr int kMaxBlurSteps = 8;

} // namespace

void paintBoxShadow(QPainter& painter, const QRectF& box, qreal cornerRadius, const BoxShadow& shadow) {
    if (shadow.color.alpha() == 0) {
        return;
    }
    const QRectF base =
        box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread).translated(shadow.offset);
    if (base.width() <= 0 || base.height() <= 0) {
        return;
    }
    const qreal radius = std::max<qreal>(0, cornerRadius + shadow.spread);
    const int steps = std::clamp(static_cast<int>(std::ceil(shadow.blur / 2)), 1, kMaxBlurSteps);
    painter.save();
    painter.setPen(Qt::NoPen);
    // Nested boxes from the outer blur edge inwards, each adding an equal share of the alpha: full
    // strength inside, fading to nothing a blur radius out.
    QColor layer = shadow.color;
    layer.setAlphaF(shadow.color.alphaF() / static_cast<float>(steps));
    painter.setBrush(layer);
    for (int step = 0; step < steps; ++step) {
        const qreal grow = shadow.blur / 2 * (1 - 2.0 * step / steps);
        const QRectF rect = base.adjusted(-grow, -grow, grow, grow);
        if (rect.width() <= 0 || rect.height() <= 0) {
            continue;
        }
        const qreal r = std::max<qreal>(0, radius + grow);
        painter.drawRoundedRect(rect, r, r);
    }
    painter.restore();
}

} // namespace vantrel
