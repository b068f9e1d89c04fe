#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The source a bound charges an address to: what one host holds, whichever of its addresses it used.
// An IPv4 address is its own source, and so is the same address in its IPv4-mapped IPv6 form; an IPv6
// address stands for its /64, which one host can fill with addresses of its own ("2001:db8::/64").
// A scope ("%eth0") is dropped; text that is no address (a test's name, "browser") is its own source.
std::string sourceOfAddress(std::string_view address);

} // namespace vantrel
