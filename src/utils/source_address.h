#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The source a bound charges an address to: one address in its canonical text, whichever form it came
// in. An IPv4 address is its own source, and so is the same address in its IPv4-mapped IPv6 form; an
// IPv6 address is its own source too (hosts of one LAN share their /64, so a /64 would let one host
// lock out every other). Brackets and a scope ("[fe80::1%eth0]") are dropped; text that is no address
// (a test's name, "browser") is its own source.
std::string sourceOfAddress(std::string_view address);

} // namespace vantrel
