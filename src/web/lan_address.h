#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/network_interface_lister.h"

namespace vantrel::lan {

// How the browser-transfer session picks the address it shows in its link: the best private IPv4
// address of an interface that is not a tunnel, bridge, virtual or cellular one.

// True for names that start (lower-cased) with a tunnel, bridge, virtual or cellular prefix, Linux's
// virtual interfaces included (docker0, virbr0, br-*, veth*, tun*, tap*, wg*, ...).
bool isSkippedInterface(std::string_view interfaceName);
// 10/8, 172.16/12 and 192.168/16; never 127.x or 169.254.x.
bool isPrivateIPv4(std::string_view address);
// Lower is better: wireless names (Linux's wl* among them) first, then wired, then access points; 192.168 before 172.16
// before 10.
int addressScore(std::string_view interfaceName, std::string_view address);
// The best candidate; among equal scores the first listed. Nothing without a candidate.
std::optional<std::string> resolveIPv4(const std::vector<InterfaceAddress>& addresses);

} // namespace vantrel::lan
