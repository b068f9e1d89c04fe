#pragma once

#include <QPoint>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"

class QMenu;
class QWidget;

namespace vantrel {

struct AppFacades;

// The actions of a conversation message. Each reports through `anchor` (the conversation's message
// list: notices and dialogs open over its window) and shows nothing once the anchor is gone; the
// application is re-checked after every wait as well.

// Which messages the open flow tries in the player: the desktop goes by the message's kind; the phone
// by its effective kind, so a plain file named like audio or video plays there too.
enum class PlayableMessageRule { messageKind, effectiveKind };

// Opens the file: audio and video (by `playable`) in the player first; otherwise (or when that did not
// play) in the system's application, where anything but success gives the notice cannotOpenFile.
QCoro::Task<> openMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message,
                              PlayableMessageRule playable);
// The desktop's open: by the message's kind.
QCoro::Task<> desktopOpenMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message);
// Shows the file (or folder) in the file manager; anything but success gives cannotOpenFile.
QCoro::Task<> desktopRevealMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message);
// Makes the message a library record, then offers the playlist picker for it.
QCoro::Task<> desktopAddMessageToPlaylist(const AppFacades& facades, QWidget* anchor,
                                          TransferMessage message);
// Makes the message a library record, then shows its file action menu (the conversation's).
QCoro::Task<> desktopShowMessageFileMenu(const AppFacades& facades, QWidget* anchor, TransferMessage message);
// The heart: a message that was a favourite when drawn stops being one (removedFromFavorites);
// otherwise it becomes one (addedToFavorites, which stays with an undo until acted on).
QCoro::Task<> desktopToggleMessageFavorite(const AppFacades& facades, QWidget* anchor,
                                           TransferMessage message, bool wasFavorite);
// The trimmed text to the clipboard, then the notice messageCopied.
void desktopCopyMessageText(const AppFacades& facades, QWidget* anchor, const TransferMessage& message);
// Asks, then recalls; the recall window is checked again when the choice is made.
QCoro::Task<> desktopRecallMessage(const AppFacades& facades, QWidget* anchor, TransferMessage message);
// Asks (wording for an active transfer), deletes on this device, then confirms with a dialog.
QCoro::Task<> desktopDeleteMessage(const AppFacades& facades, QWidget* anchor, TransferMessage message);

// The message action menu ("copy", "recall", "delete" as offered) with its top-left corner at
// `globalPosition`; it deletes itself when closed. Named "messageActionMenu", a child of `anchor`.
QMenu* showDesktopMessageActions(const AppFacades& facades, QWidget* anchor, QPoint globalPosition,
                                 const TransferMessage& message);

} // namespace vantrel
