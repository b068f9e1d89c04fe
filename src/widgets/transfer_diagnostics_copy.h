#pragma once

#include "models/transfer_records.h"

class QWidget;

namespace vantrel {

struct AppFacades;

// Puts the transfer log's export text of `message` (its file name, this device's peer id, the message's
// conversation as the peer and its id as the transfer) on the clipboard as plain text, then, while
// `context` is shown, replaces the current notice with `transferDiagnosticsCopied`, which stays until
// the user presses its "OK". The clipboard takes the text at once, so there is nothing to wait for.
void copyTransferDiagnostics(QWidget* context, const AppFacades& facades, const TransferMessage& message);
// The same for a view that finds the application above it; without an AppScope above `context` nothing
// happens.
void copyTransferDiagnostics(QWidget* context, const TransferMessage& message);

} // namespace vantrel
