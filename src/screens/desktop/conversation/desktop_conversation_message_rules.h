#pragma once

#include <QString>

#include "localization/app_localizations.h"
#include "models/transfer_records.h"

namespace vantrel {

class ConversationsFacade;

// What a conversation bubble shows and offers for a message. Pure functions of the message (and the
// catalogue), shared with the chats list and the shell frame, and with the phone's bubbles and menu.

// The message's file can be opened: a file kind, an incoming one received, an outgoing one no longer
// in flight, and something to open (a path or an inline payload, of its own or of an attachment).
bool desktopCanOpen(const TransferMessage& message);
// Text or clipboard with a text that is not blank after trimming.
bool desktopCanCopyMessageText(const TransferMessage& message);
// The items the message action menu offers besides "delete", which every message offers: copy for a
// text that is not blank, recall while the conversation still allows it.
struct DesktopMessageMenuOffer {
    bool copy = false;
    bool recall = false;
};
DesktopMessageMenuOffer desktopMessageMenuOffer(const ConversationsFacade& conversations,
                                                const TransferMessage& message);
// The "Saved to ..." line: a file kind, incoming, and not failed, rejected or cancelled.
bool desktopShowsSavedLocation(const TransferMessage& message);
// A transfer still in flight or waiting: deleting it stops it and tells the peer.
bool desktopIsActiveTransfer(const TransferMessage& message);
// The progress panel is shown: a file kind with a size, bytes moved or still moving, and the status
// sending, receiving, paused or failed.
bool desktopShowsTransferProgress(const TransferMessage& message);

// Why a failed message failed, in words; empty unless it failed for a known reason.
QString failureReasonText(const AppLocalizations& texts, const TransferMessage& message);
// `status` followed by the failure reason when there is one ("File · Failed · The disk is full").
QString statusWithFailureReason(const AppLocalizations& texts, const TransferMessage& message, const QString& status);
// The status as the bubble words it; a rejection reads differently on the two sides.
QString statusTextLocalized(const AppLocalizations& texts, TransferStatus status, bool outgoing);
// "3 张图片" in Chinese, else "3 <images>".
QString desktopImageGroupTitle(const AppLocalizations& texts, int count);
QString desktopKindName(const AppLocalizations& texts, TransferKind kind);

// Whether two versions of a message draw the same bubble. Inline payloads are compared by presence,
// length and a few sampled slices: a stored payload is never rewritten in place (it only appears or is
// cleared), and comparing megabytes of base64 on every frame of a transfer would stall the window.
bool desktopSameMessage(const TransferMessage& a, const TransferMessage& b);

} // namespace vantrel
