/*
 * Turns conversation state into the ready texts and flags of one list row. desktopChatContactFor()
 * collects them, using the preview, connection and time functions for the wording, and keeps
 * nothing between calls. The equality operator then decides whether a row has to be filled again.
 */
#include "screens/desktop/chats/desktop_chats_row_content.h"

#include <algorithm>
#include <cstdint>

#include <QDateTime>

#include "localization/app_localizations.h"
#include "app/facades/conversations_facade.h"

namespace vantrel {
namespace {

// Timestamps are compared in microseconds and reduced to whole seconds first.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kJustNowSeconds = 10;

QString text(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// Only what a row draws: the rest of a contact (last-seen time, address) changes without a visible
// difference and must not rebuild the row.
bool sameVisibleContact(const Contact& a, const Contact& b) {
    return a.id == b.id && a.name == b.name && a.avatarAsset == b.avatarAsset &&
           a.avatarImageBase64 == b.avatarImageBase64 && a.platform == b.platform && a.isOnline == b.isOnline &&
           a.linkState == b.linkState && a.isTrusted == b.isTrusted;
}

} // namespace

// DesktopChatContact::present() returns early on equality. A field that a row starts to show must
// be compared here or in sameVisibleContact(), or the row would keep its old value.
bool DesktopChatContactData::operator==(const DesktopChatContactData& other) const {
    return sameVisibleContact(contact, other.contact) && preview == other.preview && timeText == other.timeText &&
           unreadCount == other.unreadCount && linkState == other.linkState && selected == other.selected;
}

QString desktopMessagePreview(const AppLocalizations& texts, const TransferMessage& message) {
    const QString prefix =
        message.direction == TransferDirection::outgoing ? text(texts, TextKey::mePrefix) : QString();
    // The optional text is tested for presence, not content: a message with an empty text shows
    // only the prefix, not the kind's word.
    switch (message.kind) {
    case TransferKind::text:
        return prefix + (message.text ? QString::fromStdString(*message.text) : text(texts, TextKey::textMessage));
    case TransferKind::clipboard:
        return prefix + (message.text ? QString::fromStdString(*message.text) : text(texts, TextKey::clipboard));
    default:
        return prefix + QString::fromStdString(message.fileName ? *message.fileName : texts.kindLabel(message.kind));
    }
}

QString desktopConnectionSubtitle(const AppLocalizations& texts, PeerLinkState state) {
    switch (state) {
    case PeerLinkState::connected:
        return text(texts, TextKey::connected);
    case PeerLinkState::connecting:
        return text(texts, TextKey::connecting);
    case PeerLinkState::failed:
        return text(texts, TextKey::connectionFailedRescan);
    // Leaves the switch for the common return below. With no default label, compilers can warn
    // when a new state is not handled.
    case PeerLinkState::disconnected:
        break;
    }
    return text(texts, TextKey::notConnected);
}

QString desktopConversationTimeText(const AppLocalizations& texts, DateTime activity, DateTime now) {
    // Integer division drops the fraction at every step: 125 s gives 2 minutes, and 3 h 59 min
    // gives 3 hours. An activity later than `now` gives a negative number or zero and so falls
    // into the "just now" case.
    const std::int64_t seconds =
        (now.microsecondsSinceEpoch() - activity.microsecondsSinceEpoch()) / kMicrosPerSecond;
    if (seconds < kJustNowSeconds) {
        return text(texts, TextKey::justNow);
    }
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) {
        // Between 10 and 59 seconds the division gives 0 minutes, which is raised to 1.
        return QString::fromStdString(texts.minutesAgo(std::max<std::int64_t>(minutes, 1)));
    }
    const std::int64_t hours = minutes / 60;
    if (hours < 24) {
        return QString::fromStdString(texts.hoursAgo(hours));
    }
    // From 24 hours on, the date is taken in local time, so an activity near midnight shows the
    // user's day and not the UTC one. 7 March becomes "3/7", without a year.
    const QDate date = QDateTime::fromMSecsSinceEpoch(activity.millisecondsSinceEpoch()).toLocalTime().date();
    return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
}

DesktopChatContactData desktopChatContactFor(const ConversationsFacade& conversations, const AppLocalizations& texts,
                                             const Contact& contact,
                                             const std::optional<std::string>& openContactId) {
    // Without any message, the preview describes the link to the peer instead.
    const std::optional<TransferMessage> last = conversations.lastMessageFor(contact.id);
    // Designated initialisers must keep the order in which the struct declares its members. An
    // empty openContactId equals no id, so no row is selected then.
    return DesktopChatContactData{
        .contact = contact,
        .preview = last ? desktopMessagePreview(texts, *last) : desktopConnectionSubtitle(texts, contact.linkState),
        .timeText = desktopConversationTimeText(texts, conversations.conversationActivityTimeFor(contact.id),
                                                conversations.now()),
        .unreadCount = conversations.unreadCountFor(contact.id),
        .linkState = contact.linkState,
        .selected = openContactId == contact.id,
    };
}

} // namespace vantrel
