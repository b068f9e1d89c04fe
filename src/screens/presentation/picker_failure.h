#pragma once

#include "localization/text_key.h"

namespace vantrel {

class HostCallError;

// The catalogue text of an error the host's picker answered: a picker that could not open has its own
// text, any other error the general "failed". The host's own message (English) is never shown.
TextKey pickerFailureKey(const HostCallError& error);

} // namespace vantrel
