#pragma once

#include "screens/presentation/card.h"

class QBoxLayout;

namespace vantrel {

struct AppFacades;
class AvatarImageCache;
class DesktopEditProfileButton;
class ElidedText;
class DesktopProfileAvatar;

// The profile card at the top of the settings page: the avatar as a rounded square, the name, the
// signature and the link id, and the button that edits the profile: beside the summary when the card
// has at least 720 pixels inside its margins, else under it at the right.
class DesktopSettingsProfileCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsProfileCard)

public:
    static constexpr int kWideMinWidth = 720;
    static constexpr qreal kAvatarSize = 92;

    DesktopSettingsProfileCard(AvatarImageCache& avatars, QWidget* parent = nullptr);

    void present(const AppFacades& facades);
    // True while the edit button stands beside the summary.
    bool isWide() const { return m_wide; }

protected:
    void applyBrightness() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool wide);

    DesktopProfileAvatar* m_avatar;
    ElidedText* m_name;
    ElidedText* m_signature;
    ElidedText* m_linkId;
    DesktopEditProfileButton* m_edit;
    QBoxLayout* m_arrangement;
    bool m_wide = true;
};

} // namespace vantrel
