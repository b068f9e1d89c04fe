/*
 * Shows the profile in three read-only fields under a card title. The constructor fixes the
 * layout; present fills in the translated labels and the values and can be called again whenever
 * language or profile changes. Nothing is written back from here.
 */
#include "screens/desktop/profile/desktop_profile_form_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "models/peer_records.h"
#include "screens/desktop/profile/desktop_profile_form_parts.h"

namespace vantrel {
namespace {

constexpr QMargins kInset{28, 28, 28, 28};

} // namespace

DesktopProfileFormCard::DesktopProfileFormCard(QWidget* parent)
    : Card(kInset, parent), m_title(new DesktopProfileCardTitle(QStringLiteral("badge"), this)),
      m_name(new DesktopProfileField(false, this)), m_linkId(new DesktopProfileField(false, this)),
      m_signature(new DesktopProfileField(true, this)) {
    setObjectName("profileFormCard");
    m_name->setObjectName("nicknameField");
    m_linkId->setObjectName("linkIdField");
    m_signature->setObjectName("signatureField");
    // Set once, since this label is the same in every language; present sets the other two.
    m_linkId->setLabel(QStringLiteral("ID"));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(22);
    // Equal stretch shares the width evenly: a row 422 px wide, less the 22 px gap, gives each
    // field 200 px.
    pair->addWidget(m_name, 1);
    pair->addWidget(m_linkId, 1);
    body().addWidget(m_title);
    body().addSpacing(18);
    body().addLayout(pair);
    body().addSpacing(16);
    body().addWidget(m_signature);
}

void DesktopProfileFormCard::present(const UserProfile& profile, const AppLocalizations& texts) {
    m_title->setTitle(QString::fromStdString(texts.text(TextKey::profileInfo)));
    m_name->setLabel(QString::fromStdString(texts.text(TextKey::nickname)));
    m_signature->setLabel(QString::fromStdString(texts.text(TextKey::signature)));
    m_name->setValue(QString::fromStdString(profile.name));
    m_linkId->setValue(QString::fromStdString(profile.linkId));
    m_signature->setValue(QString::fromStdString(profile.signature));
}

// Passes the card's brightness on to each part by hand, so a new field has to be added here as
// well.
void DesktopProfileFormCard::applyBrightness() {
    m_title->setBrightness(brightness());
    m_name->setBrightness(brightness());
    m_linkId->setBrightness(brightness());
    m_signature->setBrightness(brightness());
}

} // namespace vantrel
