#include "screens/desktop/shell/desktop_status_icons.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "screens/presentation/format.h"
#include "screens/presentation/icon_button.h"
#include "screens/desktop/shell/desktop_shell_dialogs.h"
#include "screens/desktop/shell/desktop_shell_look.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/web/web_transfer_page.h"
#include "app/facades/app_facades.h"
#include "app/facades/browser_transfer_facade.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "storage/storage_meter.h"
#include "theme/app_colors.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

constexpr QRgb kScanInactiveGrey = 0xFF8E8E93;
// The status controls: 38 x 38 with a 22-px glyph.
constexpr int kButtonSide = 38;
constexpr qreal kGlyphSize = 22;
// The session capsule: as high as the buttons, fully rounded; its stop text in red.
constexpr int kCapsuleRadius = kButtonSide / 2;
constexpr QRgb kStopRed = 0xFFFF3B30;

// Reveals the receive folder; a failure shows a notice while the button is still shown.
QCoro::Task<> revealReceiveFolder(QPointer<QWidget> button, QPointer<SettingsFacade> settings, QString failureText) {
    bool opened = false;
    try {
        opened = co_await settings->openStorageLocation();
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened && button && button->isVisible()) {
        showNotice(button, failureText);
    }
}

} // namespace

DesktopStatusIcons::DesktopStatusIcons(QWidget* parent)
    : QWidget(parent), m_webTransferCapsule(new QWidget(this)), m_webTransferStop(new QPushButton(m_webTransferCapsule)),
      m_webTransfer(new IconButton(QStringLiteral("language"), kButtonSide, kGlyphSize, m_webTransferCapsule)),
      m_scanToggle(new IconButton(QStringLiteral("wifi"), kButtonSide, kGlyphSize, this)),
      m_receiveFolder(new IconButton(QStringLiteral("folder_open"), kButtonSide, kGlyphSize, this)),
      m_notifications(new IconButton(QStringLiteral("notifications_none"), kButtonSide, kGlyphSize, this)) {
    setObjectName("desktopStatusIcons");
    // While a session runs, the stop text and the globe share one capsule; the text sets its width.
    m_webTransferCapsule->setObjectName("webTransferCapsule");
    m_webTransferCapsule->setAttribute(Qt::WA_StyledBackground);
    auto* capsuleLayout = new QHBoxLayout(m_webTransferCapsule);
    capsuleLayout->setContentsMargins(0, 0, 0, 0);
    capsuleLayout->setSpacing(0);
    capsuleLayout->addWidget(m_webTransferStop);
    capsuleLayout->addWidget(m_webTransfer);
    m_webTransferStop->setObjectName("webTransferStopButton");
    m_webTransferStop->setFlat(true);
    m_webTransferStop->setMinimumHeight(kButtonSide);
    m_webTransferStop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_webTransferStop->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 700; border: none; "
                                                    "background: transparent; padding: 0px 2px 0px %2px; }")
                                         .arg(QColor::fromRgba(kStopRed).name())
                                         .arg(kCapsuleRadius - 4));
    m_webTransferStop->hide();
    m_webTransfer->setObjectName("webTransferButton");
    m_webTransfer->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_scanToggle->setObjectName("scanToggleButton");
    m_receiveFolder->setObjectName("receiveFolderButton");
    m_notifications->setObjectName("notificationsButton");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_webTransferCapsule);
    layout->addWidget(m_scanToggle);
    layout->addWidget(m_receiveFolder);
    layout->addWidget(m_notifications);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(m_webTransferStop, &QAbstractButton::clicked, this, &DesktopStatusIcons::stopWebTransfer);
    connect(m_webTransfer, &QAbstractButton::clicked, this, [this] { WebTransferPage::open(this); });
    connect(m_scanToggle, &QAbstractButton::clicked, this, &DesktopStatusIcons::toggleScanning);
    connect(m_receiveFolder, &QAbstractButton::clicked, this, &DesktopStatusIcons::openReceiveFolder);
    connect(m_notifications, &QAbstractButton::clicked, this, &DesktopStatusIcons::openNotifications);
}

void DesktopStatusIcons::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    layout()->setSpacing(compact ? kCompactSpacing : kSpacing);
}

void DesktopStatusIcons::present(const AppFacades& facades) {
    m_facades.reset(facades);
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    m_webTransfer->setToolTip(desktopShellText(texts, TextKey::webTransfer));
    m_webTransferStop->setText(desktopShellText(texts, TextKey::webTransferActiveLabel));
    const bool active = facades.browserTransfer.active();
    m_webTransferStop->setVisible(active);
    const AppColorSet& colors = desktopShellColors(facades.settings);
    m_webTransferCapsule->setStyleSheet(
        active ? QStringLiteral("#webTransferCapsule { background: %1; border: 1px solid %2; border-radius: %3px; }")
                     .arg(desktopShellColor(colors.surface).name(QColor::HexArgb),
                          desktopShellColor(colors.divider).name(QColor::HexArgb))
                     .arg(kCapsuleRadius)
               : QString());
    // The capsule grows or shrinks with the session and its text: measured again at once, so that
    // whoever places these controls next gets their new size.
    m_webTransferCapsule->layout()->invalidate();
    layout()->invalidate();
    updateGeometry();
    const bool scanning = facades.conversations.scanning();
    m_scanToggle->setGlyphColor(QColor::fromRgba(scanning ? AppColors::kAccent : kScanInactiveGrey));
    m_scanToggle->setToolTip(desktopShellText(texts, scanning ? TextKey::scanStopped : TextKey::discoverDevices));

    m_receiveFolder->setToolTip(desktopShellText(texts, TextKey::receiveLocation) + QStringLiteral(" · ") +
                                desktopShellText(texts, TextKey::storageUsed) + QLatin1Char(' ') +
                                formatBytes(facades.settings.storageSnapshot().usedBytes));

    const int waiting = desktopNotificationCount(facades.conversations);
    m_notifications->setDotVisible(waiting > 0);
    m_notifications->setToolTip(waiting > 0 ? desktopShellText(texts, TextKey::pendingConfirm) +
                                                  QStringLiteral(": ") + QString::number(waiting)
                                            : desktopShellText(texts, TextKey::noMessages));
}

void DesktopStatusIcons::toggleScanning() {
    if (m_facades) {
        m_facades->conversations.toggleScanning();
    }
}

void DesktopStatusIcons::openReceiveFolder() {
    if (!m_facades) {
        return;
    }
    const QString failureText = desktopShellText(desktopShellTexts(m_facades->settings), TextKey::cannotOpenFile);
    m_tasks.start(revealReceiveFolder(m_receiveFolder, &m_facades->settings, failureText));
}

void DesktopStatusIcons::stopWebTransfer() {
    if (m_facades) {
        m_facades->browserTransfer.stopSession();
    }
}

void DesktopStatusIcons::openNotifications() {
    if (m_facades) {
        showDesktopNotifications(this, *m_facades);
    }
}

} // namespace vantrel
