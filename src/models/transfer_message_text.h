#pragma once

#include <string>

namespace vantrel {

struct TransferMessage;

// Appends what compactJsonText(message.toJson()) gives, byte for byte, without building the JSON value:
// a save of a large message store writes every message, and building each one as a JSON value first
// cost most of the save.
void appendTransferMessageJson(std::string& out, const TransferMessage& message);

} // namespace vantrel
