#pragma once

#include <string_view>

namespace vantrel {

// Linux's virtual interfaces, by case-sensitive name prefix: container and virtual-machine bridges and
// their cable ends, tunnels and overlay networks ("docker0", "virbr0", "br-1a2b", "veth9", "tun0", "tap0",
// "wg0", "lxcbr0", "vmnet8", "ztabcdef"). Their addresses reach no other device of the user's network,
// so neither discovery nor the browser-transfer address uses them.
bool isLinuxVirtualInterface(std::string_view name);

} // namespace vantrel
