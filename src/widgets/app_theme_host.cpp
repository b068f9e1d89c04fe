#include "widgets/app_theme_host.h"

#include <QWidget>

#include "theme/app_theme.h"

namespace vantrel {
namespace {

constexpr char kThemeHostProperty[] = "appThemeHost";

} // namespace

void installAppTheme(QWidget& host, const AppTheme& theme) {
    host.setProperty(kThemeHostProperty, true);
    // The style sheet first: installing it re-polishes the palette, which the theme's palette then sets.
    host.setStyleSheet(theme.styleSheet);
    host.setPalette(theme.palette);
    host.setFont(theme.font);
}

QWidget* appThemeHostOf(QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->property(kThemeHostProperty).toBool()) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace vantrel
