/*
 * Shows a profile's picture in a fixed square widget, cut to a circle or to rounded corners. Both
 * setters end in setAvatar, which skips a picture already shown.
 */
#include "screens/desktop/profile/desktop_profile_avatar.h"

#include <QVBoxLayout>

#include "widgets/avatar_image.h"

namespace vantrel {

DesktopProfileAvatar::DesktopProfileAvatar(AvatarImageCache& cache, qreal size, bool circle, QWidget* parent)
    : QWidget(parent), m_image(new AvatarImage(cache, size, this)) {
    setObjectName("profileAvatar");
    // Half the side makes a full circle: 86 px gives a radius of 43.
    m_image->setCornerRadius(circle ? size / 2 : kSquareRadius);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_image);
    setFixedSize(qRound(size), qRound(size));
}

void DesktopProfileAvatar::setProfile(const UserProfile& profile) {
    setAvatar(profile.avatarAsset, profile.avatarImageBase64);
}

void DesktopProfileAvatar::setAvatar(const std::string& avatarAsset, const std::string& imageBase64) {
    // m_shown lets the first call through even if both strings are empty and so equal the initial
    // members.
    if (m_shown && avatarAsset == m_asset && imageBase64 == m_imageBase64) {
        return;
    }
    m_shown = true;
    m_asset = avatarAsset;
    m_imageBase64 = imageBase64;
    // An empty asset name is passed on as no asset at all.
    m_image->setSource(AvatarSource{avatarAsset.empty() ? std::nullopt : std::optional<std::string>(avatarAsset),
                                    QString::fromStdString(imageBase64), std::nullopt});
}

} // namespace vantrel
