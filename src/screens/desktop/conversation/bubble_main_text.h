#pragma once

#include <QString>

#include "models/transfer_records.h"

class QLabel;
class QWidget;

namespace vantrel {

// The main line of a message bubble, in both layouts. A message's text wraps and is shown whole,
// also a run without spaces (it breaks inside the run), so all of it can be read; a file's,
// folder's or picture group's name is one line cut with an ellipsis, so no name widens the bubble.
QLabel* makeBubbleMainText(TransferKind kind, const char* objectName);

// Shows `text` on a label made by makeBubbleMainText.
void setBubbleMainText(QLabel& label, const QString& text);

// The text the label was given, before any break or ellipsis was added.
QString bubbleMainFullText(const QLabel& label);

} // namespace vantrel
