#pragma once

#include "screens/presentation/card.h"

namespace vantrel {

class AppLocalizations;
class DesktopProfileCardTitle;
class DesktopProfileField;
struct UserProfile;

// The read-only profile card: the name and the link id side by side, the signature below.
class DesktopProfileFormCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileFormCard)

public:
    explicit DesktopProfileFormCard(QWidget* parent = nullptr);

    void present(const UserProfile& profile, const AppLocalizations& texts);

protected:
    void applyBrightness() override;

private:
    DesktopProfileCardTitle* m_title;
    DesktopProfileField* m_name;
    DesktopProfileField* m_linkId;
    DesktopProfileField* m_signature;
};

} // namespace vantrel
