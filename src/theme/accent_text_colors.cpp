#include "theme/accent_text_colors.h"

#include "theme/app_colors.h"

namespace vantrel {

QColor secondaryTextOnAccent() {
    return QColor::fromRgba(AppColors::colorSet(Brightness::dark).groupedBackground);
}

} // namespace vantrel
