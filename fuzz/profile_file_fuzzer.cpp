// Feeds arbitrary bytes to the reader of the profile's file as the start-up load reads it: JSON, an
// object, each of the nine keys over a fallback profile. Oracles besides the sanitizers: a profile
// read writes back to JSON that reads as the same profile whatever the fallback, and a file that is
// refused is refused for a key of the nine.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/peer_records.h"
#include "utils/json_read.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr std::array<std::string_view, 9> kKeys{"name",       "signature",
                                                "avatarInitials", "avatarAsset",
                                                "avatarImageBase64", "linkId",
                                                "requireReceiveConfirmation", "autoImportImages",
                                                "autoImportVideos"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vantrel::Json> document =
        vantrel::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document || !document->is_object()) {
        return 0;
    }
    vantrel::UserProfile fallback;
    fallback.name = "Windows-12345678";
    fallback.avatarInitials = "W";
    fallback.linkId = "fallback";
    fallback.requireReceiveConfirmation = true;
    vantrel::UserProfile profile;
    try {
        profile = vantrel::UserProfile::fromJson(*document, fallback);
    } catch (const vantrel::JsonTypeError& error) {
        check(std::find(kKeys.begin(), kKeys.end(), error.key()) != kKeys.end());
        return 0;
    }
    const vantrel::Json stored = profile.toJson();
    check(stored.size() == kKeys.size());
    check(vantrel::UserProfile::fromJson(stored, vantrel::UserProfile{}).toJson() == stored);
    return 0;
}
