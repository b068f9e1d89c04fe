#pragma once

#include <QColor>
#include <QString>

namespace vantrel {

// A colour as style sheet text: rgba() with the alpha channel kept, which most of our colours have.
QString cssColor(const QColor& color);

} // namespace vantrel
