#pragma once

class QScrollArea;
class QString;
class QWidget;

namespace vantrel {

// Lays out a page of the shell: `topBar` across the top, and under it `column` in a transparent scroll
// area named `scrollName` that scrolls only vertically and fills the rest. Returns that scroll area.
QScrollArea& layOutScrollPage(QWidget& page, QWidget* topBar, QWidget* column, const QString& scrollName);

} // namespace vantrel
