#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "branding/community_links.h"
#include "models/peer_records.h"
#include "screens/phone/phone_page.h"
#include "utils/task_lifetime.h"

class QLabel;

namespace vantrel {

class BrowserTransferFacade;
class ConversationsFacade;
class PhoneGradientButton;
class PhoneIconButton;
class PhoneRadarScanner;
class PhoneScanPill;
class PhoneWebTransferEntry;
class SettingsFacade;

// The discovery title split before its accented part: the last word where words are set apart by
// spaces ("Discover " and "devices"), else the last two characters ("发现" and "设备"); a title of two
// characters or fewer without a space is all plain.
std::pair<QString, QString> splitDiscoveryTitle(const QString& title);

// The first tab of the phone layout: the scan pill and the browser-transfer entry, the radar with up
// to three found devices, the title and description, the permission notice when discovery was refused,
// the scan button and the multi-device button. It keeps nothing: everything comes from the facades. The
// layout around it opens a device's conversation and the browser transfer as pages of their own.
class PhoneDiscoveryScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneDiscoveryScreen)

public:
    // The multi-device button shows only when `links` has a web-site address.
    explicit PhoneDiscoveryScreen(QWidget* parent = nullptr, CommunityLinks links = {});

    void present(const AppFacades& facades) override;

    PhoneRadarScanner& radar() const { return *m_radar; }

Q_SIGNALS:
    void conversationRequested(const std::string& contactId);
    void webTransferRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A device not yet connected connects first and stops there unless that worked; then its
    // conversation is opened.
    QCoro::Task<> openDevice(std::string peerId);
    QCoro::Task<> openWebSite();
    void toggleScan();

    std::string_view m_webSite;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    QPointer<BrowserTransferFacade> m_browserTransfer;
    PhoneScanPill* m_pill;
    PhoneWebTransferEntry* m_webEntry;
    PhoneRadarScanner* m_radar;
    QLabel* m_title;
    QLabel* m_description;
    QLabel* m_permissionNotice;
    PhoneGradientButton* m_scanButton;
    PhoneGradientButton* m_multiDeviceButton;
    TaskLifetime m_tasks;
};

} // namespace vantrel
