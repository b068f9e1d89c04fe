#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "branding/community_links.h"
#include "models/peer_records.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"
#include "widgets/avatar_image_cache.h"

namespace vantrel {

class AppLocalizations;
class DesktopDiscoveryStatusStrip;
class DesktopRadar;
class DesktopTopBar;
struct DesktopRadarContent;

// The first page of the desktop shell: the top bar, the radar with the scan controls and up to three
// nearby devices, and the status strip. A device card connects to its peer when needed and, once
// connected, selects its conversation and emits `chatsRequested` for the shell to show the chats page.
class DesktopDiscoveryPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopDiscoveryPage)

public:
    // Pictures of the few devices on the radar, decoded once.
    static constexpr std::size_t kAvatarCacheCapacity = 8;

    // The radar's web-site button shows only when `links` has a web-site address.
    explicit DesktopDiscoveryPage(QWidget* parent = nullptr, CommunityLinks links = {});

    // Updates the page from the facades; the shell calls it at most once per frame.
    void present(const AppFacades& facades);

Q_SIGNALS:
    // A device card opened its conversation: the chats page should be the visible one.
    void chatsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DesktopRadarContent contentFor(const AppFacades& facades, const AppLocalizations& texts,
                                   const std::vector<Contact>& contacts);
    void arrange();
    void toggleScan();
    QCoro::Task<> openDevice(std::string peerId);
    QCoro::Task<> openWebSite();

    std::string_view m_webSite;
    DesktopFacades m_facades;
    AvatarImageCache m_avatars{kAvatarCacheCapacity};
    DesktopTopBar* m_topBar;
    DesktopRadar* m_radar;
    DesktopDiscoveryStatusStrip* m_statusStrip;
    TaskLifetime m_tasks;
};

} // namespace vantrel
