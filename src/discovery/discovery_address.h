#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// How discovery judges the address texts that beacons, probes and multicast DNS report. Pure functions.

// Strict dotted-quad IPv4: four decimal parts 0..255 without signs, spaces or leading zeros.
std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view text);

// The text split on "." has exactly four parts, each an integer; private when the first is 10, or
// 172 with the second in 16..31, or 192 with 168. The other parts are not checked.
bool isPrivateLanIPv4(std::string_view text);

// Lower is better: 1000 for "no address" texts (empty, localhost, any-address, ::1), 900 for loopback,
// multicast and link-local addresses, 120 for text that is no IP address, 80 for other IPv6, 50 for
// public IPv4, 0 for private IPv4. Of two sightings of a peer the table keeps the better address.
int addressScore(std::string_view address);

// Addresses at which no peer link can be reached: "no address" texts, loopback, link-local,
// multicast and any-addresses. Text that is no IP address counts as usable.
bool isUnusablePeerAddress(std::string_view address);

} // namespace vantrel
