/*
 * Loads the application icon from an SVG in Qt's resource system.
 */
#include "host/app_icon.h"

#include <QString>

namespace vantrel {

QIcon applicationIcon() {
    return QIcon(QStringLiteral(":/icons/vantrel.svg"));
}

} // namespace vantrel
