#pragma once

#include <vector>

#include "models/transfer_records.h"

class QWidget;

namespace vantrel {

class AppDialog;
struct AppFacades;
class ConversationsFacade;

// The messages the notifications bell counts and its dialog lists: every message of every conversation
// whose status is pending or failed, in either direction, newest first.
std::vector<TransferMessage> desktopNotificationMessages(const ConversationsFacade& conversations);
// How many there are, without copying any: the bell asks on every rebuild.
int desktopNotificationCount(const ConversationsFacade& conversations);

// Opens the help dialog (product name and help, what discovery does, the receive confirmation) over
// `parent`'s window. The dialog deletes itself when it closes.
AppDialog* showDesktopHelp(QWidget* parent, const AppFacades& facades);

// Opens the notifications dialog: the six newest pending or failed messages as they are now (the list
// does not follow later changes); a pending incoming row has "receive", which accepts the item and
// then closes the dialog. The dialog deletes itself when it closes.
AppDialog* showDesktopNotifications(QWidget* parent, const AppFacades& facades);

} // namespace vantrel
