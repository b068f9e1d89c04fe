#pragma once

class QWidget;

namespace vantrel {

struct AppTheme;

// Installs `theme` on `host` and everything inside it (style sheet, palette, font) and marks `host` as
// the widget that carries the application's look. Views laid over the whole window, outside that
// widget (notices), find it with `appThemeHostOf` and take the same look.
void installAppTheme(QWidget& host, const AppTheme& theme);

// The nearest widget from `widget` up that carries the application's look, or null when none does.
QWidget* appThemeHostOf(QWidget* widget);

} // namespace vantrel
