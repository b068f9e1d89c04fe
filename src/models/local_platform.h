#pragma once

#include <string_view>

namespace vantrel::local_platform {

// What this device says of its platform on the wire and in its default names. It keeps the values of
// the platform the protocol was first written for: peers know only their five platform names.
inline constexpr std::string_view kPlatformType = "Windows";
inline constexpr std::string_view kOperatingSystemKey = "windows";

} // namespace vantrel::local_platform
