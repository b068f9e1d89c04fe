#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "models/peer_records.h"

namespace vantrel {

// One avatar preset offered to the user: the label shown and the logical name stored.
struct AvatarOption {
    std::string_view label;
    std::string_view logicalName;
};

// Which preset avatar a profile or a peer shows. Pure, so the state hub can use it without views.
struct AvatarAssets {
    static constexpr std::array<AvatarOption, 6> kOptions{{
        {"Lightning", "avatar.lightning"},
        {"Cloud", "avatar.cloud"},
        {"Computer", "avatar.desktop"},
        {"Router", "avatar.router"},
        {"Camera", "avatar.camera"},
        {"Server", "avatar.server"},
    }};

    // The default avatar of a platform: desktops and the web show a computer, phones a phone, and a
    // peer whose platform is unknown a server.
    static std::string fallbackForPlatform(std::optional<DevicePlatform> platform);

    // The avatar name shown for a stored name (legacy image paths are mapped first): a preset, or one
    // of the two device symbols, else the platform's default. An absent name gives the default.
    static std::string normalize(std::optional<std::string_view> name,
                                 std::optional<DevicePlatform> platform);
};

} // namespace vantrel
