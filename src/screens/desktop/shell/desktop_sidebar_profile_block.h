#pragma once

#include <QWidget>

#include "widgets/avatar_image_cache.h"

class QLabel;

namespace vantrel {

struct AppFacades;
class DesktopProfileAvatar;
class DesktopShellElidedLabel;

// The top of the sidebar: the profile avatar (48 px, rounded square) beside the profile name over a
// green dot and "connected" (always shown, whatever the links do); compact: the avatar alone, 40 px,
// centred. It does not react to taps.
class DesktopSidebarProfileBlock final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSidebarProfileBlock)

public:
    static constexpr int kAvatarSize = 48;
    static constexpr int kCompactAvatarSize = 40;

    explicit DesktopSidebarProfileBlock(QWidget* parent = nullptr);

    void setCompact(bool compact);
    void present(const AppFacades& facades);

private:
    // Only the few pictures of the own profile pass through here.
    static constexpr std::size_t kAvatarCacheCapacity = 4;

    AvatarImageCache m_avatars{kAvatarCacheCapacity};
    DesktopProfileAvatar* m_avatar;
    DesktopProfileAvatar* m_compactAvatar;
    QWidget* m_details;
    DesktopShellElidedLabel* m_name;
    QLabel* m_connected;
    bool m_compact = false;
};

} // namespace vantrel
