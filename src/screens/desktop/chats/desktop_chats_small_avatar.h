#pragma once

#include <string>

#include <QWidget>

#include "models/peer_records.h"

namespace vantrel {

class AvatarImage;
class AvatarImageCache;
class DesktopChatsStatusDot;

// A contact's round avatar with its status dot (13 px, white ring) at the lower right corner: green
// while the contact is online, grey otherwise. 48 px in the conversation rows, 42 px in a
// conversation's header.
class DesktopSmallAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSmallAvatar)

public:
    static constexpr int kStatusDotSize = 13;

    DesktopSmallAvatar(AvatarImageCache& cache, int size, QWidget* parent = nullptr);

    // Cheap when nothing the avatar shows changed.
    void setContact(const Contact& contact);

    bool showsOnline() const { return m_online; }
    const AvatarImage& image() const { return *m_image; }

private:
    AvatarImage* m_image;
    DesktopChatsStatusDot* m_dot;
    bool m_online = false;
    bool m_hasContact = false;
    std::string m_avatarAsset;
    std::string m_avatarImageBase64;
    DevicePlatform m_platform = DevicePlatform::windows;
};

} // namespace vantrel
