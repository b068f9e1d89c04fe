#pragma once

#include <string_view>

namespace vantrel {

// Whether an error reads like an ordinary network failure: "<type name> <text>", lower-cased, names a
// socket, handshake, TLS, HTTP or client exception type, or contains one of the known network
// phrases and errno values (plain containment, so "errno = 9" also matches "errno = 90"). Crash
// reporting and the guarded steps drop such errors without a trace.
bool isIgnorableNetworkError(std::string_view typeName, std::string_view text);

} // namespace vantrel
