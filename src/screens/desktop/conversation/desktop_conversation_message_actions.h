#pragma once

#include <QPoint>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"

class QMenu;
class QWidget;

namespace vantrel {

class AppState;

// The actions of a conversation message. Each reports through `anchor` (the conversation's message
// list: notices and dialogs open over its window) and shows nothing once the anchor is gone; the
// state is re-checked after every wait as well.

// Opens the file in the system's application; anything but success gives the notice cannotOpenFile.
QCoro::Task<> desktopOpenMessageFile(AppState& state, QWidget* anchor, TransferMessage message);
// Shows the file (or folder) in the file manager; anything but success gives cannotOpenFile.
QCoro::Task<> desktopRevealMessageFile(AppState& state, QWidget* anchor, TransferMessage message);
// The trimmed text to the clipboard, then the notice messageCopied.
void desktopCopyMessageText(AppState& state, QWidget* anchor, const TransferMessage& message);
// Asks, then recalls; the recall window is checked again when the choice is made.
QCoro::Task<> desktopRecallMessage(AppState& state, QWidget* anchor, TransferMessage message);
// Asks (wording for an active transfer), deletes on this device, then confirms with a dialog.
QCoro::Task<> desktopDeleteMessage(AppState& state, QWidget* anchor, TransferMessage message);

// The message action menu ("copy", "recall", "delete" as offered) with its top-left corner at
// `globalPosition`; it deletes itself when closed. Named "messageActionMenu", a child of `anchor`.
QMenu* showDesktopMessageActions(AppState& state, QWidget* anchor, QPoint globalPosition,
                                 const TransferMessage& message);

} // namespace vantrel
