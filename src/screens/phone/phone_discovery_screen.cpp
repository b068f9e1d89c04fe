/*
 * Lays out the discovery tab and connects its controls to the facades. present() stores the facade
 * pointers and passes the current state to the pill, browser-transfer entry, radar, title, notice
 * and buttons. Handlers check those pointers, so a tap before the first present() has no effect.
 * Scanning and stopping a session are direct facade calls, whereas opening a device or the web
 * site runs as a coroutine started through m_tasks. A device that was opened leads to
 * conversationRequested; the page does not navigate by itself.
 */
#include "screens/phone/phone_discovery_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/presentation/external_link.h"
#include "screens/phone/phone_discovery_parts.h"
#include "screens/phone/phone_gradient_button.h"
#include "widgets/phone_look.h"
#include "screens/phone/phone_radar_scanner.h"
#include "app/facades/app_facades.h"
#include "app/facades/browser_transfer_facade.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

// Splits a title into a plain and an accented part that together always give back the whole title.
// "Find Devices" becomes "Find " and "Devices", the space staying with the plain part so the two
// spans join correctly.
std::pair<QString, QString> splitDiscoveryTitle(const QString& title) {
    // In a language written with spaces the accent takes the last word whole, never part of one.
    if (const qsizetype space = title.lastIndexOf(QLatin1Char(' ')); space > 0 && space + 1 < title.size()) {
        return {title.left(space + 1), title.mid(space + 1)};
    }
    // Without a usable space the last two characters are accented: "ABCDE" becomes "ABC" and "DE".
    // A title of two characters or fewer stays plain, since the accent would otherwise cover all
    // of it. A space at the very start or end does not count as a word break.
    if (title.size() <= 2) {
        return {title, QString()};
    }
    return {title.left(title.size() - 2), title.right(2)};
}

PhoneDiscoveryScreen::PhoneDiscoveryScreen(QWidget* parent, CommunityLinks links)
    : PhonePage(parent), m_webSite(links.website), m_pill(new PhoneScanPill), m_webEntry(new PhoneWebTransferEntry),
      m_radar(new PhoneRadarScanner),
      m_title(new QLabel), m_description(new PlainTextLabel), m_permissionNotice(new PlainTextLabel),
      m_scanButton(new PhoneGradientButton), m_multiDeviceButton(new PhoneGradientButton) {
    setObjectName("phoneDiscoveryScreen");
    m_title->setObjectName("discoveryTitle");
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::RichText);
    m_description->setObjectName("discoveryDescription");
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_permissionNotice->setObjectName("nearbyWifiPermissionHint");
    m_permissionNotice->setWordWrap(true);
    // These colours are fixed here and present() sets only the text and the visibility, so the
    // notice looks the same at either brightness.
    m_permissionNotice->setStyleSheet(
        QStringLiteral("color: #8A5A00; background: #FFF4E5; border: 1px solid #FFD59A; border-radius: 12px; "
                       "padding: 12px 14px; font-size: 13px; font-weight: 600;"));
    m_scanButton->setObjectName("scanButton");
    m_multiDeviceButton->setObjectName("multiDeviceButton");
    m_multiDeviceButton->setVisible(!m_webSite.empty());
    connect(m_webEntry, &PhoneWebTransferEntry::stopRequested, this, [this] {
        if (m_browserTransfer) {
            m_browserTransfer->stopSession();
        }
    });
    connect(m_webEntry, &PhoneWebTransferEntry::openRequested, this, &PhoneDiscoveryScreen::webTransferRequested);
    // openDevice() takes the id by value, so the coroutine owns its copy and does not depend on
    // the contact reference, which is only certain to be valid during the signal.
    connect(m_radar, &PhoneRadarScanner::deviceTapped, this,
            [this](const Contact& contact) { m_tasks.start(openDevice(contact.id)); });
    connect(m_scanButton, &QAbstractButton::clicked, this, &PhoneDiscoveryScreen::toggleScan);
    connect(m_multiDeviceButton, &QAbstractButton::clicked, this, [this] { m_tasks.start(openWebSite()); });

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_pill);
    top->addStretch(1);
    top->addWidget(m_webEntry);

    // The bottom inset leaves room for the floating tab bar.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 136);
    column->setSpacing(0);
    column->addLayout(top);
    // 18 px under the row and 8 above the radar, less the room the radar keeps above its square.
    column->addSpacing(18 + 8 - PhoneRadarScanner::kTopReach);
    // The radar has the only stretch in the column, so it takes the height the other parts leave
    // over.
    column->addWidget(m_radar, 1);
    column->addSpacing(14);
    column->addWidget(m_title);
    column->addSpacing(10);
    column->addWidget(m_description);
    column->addSpacing(18);
    // The notice brings its own 14 px of space below it.
    auto* noticeBox = new QWidget;
    noticeBox->setObjectName("permissionNoticeBox");
    auto* noticeColumn = new QVBoxLayout(noticeBox);
    noticeColumn->setContentsMargins(0, 0, 0, 14);
    noticeColumn->addWidget(m_permissionNotice);
    column->addWidget(noticeBox);
    column->addWidget(m_scanButton);
    column->addSpacing(12);
    column->addWidget(m_multiDeviceButton);
}

