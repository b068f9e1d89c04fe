/*
 * Derives what a bubble shows and offers from a message's kind, direction, status, text and
 * payload, and keeps no state of its own. The yes/no rules combine a kind test with a list of
 * accepted statuses, while opening, recalling and progress are delegated to the conversations
 * facade. Wording goes through the text catalogue: a status is turned into a phrase first, and a
 * failure reason can then be appended to it. The comparison at the end decides whether two
 * versions of a message differ in anything a bubble draws.
 */
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"

#include <algorithm>
#include <cstring>

#include "app/facades/conversations_facade.h"

namespace vantrel {
namespace {

// Defined by exclusion: a kind added to the enum later counts as a file until it is listed here,
// which affects copying, the saved location and the progress panel alike.
bool isFileKind(TransferKind kind) {
    return kind != TransferKind::text && kind != TransferKind::clipboard;
}

bool isOneOf(TransferStatus status, std::initializer_list<TransferStatus> statuses) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// Payloads longer than this are compared by samples (see desktopSameMessage).
constexpr std::size_t kFullCompareLimit = 4096;
constexpr std::size_t kSampleLength = 256;

// Absent and empty are different: a missing payload equals only another missing one. Lengths are
// compared before any bytes, so the sampling below can use the same offsets in both strings.
bool samePayload(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    if (a->size() != b->size()) {
        return false;
    }
    if (a->size() <= kFullCompareLimit) {
        return *a == *b;
    }
    // Start, middle and end slices. For 5000 characters the offsets are 0, 2372 (2500 - 128) and
    // 4744, covering 0-255, 2372-2627 and 4744-4999. The subtractions cannot wrap and the slices
    // stay in bounds because the size is above kFullCompareLimit here; that limit must stay at
    // least as large as kSampleLength.
    const std::size_t middle = a->size() / 2 - kSampleLength / 2;
    for (const std::size_t offset : {std::size_t{0}, middle, a->size() - kSampleLength}) {
        if (std::memcmp(a->data() + offset, b->data() + offset, kSampleLength) != 0) {
            return false;
        }
    }
    return true;
}

bool sameAttachment(const TransferAttachment& a, const TransferAttachment& b) {
    return a.name == b.name && a.bytes == b.bytes && a.localPath == b.localPath &&
           samePayload(a.payloadBase64, b.payloadBase64);
}

// Status is part of the comparison, so one file of a folder finishing makes the whole message
// differ even when its other fields stand still.
bool sameFolderFile(const TransferFileRecord& a, const TransferFileRecord& b) {
    return a.relativePath == b.relativePath && a.bytes == b.bytes && a.status == b.status;
}

} // namespace

bool desktopCanOpen(const TransferMessage& message) {
    return ConversationsFacade::canOpenMessageFile(message);
}

bool desktopCanCopyMessageText(const TransferMessage& message) {
    if (isFileKind(message.kind) || !message.text) {
        return false;
    }
    // Trimming serves the test alone: a text of spaces and line breaks is refused, while " a " is
    // accepted.
    return !QString::fromStdString(*message.text).trimmed().isEmpty();
}

DesktopMessageMenuOffer desktopMessageMenuOffer(const ConversationsFacade& conversations,
                                                const TransferMessage& message) {
    return {.copy = desktopCanCopyMessageText(message), .recall = conversations.canRecall(message)};
}

// Works by excluding the end states without a saved file, so the line already appears while the
// file is pending, queued, paused or being received.
bool desktopShowsSavedLocation(const TransferMessage& message) {
    return isFileKind(message.kind) && message.direction == TransferDirection::incoming &&
           !isOneOf(message.status,
                    {TransferStatus::failed, TransferStatus::rejected, TransferStatus::cancelled});
}

// The kind is not looked at, so a text message that is still queued or sending counts as active
// too.
bool desktopIsActiveTransfer(const TransferMessage& message) {
    return isOneOf(message.status, {TransferStatus::sending, TransferStatus::receiving,
                                    TransferStatus::paused, TransferStatus::queued, TransferStatus::pending});
}

bool desktopShowsTransferProgress(const TransferMessage& message) {
    // The status list differs from that of desktopIsActiveTransfer on purpose of display: a failed
    // transfer keeps its panel though it is no longer active, while queued and pending ones are
    // active but show none. A message without a progress value has no panel in any status.
    return isFileKind(message.kind) && ConversationsFacade::progressOf(message).has_value() &&
           isOneOf(message.status, {TransferStatus::sending, TransferStatus::receiving,
                                    TransferStatus::paused, TransferStatus::failed});
}

// The status is checked as well as the reason, so a reason left on a message that is now in
// another status is not shown. The switch has no default, which lets the compiler warn about an
// unhandled reason; a value outside the enum falls through to the empty string.
QString failureReasonText(const AppLocalizations& texts, const TransferMessage& message) {
    if (message.status != TransferStatus::failed || !message.failureReason) {
        return {};
    }
    switch (*message.failureReason) {
    case TransferFailureReason::receiveFolderNotWritable:
        return textOf(texts, TextKey::transferFailureReceiveFolderNotWritable);
    case TransferFailureReason::diskFull:
        return textOf(texts, TextKey::transferFailureDiskFull);
    case TransferFailureReason::fileNotWritten:
        return textOf(texts, TextKey::transferFailureFileNotWritten);
    case TransferFailureReason::arrivedIncomplete:
        return textOf(texts, TextKey::transferFailureArrivedIncomplete);
    case TransferFailureReason::senderStopped:
        return textOf(texts, TextKey::transferFailureSenderStopped);
    case TransferFailureReason::connectionLost:
        return textOf(texts, TextKey::transferFailureConnectionLost);
    case TransferFailureReason::fileChanged:
        return textOf(texts, TextKey::transferFailureFileChanged);
    }
    return {};
}

// An empty reason doubles as "nothing to add", so the separator never trails behind a bare status.
QString statusWithFailureReason(const AppLocalizations& texts, const TransferMessage& message, const QString& status) {
    const QString reason = failureReasonText(texts, message);
    return reason.isEmpty() ? status : status + QStringLiteral(" · ") + reason;
}

// `outgoing` matters for a rejection alone: the sender reads that the peer rejected it, the
// receiver reads the plain form. Receiving is worded with the pendingReceive text. As above, a
// value outside the enum gives an empty string.
QString statusTextLocalized(const AppLocalizations& texts, TransferStatus status, bool outgoing) {
    switch (status) {
    case TransferStatus::sending:
        return textOf(texts, TextKey::sending);
    case TransferStatus::sent:
        return textOf(texts, TextKey::sent);
    case TransferStatus::receiving:
        return textOf(texts, TextKey::pendingReceive);
    case TransferStatus::received:
        return textOf(texts, TextKey::received);
    case TransferStatus::pending:
        return textOf(texts, TextKey::pendingConfirm);
    case TransferStatus::paused:
        return textOf(texts, TextKey::paused);
    case TransferStatus::failed:
        return textOf(texts, TextKey::failed);
    case TransferStatus::rejected:
        return textOf(texts, outgoing ? TextKey::rejectedByPeer : TextKey::rejected);
    case TransferStatus::cancelled:
        return textOf(texts, TextKey::cancelled);
    case TransferStatus::queued:
        return textOf(texts, TextKey::queued);
    }
    return {};
}

QString desktopImageGroupTitle(const AppLocalizations& texts, int count) {
    return QString::fromStdString(texts.imageGroupTitle(count));
}

QString desktopKindName(const AppLocalizations& texts, TransferKind kind) {
    return QString::fromStdString(texts.kindLabel(kind));
}

// Plain fields come first, so the payload and the lists are reached only when everything before
// them matches. transferredBytes is included, which makes each progress step a difference. The
// four-iterator std::equal also returns false for lists of different length, and the order of
// entries counts. A field that bubbles start to draw must be added here, or a change in it alone
// would be reported as no change.
bool desktopSameMessage(const TransferMessage& a, const TransferMessage& b) {
    return a.id == b.id && a.contactId == b.contactId && a.kind == b.kind && a.direction == b.direction &&
           a.timestamp == b.timestamp && a.status == b.status && a.text == b.text &&
           a.fileName == b.fileName && a.bytes == b.bytes && a.localPath == b.localPath &&
           a.sourcePath == b.sourcePath && a.transferredBytes == b.transferredBytes &&
           a.failureReason == b.failureReason && samePayload(a.payloadBase64, b.payloadBase64) &&
           std::equal(a.attachments.begin(), a.attachments.end(), b.attachments.begin(), b.attachments.end(),
                      sameAttachment) &&
           std::equal(a.folderFiles.begin(), a.folderFiles.end(), b.folderFiles.begin(), b.folderFiles.end(),
                      sameFolderFile);
}

} // namespace vantrel
