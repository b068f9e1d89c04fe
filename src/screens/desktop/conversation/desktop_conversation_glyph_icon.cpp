/*
 * Paints a glyph into a transparent pixmap at the screen's pixel density and wraps it as an icon.
 */
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include "widgets/asset_icon.h"

namespace vantrel {

QIcon desktopConversationGlyphIcon(const QString& glyph, int size, const QColor& color) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Physical pixels: size 16 at ratio 1.5 gives a 24 x 24 pixmap, still painted in 16 x 16
    // logical coordinates.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMaterialGlyph(painter, QRectF(0, 0, size, size), glyph, size, color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace vantrel
