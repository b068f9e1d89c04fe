/*
 * Shows the user's avatar, name, signature and link id with an edit button, filled from the
 * profile in the conversations facade. The constructor builds the widgets in the wide form,
 * present supplies the data, and applyBrightness colours the three texts. A resize goes through
 * arrange, which turns one box layout between a row and a column instead of rebuilding it.
 */
#include "screens/desktop/settings/desktop_settings_profile_card.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_avatar.h"
#include "screens/desktop/profile/desktop_profile_edit_button.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr QMargins kInset{28, 28, 28, 28};
constexpr int kWideGap = 28;
constexpr int kNarrowGap = 18;

} // namespace

DesktopSettingsProfileCard::DesktopSettingsProfileCard(AvatarImageCache& avatars, QWidget* parent)
    : Card(kInset, parent), m_avatar(new DesktopProfileAvatar(avatars, kAvatarSize, false, this)),
      m_name(new ElidedText(2, this)), m_signature(new ElidedText(2, this)),
      m_linkId(new ElidedText(1, this)), m_edit(new DesktopEditProfileButton(this)),
      m_arrangement(new QBoxLayout(QBoxLayout::LeftToRight)) {
    setObjectName("settingsProfileCard");
    m_name->setObjectName("profileName");
    m_name->setTextStyle(22, QFont::Bold);
    m_signature->setObjectName("profileSignature");
    m_signature->setTextStyle(15, QFont::Normal);
    m_linkId->setObjectName("profileLinkId");
    m_linkId->setTextStyle(12, QFont::Normal);

    // The stretches above and below share the spare height, which keeps the lines centred beside
    // the avatar.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    texts->addWidget(m_name);
    texts->addSpacing(12);
    texts->addWidget(m_signature);
    texts->addSpacing(10);
    texts->addWidget(m_linkId);
    texts->addStretch();
    auto* summary = new QHBoxLayout;
    summary->setSpacing(28);
    summary->addWidget(m_avatar, 0, Qt::AlignVCenter);
    summary->addLayout(texts, 1);
    m_arrangement->setSpacing(kWideGap);
    m_arrangement->addLayout(summary, 1);
    m_arrangement->addWidget(m_edit, 0, Qt::AlignVCenter);
    body().addLayout(m_arrangement);
    // Runs last because it needs the three text widgets; the qualified name makes plain that this
    // class's own version runs during construction.
    DesktopSettingsProfileCard::applyBrightness();
}

void DesktopSettingsProfileCard::present(const AppFacades& facades) {
    const UserProfile& profile = facades.conversations.profile();
    m_avatar->setProfile(profile);
    m_name->setText(QString::fromStdString(profile.name));
    m_signature->setText(QString::fromStdString(profile.signature));
    m_linkId->setText(QStringLiteral("Link ID: ") + QString::fromStdString(profile.linkId));
    m_edit->present(facades);
}

void DesktopSettingsProfileCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    m_name->setColor(QColor::fromRgba(colors.text));
    m_signature->setColor(QColor::fromRgba(colors.text));
    m_linkId->setColor(QColor::fromRgba(colors.secondaryText));
}

void DesktopSettingsProfileCard::resizeEvent(QResizeEvent* event) {
    Card::resizeEvent(event);
    // The limit applies inside the margins: a card 776 wide leaves 776 - 28 - 28 = 720 and is
    // wide, one of 775 leaves 719 and is narrow.
    arrange(event->size().width() - kInset.left() - kInset.right() >= kWideMinWidth);
}

void DesktopSettingsProfileCard::arrange(bool wide) {
    // m_wide starts true to match the constructor's left-to-right layout, so the layout is touched
    // only when a resize crosses the limit.
    if (wide == m_wide) {
        return;
    }
    m_wide = wide;
    m_arrangement->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_arrangement->setSpacing(wide ? kWideGap : kNarrowGap);
    // In a column the cross axis is horizontal, so the button needs a horizontal alignment there
    // to sit at the right.
    m_arrangement->setAlignment(m_edit, wide ? Qt::AlignVCenter : Qt::AlignRight);
}

} // namespace vantrel
