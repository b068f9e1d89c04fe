#pragma once

#include <string>

#include <QWidget>

#include "models/peer_records.h"

namespace vantrel {

class AvatarImage;
class AvatarImageCache;

// The local profile's avatar: its own picture, else the tile of its preset, `size` pixels square,
// round when `circle` is set, else with corners of 12 pixels. No platform fallback.
class DesktopProfileAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileAvatar)

public:
    static constexpr qreal kSquareRadius = 12;

    DesktopProfileAvatar(AvatarImageCache& cache, qreal size, bool circle, QWidget* parent = nullptr);

    // Shows the profile's preset and picture; cheap when they did not change.
    void setProfile(const UserProfile& profile);
    // Shows `avatarAsset` with `imageBase64` as the picture (empty: the preset).
    void setAvatar(const std::string& avatarAsset, const std::string& imageBase64);

    const AvatarImage& image() const { return *m_image; }

private:
    AvatarImage* m_image;
    std::string m_asset;
    std::string m_imageBase64;
    bool m_shown = false;
};

} // namespace vantrel
