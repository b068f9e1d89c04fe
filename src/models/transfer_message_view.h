#pragma once

#include <optional>

#include "models/transfer_records.h"
#include "utils/json_view.h"

namespace vantrel {

// A stored message read where it lies in a parsed document (JsonDocumentParts::
// forEachListElementInPlace), with the same result as TransferMessage::fromJson of the same text
// (and the same JsonTypeError), but without first converting the message into a JSON value. Kept
// apart from the records' header, which nearly every source includes, as only loaders need it.
std::optional<TransferMessage> transferMessageFromView(const JsonView& object, const DateTime& now);

} // namespace vantrel
