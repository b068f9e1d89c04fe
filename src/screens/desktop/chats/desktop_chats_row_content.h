#pragma once

#include <optional>
#include <string>

#include <QString>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/date_time.h"

namespace vantrel {

class AppLocalizations;
class ConversationsFacade;

// What one row of the conversation list shows, read from the state at each presentation.
struct DesktopChatContactData {
    Contact contact;
    QString preview;
    QString timeText;
    int unreadCount = 0;
    PeerLinkState linkState = PeerLinkState::disconnected;
    bool selected = false; // the open conversation

    bool operator==(const DesktopChatContactData& other) const;
};

// "Me: " before an outgoing message; the text of a text or clipboard message (its kind's word when it
// has none), else the file name or the kind's label.
QString desktopMessagePreview(const AppLocalizations& texts, const TransferMessage& message);

// The row text of a conversation without messages: how the link to the peer stands.
QString desktopConnectionSubtitle(const AppLocalizations& texts, PeerLinkState state);

// How long ago the conversation was active, cut to whole units: below 10 s (or in the future) "just
// now", below an hour minutes (at least 1), below a day hours, else "month/day" of `activity` in
// local time.
QString desktopConversationTimeText(const AppLocalizations& texts, DateTime activity, DateTime now);

// The row of `contact`; `openContactId` names the open conversation.
DesktopChatContactData desktopChatContactFor(const ConversationsFacade& conversations,
                                             const AppLocalizations& texts, const Contact& contact,
                                             const std::optional<std::string>& openContactId);

} // namespace vantrel
