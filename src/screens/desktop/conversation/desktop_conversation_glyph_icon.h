#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace vantrel {

// An icon-font glyph as an icon of `size` logical pixels in one colour (buttons and menu items).
QIcon desktopConversationGlyphIcon(const QString& glyph, int size, const QColor& color);

} // namespace vantrel
