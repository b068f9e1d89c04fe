#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_records.h"
#include "models/appearance.h"

class QPushButton;
class QWidget;

namespace vantrel {

class DesktopShellElidedLabel;

// The glyph (a name of the icon font) of a provider's accounts.
QString cloudProviderGlyph(CloudProviderType type);
// The glyph and colour of an item's kind in the browser's rows.
QString cloudKindGlyph(CloudItemKind kind);
QColor cloudKindColor(CloudItemKind kind, Brightness brightness);

// The style sheet of a cloud page in the state's look. Widgets take a part of it with the
// "cloudRole" property: "page", "card", "title", "secondary", "section", "primary" (a filled button),
// "bar" (a page's title bar), "error".
QString cloudPageStyleSheet(Brightness brightness);
void setCloudRole(QWidget* widget, const char* role);

// A label that shows one glyph of the icon font.
QLabel* cloudGlyphLabel(const QString& glyph, int pixelSize, const QColor& color, QWidget* parent);
// A label of plain text (never markup) with a role.
QLabel* cloudTextLabel(const QString& text, const char* role, QWidget* parent);
// A one-line label for a name from outside (a folder, a path, an account): cut with an ellipsis at the
// width it is given, so no name widens its page. Its text is set with setFullText.
DesktopShellElidedLabel* cloudNameLabel(const QString& text, const char* role, QWidget* parent);
// A filled button with a role "primary".
QPushButton* cloudPrimaryButton(const QString& text, const QString& objectName, QWidget* parent);
// A clickable row of a card: an accent glyph, the title over a subtitle of at most `subtitleLines`
// lines (an ElidedText named "rowSubtitle", cut with an ellipsis); widgets added to its layout go at
// its end. The row is as tall as its texts need, 60 pixels at least.
QPushButton* cloudListRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent,
                          int subtitleLines = 1);

} // namespace vantrel
