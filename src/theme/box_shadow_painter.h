#pragma once

#include <QRectF>

#include "theme/app_colors.h"

class QPainter;

namespace vantrel {

// Paints one shadow of a rounded box (before the box itself): the box grown by the spread, moved by
// the offset, its edge softened over the blur radius.
void paintBoxShadow(QPainter& painter, const QRectF& box, qreal cornerRadius, const BoxShadow& shadow);

} // namespace vantrel
