/*
 * Turns the state behind the facades into what the radar and the status strip show, and turns
 * clicks on the radar back into facade calls. Data flows one way: present reads the facades,
 * contentFor builds a plain value from them, and the child widgets take that value. Clicks change
 * nothing on the page themselves; their effect appears with the next present. Until the first
 * present there are no facades, so each click handler checks for them first.
 */
#include "screens/desktop/discovery/desktop_discovery_page.h"

#include <optional>
#include <utility>

#include "screens/desktop/discovery/desktop_discovery_status_strip.h"
#include "screens/presentation/external_link.h"
#include "screens/desktop/discovery/desktop_radar.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

constexpr int kStripBottomGap = 24;
constexpr int kStripSideMargin = 16;

// The switch has no default, so a compiler can warn when an enumerator is added. A disconnected
// peer leaves the switch and shares the final return.
TextKey linkStateKey(PeerLinkState state) {
    switch (state) {
    case PeerLinkState::connecting:
        return TextKey::connecting;
    case PeerLinkState::connected:
        return TextKey::connected;
    case PeerLinkState::failed:
        return TextKey::failed;
    case PeerLinkState::disconnected:
        break;
    }
    return TextKey::notConnected;
}

} // namespace

// The radar's initializer reads m_avatars and m_webSite, so both must stay declared before m_radar
// in the class. m_webSite is a view and not a copy: the address text has to outlive the page.
DesktopDiscoveryPage::DesktopDiscoveryPage(QWidget* parent, CommunityLinks links)
    : QWidget(parent), m_webSite(links.website),
      m_topBar(new DesktopTopBar(QStringLiteral("Search devices or files..."), std::nullopt, this)),
      m_radar(new DesktopRadar(m_avatars, !m_webSite.empty(), this)),
      m_statusStrip(new DesktopDiscoveryStatusStrip(this)) {
    connect(m_radar, &DesktopRadar::scanToggleRequested, this, &DesktopDiscoveryPage::toggleScan);
    connect(m_radar, &DesktopRadar::webSiteRequested, this, [this] { m_tasks.start(openWebSite()); });
    connect(m_radar, &DesktopRadar::deviceRequested, this,
            [this](const std::string& id) { m_tasks.start(openDevice(id)); });
    setObjectName("desktopDiscoveryPage");
    setProperty(kThemeRoleProperty, "page");
    setAttribute(Qt::WA_StyledBackground);
}

void DesktopDiscoveryPage::present(const AppFacades& facades) {
    m_facades.reset(facades);
    m_topBar->present(facades);
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    const std::vector<Contact> contacts = facades.conversations.discoverableContacts();
    const DesktopRadarContent content = contentFor(facades, texts, contacts);
    m_radar->setContent(content);
    const QString count =
        desktopShellText(texts, TextKey::connected) + QStringLiteral(": ") + QString::number(contacts.size());
    // The strip's size depends on its texts, so it is measured before and after they change. The
    // layout runs again only when the two sizes differ, for instance when the count goes from 9 to
    // 10 and needs another digit.
    const QSize stripSize = m_statusStrip->sizeFor(width() - 2 * kStripSideMargin);
    m_statusStrip->setContent(desktopShellText(texts, TextKey::discoverDevices), count, content.brightness);
    if (m_statusStrip->sizeFor(width() - 2 * kStripSideMargin) != stripSize) {
        arrange();
    }
}

DesktopRadarContent DesktopDiscoveryPage::contentFor(const AppFacades& facades, const AppLocalizations& texts,
                                                     const std::vector<Contact>& contacts) {
    const auto text = [&texts](TextKey key) { return desktopShellText(texts, key); };
    const bool scanning = facades.conversations.scanning();

    DesktopRadarContent content;
    content.scanning = scanning;
    content.brightness = facades.settings.effectiveBrightness();
    content.title = text(scanning ? TextKey::discoveringDevices : TextKey::scanStopped);
    if (!scanning) {
        content.subtitle = text(TextKey::scanningPaused);
    } else if (!contacts.empty()) {
        content.subtitle = text(TextKey::connected) + QStringLiteral(": ") + QString::number(contacts.size());
    } else {
        content.subtitle = text(TextKey::discoveryDescription);
    }
    content.scanLabel = text(scanning ? TextKey::stopCurrentScan : TextKey::startScan);
    content.webSiteLabel = text(TextKey::multiDeviceTransfer);
    for (const Contact& contact : contacts) {
        // The radar has a fixed number of cards, so later contacts get none. The counts in the
        // subtitle and the strip still cover them: five contacts give three cards and the number
        // 5.
        if (content.devices.size() == static_cast<std::size_t>(DesktopRadarGeometry::kMaxDeviceCards)) {
            break;
        }
        const PeerLinkState linkState = facades.conversations.connectionStateFor(contact.id);
        content.devices.push_back(DesktopRadarDevice{
            contact.id, contact.name, contact.avatarAsset, contact.avatarImageBase64, contact.deviceName,
            contact.platform, linkState, text(linkStateKey(linkState))});
    }
    return content;
}

void DesktopDiscoveryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// The top bar across the top, the radar in the rest, and the status strip centred over the radar's
// bottom band, 24 px above the bottom edge.
void DesktopDiscoveryPage::arrange() {
    m_topBar->setGeometry(0, 0, width(), DesktopTopBar::kHeight);
    // The height is held at zero when the page is lower than the top bar. The radar takes the
    // whole width and reaches the bottom edge, under the strip.
    m_radar->setGeometry(0, DesktopTopBar::kHeight, width(), std::max(0, height() - DesktopTopBar::kHeight));
    const QSize strip = m_statusStrip->sizeFor(width() - 2 * kStripSideMargin);
    // The strip needs 24 + 42 = 66 px at full size, which leaves 12 px of the 78 px band that the
    // radar keeps free.
    m_statusStrip->setGeometry((width() - strip.width()) / 2, height() - kStripBottomGap - strip.height(),
                               strip.width(), strip.height());
    m_statusStrip->raise();
}

// The page stays the discovery page whichever way the scan goes.
void DesktopDiscoveryPage::toggleScan() {
    if (m_facades) {
        m_facades->conversations.toggleScanning();
    }
}

// A card of a device not yet connected connects first and stops there unless that worked; then the
// device's conversation is selected and the chats page shown.
QCoro::Task<> DesktopDiscoveryPage::openDevice(std::string peerId) {
    // The page may be destroyed while the task waits, so the guard is taken before the wait and
    // tested after it. The id is taken by value because the signal's reference need not last
    // beyond the first suspension.
    const QPointer<DesktopDiscoveryPage> self(this);
    if (!m_facades) {
        co_return;
    }
    const bool opened = co_await m_facades->conversations.openDevice(std::move(peerId));
    if (opened && self) {
        Q_EMIT self->chatsRequested();
    }
}

QCoro::Task<> DesktopDiscoveryPage::openWebSite() {
    if (m_facades) {
        co_await openExternalLink(this, *m_facades, externalLinkAddress(m_webSite));
    }
}

} // namespace vantrel
