#pragma once

#include <vector>

#include <QPointer>

#include "branding/community_links.h"
#include "localization/text_key.h"
#include "screens/phone/phone_page.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class SettingsFacade;

class PhoneGroupedSection;
class PhoneListTile;
class PhonePageHeader;

// The community page of the phone layout, pushed from the profile tab: the Telegram and WhatsApp
// groups (each joined after its confirmation), the Reddit community and the Discord channel (opened at
// once). A row whose address this build leaves empty is not shown.
class PhoneCommunityScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneCommunityScreen)

public:
    explicit PhoneCommunityScreen(CommunityLinks links, QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

    // Whether `links` has an address for any row of this page.
    static bool hasAnyLink(const CommunityLinks& links);
    const std::vector<PhoneListTile*>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SettingsFacade> m_settings;
    PhonePageHeader* m_header;
    PhoneGroupedSection* m_section;
    std::vector<PhoneListTile*> m_rows;
    std::vector<TextKey> m_titles;
    TaskLifetime m_tasks;
};

} // namespace vantrel
