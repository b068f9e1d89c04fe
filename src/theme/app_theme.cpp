#include "theme/app_theme.h"

#include "theme/css_color.h"

#include <utility>

#include <QStringList>

namespace vantrel {
namespace {

// The designed family first; where it is missing (always on Linux) Noto Sans has the same metrics
// class and covers the Latin, Cyrillic and Devanagari texts, Noto Sans CJK the rest.
const QStringList kFontFamilies{QStringLiteral(".SF Pro Text"), QStringLiteral("Noto Sans"),
                                QStringLiteral("Noto Sans CJK SC")};

constexpr qreal kHighlightOpacity = 0.06;
constexpr qreal kSnackBarOpacity = 0.92;
constexpr qreal kSnackBarActionHoverOpacity = 0.1;
// The action's label on the dark pill of the light look: the accent lightened to read on it.
constexpr QRgb kSnackBarLightAction = 0xFF8AB4FF;
constexpr qreal kScrollHandleOpacity = 0.45;

QFont fontOf(int pixelSize, int weight) {
    QFont font;
    font.setFamilies(kFontFamilies);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

AppTextStyles textStylesFor(const AppColorPalette& p) {
    return {
        .headlineLarge = {fontOf(30, 800), p.text, 1.12},
        .titleLarge = {fontOf(20, 700), p.text, 1.18},
        .titleMedium = {fontOf(17, 600), p.text, 1.2},
        .bodyLarge = {fontOf(16, 400), p.text, 1.32},
        .bodyMedium = {fontOf(14, 400), p.text, 1.34},
        .bodySmall = {fontOf(13, 400), p.secondaryText, 1.3},
        .labelLarge = {fontOf(16, 600), p.text, 1.2},
        .labelMedium = {fontOf(13, 600), p.text, 1.2},
    };
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

AppSnackBarStyle snackBarStyleFor(Brightness brightness, const AppColorPalette& p) {
    const bool dark = brightness == Brightness::dark;
    return AppSnackBarStyle{
        .background = withOpacity(p.text, kSnackBarOpacity),
        .text = dark ? p.background : QColor(Qt::white),
        .action = QColor::fromRgba(dark ? AppColors::kAccent : kSnackBarLightAction),
    };
}

QPalette paletteFor(const AppColorPalette& p) {
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    QPalette palette;
    palette.setColor(QPalette::Window, p.background);
    palette.setColor(QPalette::WindowText, p.text);
    palette.setColor(QPalette::Base, p.surface);
    palette.setColor(QPalette::AlternateBase, p.capsule);
    palette.setColor(QPalette::Text, p.text);
    palette.setColor(QPalette::PlaceholderText, p.secondaryText);
    palette.setColor(QPalette::Button, p.surface);
    palette.setColor(QPalette::ButtonText, p.text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, accent);
    palette.setColor(QPalette::ToolTipBase, p.elevatedSurface);
    palette.setColor(QPalette::ToolTipText, p.text);
    palette.setColor(QPalette::Mid, p.divider);
    palette.setColor(QPalette::Midlight, p.divider);
    palette.setColor(QPalette::Light, p.surface);
    palette.setColor(QPalette::Dark, p.secondaryText);
    palette.setColor(QPalette::Shadow, p.softBorder);
    return palette;
}

// Popups (menus, the text fields' own menus, combo box lists, tooltips) are windows of their own: they
// take no palette from the window they open over, but every one of them is a child of a widget under the
// host, so the rules here reach them and follow each change of look. They stand on the elevated surface.
// Filled buttons are drawn as a stadium: their corner radius (28) is more than half their height, which
// rounds them fully; Qt ignores a radius above half the height, so it is half the fixed height here.
QString styleSheetFor(Brightness brightness, const AppColorPalette& p, const AppSnackBarStyle& snackBar) {
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    const QString role = QString::fromLatin1(kThemeRoleProperty);
    QString sheet = QStringLiteral(R"(
QWidget { color: TEXT; }
QMainWindow, QDialog[ROLE="page"], QWidget[ROLE="page"] { background: BACKGROUND; }
QDialog { background: ELEVATED; }
QWidget[ROLE="sheet"] { background: SURFACE; }
QFrame[ROLE="card"] { background: ELEVATED; border: 1px solid SOFTBORDER; border-radius: 24px; }
QWidget[ROLE="topBar"] { background: transparent; color: TEXT; }
QLabel[ROLE="topBarTitle"] { color: TEXT; font-size: 17px; font-weight: 600; qproperty-alignment: AlignCenter; }
QWidget[ROLE="bottomNavigation"] { background: BACKGROUND; }
QWidget[ROLE="bottomNavigation"] QAbstractButton { background: transparent; border: none; font-size: 12px; font-weight: 600; }
QPushButton { background: ACCENT; color: white; border: none; border-radius: 24px; min-height: 28px; padding: 10px 24px; font-size: 16px; font-weight: 600; }
QPushButton:disabled { background: DISABLEDFILL; color: SECONDARY; }
QPushButton:pressed { background: ACCENTPRESSED; }
QPushButton[flat="true"], QPushButton[ROLE="textButton"] { background: transparent; color: ACCENT; font-weight: 500; padding: 8px 12px; }
QPushButton[flat="true"]:pressed, QPushButton[ROLE="textButton"]:pressed { background: HIGHLIGHT; }
QLineEdit, QTextEdit, QPlainTextEdit { background: CAPSULE; border: none; border-radius: 18px; padding: 11px 14px; color: TEXT; selection-background-color: ACCENT; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: none; }
QWidget[ROLE="snackBar"] { background: SNACKBG; color: SNACKTEXT; border-radius: SNACKRADIUSpx; font-size: SNACKFONTpx; }
QPushButton[ROLE="snackBarAction"] { background: transparent; color: SNACKACTION; border: none; border-radius: 6px; min-height: 0px; padding: 4px 8px; font-size: SNACKFONTpx; font-weight: 600; }
QPushButton[ROLE="snackBarAction"]:hover, QPushButton[ROLE="snackBarAction"]:pressed { background: SNACKHOVER; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: DIVIDER; }
QWidget[ROLE="divider"] { background: DIVIDER; }
QAbstractItemView { color: TEXT; outline: none; }
QAbstractItemView::item:hover, QAbstractItemView::item:pressed { background: HIGHLIGHT; }
QAbstractItemView::item:selected { background: SELECTEDROW; color: TEXT; }
QMenu, QToolTip, QComboBox QAbstractItemView { background: ELEVATED; color: TEXT; border: 1px solid SOFTBORDER; }
QMenu { padding: 4px 0; }
QMenu::item { background: transparent; color: TEXT; padding: 8px 24px 8px 16px; }
QMenu::item:selected { background: SELECTEDROW; }
QMenu::item:disabled { color: DISABLEDTEXT; }
QMenu::separator { height: 1px; background: DIVIDER; margin: 4px 0; }
QToolTip { padding: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: SCROLLHANDLE; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::handle:hover { background: SECONDARY; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    // Longer names first, so no name is a prefix of one replaced before it.
    const std::pair<const char*, QString> replacements[] = {
        {"SNACKRADIUS", QString::number(snackBar.cornerRadius)},
        {"SNACKACTION", cssColor(snackBar.action)},
        {"SNACKHOVER", cssColor(withOpacity(snackBar.text, kSnackBarActionHoverOpacity))},
        {"SNACKTEXT", cssColor(snackBar.text)},
        {"SNACKFONT", QString::number(snackBar.fontPixelSize)},
        {"SNACKBG", cssColor(snackBar.background)},
        {"ACCENTPRESSED", cssColor(accent.darker(110))},
        {"DISABLEDFILL", cssColor(p.capsule)},
        {"DISABLEDTEXT", cssColor(QColor::fromRgba(AppColors::colorSet(brightness).disabledText))},
        {"SOFTBORDER", cssColor(p.softBorder)},
        {"SCROLLHANDLE", cssColor(withOpacity(p.secondaryText, kScrollHandleOpacity))},
        {"SELECTEDROW", cssColor(QColor::fromRgba(AppColors::colorSet(brightness).selectedCapsule))},
        {"BACKGROUND", cssColor(p.background)},
        {"HIGHLIGHT", cssColor(withOpacity(accent, kHighlightOpacity))},
        {"SECONDARY", cssColor(p.secondaryText)},
        {"ELEVATED", cssColor(p.elevatedSurface)},
        {"CAPSULE", cssColor(p.capsule)},
        {"DIVIDER", cssColor(p.divider)},
        {"SURFACE", cssColor(p.surface)},
        {"ACCENT", cssColor(accent)},
        {"ROLE", role},
        {"TEXT", cssColor(p.text)},
    };
    for (const auto& [name, value] : replacements) {
        sheet.replace(QLatin1String(name), value);
    }
    return sheet.trimmed();
}

} // namespace

AppTheme buildAppTheme(Brightness brightness) {
    const AppColorPalette colors = AppColorPalette::forBrightness(brightness);
    const AppSnackBarStyle snackBar = snackBarStyleFor(brightness, colors);
    return AppTheme{
        .brightness = brightness,
        .palette = paletteFor(colors),
        .styleSheet = styleSheetFor(brightness, colors, snackBar),
        .font = fontOf(14, 400),
        .textStyles = textStylesFor(colors),
        .colors = colors,
        .colorScheme = AppColorScheme::forBrightness(brightness),
        .snackBar = snackBar,
    };
}

} // namespace vantrel
