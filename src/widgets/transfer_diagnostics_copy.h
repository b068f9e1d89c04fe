#pragma once

#include "models/transfer_records.h"

class QWidget;

namespace vantrel {

class AppState;

// Puts the transfer log's export text of `message` (its file name, this device's peer id, the message's
// conversation as the peer and its id as the transfer) on the clipboard as plain text, then, while
// `context` is shown, replaces the current notice with `transferDiagnosticsCopied`, which stays until
// the user presses its "OK". The clipboard takes the text at once, so there is nothing to wait for.
// `context` needs an AppScope above it; without one nothing happens.
void copyTransferDiagnostics(QWidget* context, const TransferMessage& message);
// The same for a view that holds the state itself.
void copyTransferDiagnostics(QWidget* context, AppState& state, const TransferMessage& message);

} // namespace vantrel
