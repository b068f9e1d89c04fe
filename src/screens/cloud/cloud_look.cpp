/*
 * Gives the cloud pages their shared look. It maps providers and item kinds to glyph names and
 * colours, builds one style sheet from the app's colours, and makes the labels, buttons and rows
 * that take their part of it through a dynamic property. The widgets made here show their role
 * only below a widget that carries the sheet from cloudPageStyleSheet(). Each is created with the
 * given parent, which then owns it.
 */
#include "screens/cloud/cloud_look.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/layout_sized_button.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// Must be spelled as in the selectors of the style sheet. Qt matches such properties when it
// polishes a widget, so a role changed after that needs the widget to be polished again.
constexpr char kRoleProperty[] = "cloudRole";

// Writes the alpha first, the eight-digit form Qt style sheets read: 0xFF2F7DFF becomes
// "#ff2f7dff".
QString css(QRgb color) {
    return QColor::fromRgba(color).name(QColor::HexArgb);
}

} // namespace

// There is no default case, so a compiler can warn when a new provider is not handled. Providers
// that break out share the general glyph after the switch.
QString cloudProviderGlyph(CloudProviderType type) {
    switch (type) {
    case CloudProviderType::dropbox:
        return QStringLiteral("cloud");
    case CloudProviderType::googleDrive:
        return QStringLiteral("cloud_upload");
    case CloudProviderType::oneDrive:
        return QStringLiteral("cloud_download");
    case CloudProviderType::webdav:
    case CloudProviderType::pCloud:
        break;
    }
    return QStringLiteral("cloud_queue");
}

// As above, kinds without a glyph of their own leave the switch and get the plain file glyph.
QString cloudKindGlyph(CloudItemKind kind) {
    switch (kind) {
    case CloudItemKind::folder:
        return QStringLiteral("folder");
    case CloudItemKind::audio:
        return QStringLiteral("library_music");
    case CloudItemKind::video:
        return QStringLiteral("movie");
    case CloudItemKind::image:
        return QStringLiteral("photo");
    case CloudItemKind::pdf:
        return QStringLiteral("picture_as_pdf");
    case CloudItemKind::text:
        return QStringLiteral("text_snippet");
    case CloudItemKind::document:
        return QStringLiteral("description");
    case CloudItemKind::other:
        break;
    }
    return QStringLiteral("insert_drive_file");
}

// The brightness matters for the last colour alone; the named kinds look the same in light and
// dark. The numbers are ARGB, so the leading FF makes them opaque.
QColor cloudKindColor(CloudItemKind kind, Brightness brightness) {
    switch (kind) {
    case CloudItemKind::folder:
        return QColor::fromRgba(0xFFFFA000);
    case CloudItemKind::audio:
        return QColor::fromRgba(0xFFAF52DE);
    case CloudItemKind::video:
        return QColor::fromRgba(0xFFFF2D55);
    case CloudItemKind::image:
        return QColor::fromRgba(0xFF34C759);
    case CloudItemKind::pdf:
        return QColor::fromRgba(0xFFFF3B30);
    case CloudItemKind::text:
        return QColor::fromRgba(0xFF5856D6);
    case CloudItemKind::document:
        return QColor::fromRgba(0xFF007AFF);
    case CloudItemKind::other:
        break;
    }
    return QColor::fromRgba(brightness == Brightness::dark ? 0xFF8E9CB3 : 0xFF6B7280);
}

// The colours are written into the text, so a change of brightness needs a new sheet set on the
// page. A role that no selector names gets just the general rules for its widget type.
QString cloudPageStyleSheet(Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    // The placeholders follow the order of the arguments below: %1 background, %2 surface, %3 soft
    // border, %4 text, %5 secondary text, %6 divider, %7 and %8 capsule, %9 elevated surface. One
    // call fills them all, so a colour added or moved there must be renumbered here. Rules with a
    // role win over the bare QLabel rule because their selector is more specific, not because they
    // come later.
    return QStringLiteral(
               "QWidget[cloudRole=\"page\"] { background: %1; }"
               "QWidget[cloudRole=\"bar\"] { background: %1; }"
               "QWidget[cloudRole=\"card\"] { background: %2; border: 1px solid %3; border-radius: 14px; }"
               "QLabel { color: %4; background: transparent; border: none; }"
               "QLabel[cloudRole=\"title\"] { font-size: 16px; font-weight: 600; }"
               "QLabel[cloudRole=\"heading\"] { font-size: 20px; font-weight: 700; }"
               "QLabel[cloudRole=\"secondary\"] { color: %5; font-size: 13px; }"
               "QLabel[cloudRole=\"section\"] { color: %5; font-size: 13px; font-weight: 600; }"
               "QLabel[cloudRole=\"error\"] { color: #FFFF3B30; font-size: 12px; }"
               "QWidget[cloudRole=\"secondaryLines\"] { color: %5; font-size: 13px; }"
               "QWidget[cloudRole=\"divider\"] { background: %6; }"
               "QPushButton[cloudRole=\"primary\"] { background: #FF2F7DFF; color: white; border: none;"
               " border-radius: 10px; padding: 10px 16px; font-weight: 600; }"
               "QPushButton[cloudRole=\"primary\"]:disabled { background: %7; color: %5; }"
               "QPushButton[cloudRole=\"row\"] { background: transparent; border: none; text-align: left; }"
               "QPushButton[cloudRole=\"row\"]:hover { background: %8; }"
               // Tabs and progress bars follow the look instead of the platform's light default.
               "QTabWidget::pane { border: none; border-top: 1px solid %6; }"
               "QTabBar::tab { background: transparent; color: %5; border: none; border-bottom: 2px solid transparent;"
               " padding: 8px 18px; font-size: 14px; font-weight: 600; }"
               "QTabBar::tab:selected { color: #FF2F7DFF; border-bottom: 2px solid #FF2F7DFF; }"
               "QProgressBar { background: %6; border: none; border-radius: 2px; }"
               "QProgressBar::chunk { background: #FF2F7DFF; border-radius: 2px; }"
               "QComboBox { background: %7; color: %4; border: none; border-radius: 17px; padding: 0 14px;"
               " min-height: 34px; }"
               "QComboBox::drop-down { border: none; width: 30px; }" // CloudComboBox::kDropDownWidth
               "QComboBox::down-arrow { image: none; }"
               // Its list is a popup: on the elevated surface, as the theme's menus.
               "QComboBox QAbstractItemView { background: %9; color: %4; border: 1px solid %3;"
               " selection-background-color: #FF2F7DFF; selection-color: white; }")
        .arg(css(colors.background), css(colors.surface), css(colors.softBorder), css(colors.text),
             css(colors.secondaryText), css(colors.divider), css(colors.capsule), css(colors.capsule), css(colors.elevatedSurface));
}

