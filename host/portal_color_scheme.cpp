/*
 * Tracks whether the desktop prefers dark: it asks the portal once over D-Bus and listens for its
 * change signal. The asynchronous reply and the signal both end in take(), which unwraps the
 * value, updates m_dark and emits changed() only when it flips. Until a value arrives, or without
 * a bus, m_dark keeps its initial false.
 */
#include "host/portal_color_scheme.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorScheme, "vantrel.host.colorscheme")

namespace vantrel {
namespace {

constexpr uint kPrefersDark = 1;
// A reply the portal never sends in time means no portal: the window stays light.
constexpr int kReadTimeoutMs = 3000;

// The portal's Read wraps the value in one variant more than the signal does; both are unwrapped.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent)
    : DesktopColorScheme(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        qCInfo(lcColorScheme) << "no session bus: the light scheme applies";
        return;
    }
    // Subscribed before the read, so a change made between the two is not missed. A failed
    // subscription is only logged; the current value is still read.
    const bool following =
        m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                      QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    if (!following) {
        qCWarning(lcColorScheme) << "cannot follow the portal's setting changes:" << m_bus.lastError().message();
    }
    readCurrent();
}

void PortalColorScheme::readCurrent() {
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // The watcher is a child of this object and the lambda has it as context, so neither outlives
    // it while the call is pending.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // Deferred, because the watcher is still emitting and is read below.
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // A timeout or a reply of another type also lands here and leaves m_dark as it is.
        if (reply.isError()) {
            qCInfo(lcColorScheme) << "no colour scheme from the desktop portal:" << reply.error().message();
            return;
        }
        take(reply.argumentAt<0>().variant());
    });
}

void PortalColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == QLatin1String(kNamespace) &&
        arguments[1].toString() == QLatin1String(kKey)) {
        take(arguments[2]);
    }
}

// Going from 0 to 2 keeps dark false and emits nothing; going from 0 to 1 emits once. A value that
// does not convert to a number counts as light.
void PortalColorScheme::take(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool isNumber = false;
    const uint code = scheme.toUInt(&isNumber);
    const bool dark = isNumber && code == kPrefersDark;
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT changed();
    }
}

} // namespace vantrel
