#pragma once

#include <stdexcept>
#include <string_view>

#include "engine/method_result.h"

namespace vantrel {

// The code the host's file and folder pickers answer when their dialog cannot open.
inline constexpr std::string_view kFileSelectionFailedCode = "file_selection_failed";

// An error the host answered a call with (such as "file_selection_failed"). A host that does not serve
// a call is no error: each client turns that into its own fallback.
class HostCallError : public std::runtime_error {
public:
    explicit HostCallError(engine::MethodError error);
    const engine::MethodError& error() const { return m_error; }

private:
    engine::MethodError m_error;
};

} // namespace vantrel
