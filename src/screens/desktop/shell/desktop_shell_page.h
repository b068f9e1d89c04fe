#pragma once

#include <array>

#include "localization/text_key.h"

namespace vantrel {

// The pages of the desktop shell, in sidebar order; the order is also each page's position in the
// shell's page stack.
enum class DesktopPage { discovery, chats, media, cloud, me, settings };

inline constexpr int kDesktopPageCount = 6;

// What the sidebar shows for a page: its label, its icon (a glyph of the icon font) and the name of
// its sidebar item.
struct DesktopPageItem {
    DesktopPage page;
    TextKey label;
    const char* glyph;
    const char* objectName;
};

// The items above the scan button, in order (settings sits below it, with help).
inline constexpr std::array kDesktopSidebarPages{
    DesktopPageItem{DesktopPage::discovery, TextKey::discover, "radar", "discoverItem"},
    DesktopPageItem{DesktopPage::chats, TextKey::chats, "chat_bubble_outline", "chatsItem"},
    DesktopPageItem{DesktopPage::media, TextKey::media, "video_library", "mediaItem"},
    DesktopPageItem{DesktopPage::cloud, TextKey::cloudTab, "cloud_queue", "cloudItem"},
    DesktopPageItem{DesktopPage::me, TextKey::me, "person_outline", "meItem"},
};
inline constexpr DesktopPageItem kDesktopSettingsItem{DesktopPage::settings, TextKey::settings, "settings",
                                                      "settingsItem"};

} // namespace vantrel
