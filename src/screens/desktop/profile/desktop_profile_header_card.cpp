/*
 * Builds the avatar, two elided texts and two buttons once, in the constructor, and leaves their
 * content empty until `present` fills it from the facades. `present` also keeps the facades and
 * the profile, because a click on the avatar button needs both later to open the upload dialog.
 * Colours take a separate path: `applyBrightness` reads the card's brightness, so new content
 * leaves them alone. Repeated calls of `present` simply replace what is shown.
 */
#include "screens/desktop/profile/desktop_profile_header_card.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/profile/desktop_avatar_upload_dialog.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_avatar.h"
#include "screens/desktop/profile/desktop_profile_edit_button.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"

namespace vantrel {
namespace {

constexpr QMargins kInset{28, 28, 28, 28};
constexpr int kChangeAvatarWidth = 160;

} // namespace

DesktopProfileHeaderCard::DesktopProfileHeaderCard(AvatarImageCache& avatars, QWidget* parent)
    : Card(kInset, parent), m_avatars(avatars),
      m_avatar(new DesktopProfileAvatar(avatars, kAvatarSize, true, this)), m_name(new ElidedText(1, this)),
      m_signature(new ElidedText(2, this)), m_changeAvatar(new QPushButton(this)),
      m_editProfile(new DesktopEditProfileButton(this)) {
    m_name->setObjectName("profileName");
    m_name->setTextStyle(20, QFont::ExtraBold);
    m_name->setAlignment(Qt::AlignHCenter);
    m_signature->setObjectName("profileSignature");
    m_signature->setTextStyle(14, QFont::Normal);
    m_signature->setAlignment(Qt::AlignHCenter);
    m_changeAvatar->setObjectName("changeAvatarButton");
    m_changeAvatar->setCursor(Qt::PointingHandCursor);
    // Inside a dialog a push button is an auto-default one unless told otherwise, and the Enter
    // key could then press it.
    m_changeAvatar->setAutoDefault(false);
    m_changeAvatar->setFixedWidth(kChangeAvatarWidth);
    const QString accent = cssColor(QColor::fromRgba(AppColors::kAccent));
    // %1 serves as both the text and the border colour, and %2 is the background while pressed.
    m_changeAvatar->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                                 " border-radius: 8px; padding: 9px 12px; min-height: 0px;"
                                                 " font-size: 15px; font-weight: 600; }"
                                                 "QPushButton:pressed { background: %2; }")
                                      .arg(accent, cssColor(accentTint(Brightness::light))));
    connect(m_changeAvatar, &QPushButton::clicked, this, [this] {
        // Before the first `present` there are no facades to hand on, so a click does nothing. The
        // dialog gets the profile as it was last presented.
        if (m_facades) {
            m_tasks.start(showDesktopAvatarUploadDialog(this, *m_facades, m_avatars, m_profile));
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    // Equal stretches on both sides keep the two buttons together in the middle at whatever width
    // the card has.
    buttons->addStretch();
    buttons->addWidget(m_changeAvatar);
    buttons->addWidget(m_editProfile);
    buttons->addStretch();
    body().addWidget(m_avatar, 0, Qt::AlignHCenter);
    body().addSpacing(14);
    body().addWidget(m_name);
    body().addSpacing(6);
    body().addWidget(m_signature);
    body().addSpacing(18);
    body().addLayout(buttons);
    // Named with its class because a virtual call in a constructor goes no further down than this
    // class. It has to follow the creation of the texts it colours.
    DesktopProfileHeaderCard::applyBrightness();
}

void DesktopProfileHeaderCard::present(const AppFacades& facades) {
    m_facades.reset(facades);
    m_profile = facades.conversations.profile();
    m_avatar->setProfile(m_profile);
    m_name->setText(QString::fromStdString(m_profile.name));
    m_signature->setText(QString::fromStdString(m_profile.signature));
    m_changeAvatar->setText(QString::fromStdString(
        facades.settings.texts().text(TextKey::changeAvatar)));
    m_editProfile->present(facades);
}

void DesktopProfileHeaderCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    m_name->setColor(QColor::fromRgba(colors.text));
    m_signature->setColor(QColor::fromRgba(colors.secondaryText));
}

} // namespace vantrel
