#include "branding/avatar_assets.h"

#include <gtest/gtest.h>

#include "branding/app_assets.h"

namespace vantrel {
namespace {

TEST(AppAssetsTest, LegacyPathsBecomeLogicalNamesAndOtherTextsStay) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"assets/images/icons/wifi-1@3x.png", "avatar.lightning"},
        {"assets/images/icons/wifi-6@3x.png", "avatar.server"},
        {"assets/images/icons/icon_mine@3x.png", "symbol.centerUser"},
        {"assets/images/icons/icon_erweima@3x.png", "symbol.qr"},
        {"assets/images/icons/icon_wifi@3x.png", "symbol.wifi"},
        {"assets/images/icons/WIFI-1@3x.png", "assets/images/icons/WIFI-1@3x.png"},
        {"avatar.cloud", "avatar.cloud"},
        {"", ""},
    };
    for (const auto& [stored, logical] : cases) {
        EXPECT_EQ(AppAssets::normalize(stored), logical) << stored;
    }
}

TEST(AvatarAssetsTest, FallbackByPlatform) {
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(DevicePlatform::macos), "avatar.desktop");
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(DevicePlatform::windows), "avatar.desktop");
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(DevicePlatform::web), "avatar.desktop");
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(DevicePlatform::ios), "symbol.phoneDevice");
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(DevicePlatform::android), "symbol.phoneDevice");
    EXPECT_EQ(AvatarAssets::fallbackForPlatform(std::nullopt), "avatar.server");
}

TEST(AvatarAssetsTest, NormalizeKeepsPresetsAndDeviceSymbolsElseFallsBack) {
    struct Case {
        std::optional<std::string_view> name;
        std::optional<DevicePlatform> platform;
        std::string_view shown;
    };
    const Case cases[] = {
        {"assets/images/icons/wifi-4@3x.png", DevicePlatform::windows, "avatar.router"},
        {"avatar.camera", DevicePlatform::android, "avatar.camera"},
        {"symbol.phoneDevice", DevicePlatform::windows, "symbol.phoneDevice"},
        {"assets/images/icons/icon_computer@3x.png", DevicePlatform::ios, "symbol.computerDevice"},
        // A known icon that is no avatar falls back like any other text.
        {"symbol.centerUser", DevicePlatform::windows, "avatar.desktop"},
        {"symbol.centerUser", DevicePlatform::android, "symbol.phoneDevice"},
        {"symbol.centerUser", std::nullopt, "avatar.server"},
        {"assets/images/icons/icon_mine@3x.png", DevicePlatform::macos, "avatar.desktop"},
        {"Avatar.Cloud", DevicePlatform::web, "avatar.desktop"},
        {"", DevicePlatform::ios, "symbol.phoneDevice"},
        {std::nullopt, DevicePlatform::windows, "avatar.desktop"},
        {std::nullopt, std::nullopt, "avatar.server"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AvatarAssets::normalize(c.name, c.platform), c.shown) << c.name.value_or("<absent>");
    }
}

TEST(AvatarAssetsTest, EveryOfferedPresetIsShownAsItself) {
    for (const auto& option : AvatarAssets::kOptions) {
        EXPECT_EQ(AvatarAssets::normalize(option.logicalName, DevicePlatform::ios), option.logicalName);
    }
}

} // namespace
} // namespace vantrel
