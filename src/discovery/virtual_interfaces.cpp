/*
 * Matches an interface name against a fixed table of prefixes, without asking the system about the
 * interface.
 */
#include "discovery/virtual_interfaces.h"

#include <algorithm>
#include <array>

namespace vantrel {

bool isLinuxVirtualInterface(std::string_view name) {
    // The hyphen in "br-" counts: "br-1a2b" matches, "br0" does not.
    static constexpr std::array<std::string_view, 10> kPrefixes{"docker", "virbr", "br-", "veth",  "tun",
                                                                "tap",    "wg",    "lxcbr", "vmnet", "zt"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [name](std::string_view prefix) { return name.starts_with(prefix); });
}

} // namespace vantrel
