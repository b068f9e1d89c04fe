#pragma once

#include "models/peer_records.h"
#include "screens/presentation/card.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QLabel;
class QPushButton;

namespace vantrel {

class AvatarImageCache;
class DesktopEditProfileButton;
class ElidedText;
class DesktopProfileAvatar;

// The centred head of the "me" page: the round avatar, the name, the signature (two lines at most),
// and the buttons that open the avatar dialog and the profile dialog.
class DesktopProfileHeaderCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileHeaderCard)

public:
    static constexpr qreal kAvatarSize = 118;

    DesktopProfileHeaderCard(AvatarImageCache& avatars, QWidget* parent = nullptr);

    void present(const AppFacades& facades);

protected:
    void applyBrightness() override;

private:
    AvatarImageCache& m_avatars;
    DesktopFacades m_facades;
    UserProfile m_profile;
    DesktopProfileAvatar* m_avatar;
    ElidedText* m_name;
    ElidedText* m_signature;
    QPushButton* m_changeAvatar;
    DesktopEditProfileButton* m_editProfile;
    TaskLifetime m_tasks;
};

} // namespace vantrel
