#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"

class QPushButton;
class QWidget;

namespace vantrel {

class AppDialog;

// The profile and avatar dialogs draw a header of their own in the dialog's content: this hides the
// frame's plain title line (the title stays the window title).
void hideDialogTitleLine(AppDialog& dialog);

// The round close button of the profile and avatar dialog headers (named "closeButton"): rejects the
// dialog.
QPushButton* makeDialogCloseButton(AppDialog& dialog, const QString& tooltip, Brightness brightness);

// A filled accent button with white text and the given corner radius.
QString desktopFilledButtonStyle(int cornerRadius);

} // namespace vantrel
