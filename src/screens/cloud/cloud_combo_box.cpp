/*
 * Lets the base class paint the whole field first, then draws the chevron over its right edge, at
 * 0.4 alpha while the box is disabled.
 */
#include "screens/cloud/cloud_combo_box.h"

#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {

void CloudComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    const QRectF arrowBox(width() - kDropDownWidth - 4, 0, kDropDownWidth, height());
    QColor color = palette().color(foregroundRole());
    if (!isEnabled()) {
        color.setAlphaF(0.4f);
    }
    paintMaterialGlyph(painter, arrowBox, QStringLiteral("expand_more"), 20, color);
}

} // namespace vantrel