void PhoneDiscoveryScreen::present(const AppFacades& facades) {
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    m_browserTransfer = &facades.browserTransfer;
    const AppLocalizations texts = facades.settings.texts();
    const auto text = [&texts](TextKey key) { return phoneText(texts, key); };
    const Brightness brightness = facades.settings.effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    ConversationsFacade& peers = facades.conversations;
    // Read once, so that the pill, the radar and the scan button agree within one presentation.
    const bool scanning = peers.scanning();
    const BrowserTransferFacade& web = facades.browserTransfer;
    // Both conditions must hold: a facade that reports active while its phase is still inactive
    // shows the globe alone.
    const bool webActive = web.active() && web.phase() != WebTransferSessionPhase::inactive;

    m_pill->present(text(scanning ? TextKey::discoveringDevices : TextKey::scanStopped), brightness);
    m_webEntry->present(webActive, text(TextKey::webTransferActiveLabel), text(TextKey::webTransfer), brightness);
    m_radar->present(scanning, peers.discoverableContacts(), brightness);

    const auto [plain, accented] = splitDiscoveryTitle(text(TextKey::discoverDevices));
    // The label is rich text, so both parts are escaped, and only after the split. "R&D" splits
    // into "R" and "&D" and is then escaped; escaping first would cut the entity apart into
    // "R&amp" and ";D". Passing all values to one arg() call fills the markers in a single pass,
    // so a "%1" inside a translation is left alone.
    m_title->setText(QStringLiteral("<span style=\"font-size: 28px; font-weight: 800; color: %1;\">%2</span>"
                                    "<span style=\"font-size: 28px; font-weight: 800; color: %3;\">%4</span>")
                         .arg(cssColor(phoneColor(colors.text)), plain.toHtmlEscaped(),
                              cssColor(phoneColor(AppColors::kAccent)), accented.toHtmlEscaped()));
    m_description->setText(text(TextKey::discoveryDescription));
    stylePhoneLabel(*m_description, phoneColor(colors.secondaryText), 14, QFont::Medium);

    // Shown until a scan is started again (starting clears the flag).
    m_permissionNotice->setText(text(TextKey::nearbyWifiPermissionHint));
    // Hides the box around the label, not the label itself, so that the 14 px margin below it
    // disappears too.
    m_permissionNotice->parentWidget()->setVisible(peers.localNetworkPermissionDenied());

    m_scanButton->present(text(scanning ? TextKey::stopCurrentScan : TextKey::startScan),
                          scanning ? QStringLiteral("stop_circle") : QStringLiteral("play_circle"),
                          scanning ? PhoneGradientButton::Look::danger : PhoneGradientButton::Look::blue, brightness);
    m_multiDeviceButton->present(text(TextKey::multiDeviceTransfer), QStringLiteral("laptop"),
                                 PhoneGradientButton::Look::outlined, brightness);
}

void PhoneDiscoveryScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Before the first present() there are no settings, and the background is painted in its light
    // form.
    paintSoftBlueBackground(painter, rect(), m_settings ? m_settings->effectiveBrightness() : Brightness::light);
}

// Changes nothing on the page itself; the pill, radar and button follow at the next present().
void PhoneDiscoveryScreen::toggleScan() {
    if (m_conversations) {
        m_conversations->toggleScanning();
    }
}

// A failed connection shows nothing here: the state records it in the contact's link state, which the
// chat list shows. The tab stays alive while the layout lives, so a connection that ends after a tab
// switch still opens the conversation.
QCoro::Task<> PhoneDiscoveryScreen::openDevice(std::string peerId) {
    // The page may be destroyed while the connection is awaited. After the co_await only `self`
    // and the coroutine's own peerId may be used, and no member before `self` has been checked.
    const QPointer<PhoneDiscoveryScreen> self(this);
    if (!m_conversations) {
        co_return;
    }
    const bool opened = co_await m_conversations->openDevice(peerId);
    if (opened && self) {
        Q_EMIT self->conversationRequested(peerId);
    }
}

// Needs no guard like the one in openDevice(), because nothing here touches the page once the
// awaited call has returned.
QCoro::Task<> PhoneDiscoveryScreen::openWebSite() {
    if (m_conversations) {
        co_await openExternalLink(this, AppScope::facadesOf(this), externalLinkAddress(m_webSite));
    }
}

} // namespace vantrel
