#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The fingerprint of a custom avatar picture text: 8 lower-case hexadecimal digits of the FNV-1a
// hash of the trimmed text, or "" when nothing is left after trimming. Beacons, probe answers and the
// profile sync compare it, so a peer fetches a picture only when it changed.
std::string avatarImageHash(std::string_view text);

} // namespace vantrel
