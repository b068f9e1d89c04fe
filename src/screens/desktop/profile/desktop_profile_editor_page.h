#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "branding/community_links.h"
#include "models/appearance.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AvatarImageCache;
class DesktopProfileFormCard;
class DesktopProfileHeaderCard;
class DesktopProfileLinksCard;
class DesktopTopBar;
struct DesktopLinkItem;

// The "me" page of the desktop shell: the local profile as peers see it, the ways to change the avatar
// and to edit the name and signature, and the community and information links.
class DesktopProfileEditorPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileEditorPage)

public:
    // Only the links with an address in `links` get a row (none: the card is not shown).
    explicit DesktopProfileEditorPage(QWidget* parent = nullptr, CommunityLinks links = {});
    ~DesktopProfileEditorPage() override;

    void present(const AppFacades& facades);

private:
    // The group rows ask before they open; every other row opens its address.
    void activateLink(const DesktopLinkItem& item);

    // The avatars of this page and its dialogs, decoded once.
    std::unique_ptr<AvatarImageCache> m_avatars;
    CommunityLinks m_links;
    DesktopFacades m_facades;
    DesktopTopBar* m_topBar = nullptr;
    DesktopProfileHeaderCard* m_header;
    DesktopProfileFormCard* m_form;
    DesktopProfileLinksCard* m_community;
    DesktopProfileLinksCard* m_information;
    std::string m_languageCode;
    std::optional<Brightness> m_brightness;
    TaskLifetime m_tasks;
};

} // namespace vantrel