void setCloudRole(QWidget* widget, const char* role) {
    widget->setProperty(kRoleProperty, QString::fromLatin1(role));
    // A subclass of QWidget does not paint a style sheet's background without this attribute, so a
    // card or bar would stay bare.
    widget->setAttribute(Qt::WA_StyledBackground);
}

// The text is the glyph's name, which the icon font draws as one symbol. The box is 4 pixels
// larger than the font: size 24 gives 28 x 28. No role is set, so none of the sheet's font sizes
// replace the one chosen here.
QLabel* cloudGlyphLabel(const QString& glyph, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new PlainTextLabel(glyph, parent);
    QFont font(kMaterialIconsFamily);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setFixedSize(pixelSize + 4, pixelSize + 4);
    label->setAlignment(Qt::AlignCenter);
    // A sheet on the label itself takes precedence over the page's, whose QLabel rule would
    // otherwise give the glyph the text colour.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel* cloudTextLabel(const QString& text, const char* role, QWidget* parent) {
    auto* label = new PlainTextLabel(text, parent);
    // A null role leaves the property unset, and the label then follows the bare QLabel rule.
    if (role != nullptr) {
        label->setProperty(kRoleProperty, QString::fromLatin1(role));
    }
    return label;
}

DesktopShellElidedLabel* cloudNameLabel(const QString& text, const char* role, QWidget* parent) {
    auto* label = new DesktopShellElidedLabel(parent);
    if (role != nullptr) {
        label->setProperty(kRoleProperty, QString::fromLatin1(role));
    }
    label->setFullText(text);
    return label;
}

// The disabled colours come from the sheet's ":disabled" rule, so callers need no more than
// setEnabled(). The object name is what findChild() can look the button up by.
QPushButton* cloudPrimaryButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty(kRoleProperty, QStringLiteral("primary"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The least height of a drive list row; a row with taller texts grows to hold them whole.
constexpr int kListRowMinHeight = 60;

// The row is a button with a layout inside it and no text of its own; glyph, title and subtitle
// are child widgets laid over it.
QPushButton* cloudListRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent,
                          int subtitleLines) {
    // A plain QPushButton takes its size hint from its own text and icon and ignores a layout
    // inside it, so taller texts would be cut off.
    auto* row = new LayoutSizedButton(kListRowMinHeight, parent);
    row->setProperty(kRoleProperty, QStringLiteral("row"));
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(cloudGlyphLabel(glyph, 24, QColor::fromRgba(AppColors::kAccent), row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = cloudNameLabel(title, "title", row);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(titleLabel);
    // Cut with an ellipsis at its last line: a narrow window shows where the text goes on.
    auto* subtitleText = new ElidedText(subtitleLines, row);
    subtitleText->setObjectName(QStringLiteral("rowSubtitle"));
    // The sheet's "secondary" rule matches QLabel alone; "secondaryLines" gives the same colour
    // and size to any widget.
    subtitleText->setProperty(kRoleProperty, QStringLiteral("secondaryLines"));
    // An explicit minimum takes the place of the widget's own minimum size hint in the layout, so
    // the subtitle may shrink to 40 pixels in a narrow window.
    subtitleText->setMinimumWidth(40);
    subtitleText->setText(subtitle);
    texts->addWidget(subtitleText);
    // The stretch gives the texts all the spare width, which pushes widgets that a caller adds
    // later to the right end.
    layout->addLayout(texts, 1);
    // Mouse events pass through the children to the button, so the whole row clicks and hovers as
    // one. This covers the children present now, at any depth; a widget the caller adds afterwards
    // still takes its own clicks.
    for (QWidget* part : row->findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return row;
}

} // namespace vantrel
