#include "screens/presentation/picker_failure.h"

#include "platform/host_call_error.h"

namespace vantrel {

TextKey pickerFailureKey(const HostCallError& error) {
    return error.error().code == kFileSelectionFailedCode ? TextKey::filePickerUnavailable : TextKey::failed;
}

} // namespace vantrel
