/*
 * Turns one transfer message into the texts and colours that the details sheet draws.
 * TransferDetailsContent::of fills the headings and the summary first, then takes one of two
 * paths: a message without folder file records gets a single row made from its own name, size and
 * status, and a message with records gets one row per record in stored order. The functions keep
 * no state between calls, so a change of language or brightness takes effect by building the
 * content again.
 */
#include "screens/desktop/progress/transfer_details_model.h"

#include "app/facades/conversations_facade.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/presentation/format.h"
#include "theme/app_colors.h"

namespace vantrel {
namespace {

// These two colours are the same in light and dark; of the status colours only the one for pending
// (and the fallback) depends on the brightness.
constexpr QRgb kCompletedGreen = 0xFF1BA27A;
constexpr QRgb kProblemOrange = 0xFFE67E22;

QString text(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// An empty name counts as none: there is nothing to show for it.
std::optional<QString> fileNameOf(const TransferMessage& message) {
    if (!message.fileName || message.fileName->empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(*message.fileName);
}

} // namespace

TextKey transferFileStatusLabel(TransferFileStatus status) {
    switch (status) {
    case TransferFileStatus::pending:
        return TextKey::fileStatusPending;
    case TransferFileStatus::transferring:
        return TextKey::fileStatusTransferring;
    case TransferFileStatus::completed:
        return TextKey::fileStatusCompleted;
    case TransferFileStatus::failed:
        return TextKey::fileStatusError;
    case TransferFileStatus::cancelled:
        return TextKey::fileStatusCancelled;
    }
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later. A value outside the enum ends here and reads as pending.
    return TextKey::fileStatusPending;
}

QColor transferFileStatusColor(TransferFileStatus status, Brightness brightness) {
    switch (status) {
    case TransferFileStatus::pending:
        return QColor::fromRgba(AppColors::colorSet(brightness).secondaryText);
    case TransferFileStatus::transferring:
        return QColor::fromRgba(AppColors::kAccent);
    case TransferFileStatus::completed:
        return QColor::fromRgba(kCompletedGreen);
    case TransferFileStatus::failed:
    case TransferFileStatus::cancelled:
        return QColor::fromRgba(kProblemOrange);
    }
    return QColor::fromRgba(AppColors::colorSet(brightness).secondaryText);
}

// Several statuses share a label: sent and received both read as completed, failed and rejected
// both as an error, sending and receiving both as transferring.
TextKey transferMessageStatusLabel(TransferStatus status) {
    switch (status) {
    case TransferStatus::sent:
    case TransferStatus::received:
        return TextKey::fileStatusCompleted;
    case TransferStatus::failed:
    case TransferStatus::rejected:
        return TextKey::fileStatusError;
    case TransferStatus::cancelled:
        return TextKey::cancelled;
    case TransferStatus::sending:
    case TransferStatus::receiving:
        return TextKey::fileStatusTransferring;
    case TransferStatus::paused:
        return TextKey::paused;
    case TransferStatus::pending:
        return TextKey::fileStatusPending;
    case TransferStatus::queued:
        return TextKey::queued;
    }
    return TextKey::fileStatusPending;
}

// The units are steps of 1024 with one decimal: 1,536 bytes give 1536 / 1024 = "1.5 KB", and
// 1,572,864 bytes pass the limit of 1,048,576 and give "1.5 MB". Zero reads "0.0 KB".
QString singleFileSizeText(std::int64_t bytes) {
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = kKiB * 1024.0;
    const auto value = static_cast<double>(bytes);
    if (value >= kMiB) {
        return QString::number(value / kMiB, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(value / kKiB, 'f', 1) + QStringLiteral(" KB");
}

TransferDetailsContent TransferDetailsContent::of(const TransferMessage& message, const AppLocalizations& texts,
                                                  Brightness brightness) {
    TransferDetailsContent content;
    content.title = text(texts, TextKey::transferDetails);
    content.nameLine = fileNameOf(message).value_or(content.title);
    // A message without records counts as one file, so its summary is given a total of 1 instead
    // of 0.
    const std::size_t total = message.folderFiles.empty() ? 1 : message.folderFiles.size();
    content.summary = statusWithFailureReason(
        texts, message,
        QString::fromStdString(texts.transferFileSummary(message.completedFileCount(), message.failedFileCount(),
                                                         static_cast<std::int64_t>(total))));
    content.canExportAsZip = ConversationsFacade::canExportMessageAsZip(message);
    content.singleFile = message.folderFiles.empty();
    if (content.singleFile) {
        // A missing name falls back to the "unnamed" text here, not to the title as in nameLine.
        // An unknown size becomes an empty string, for which the sheet adds no size label.
        content.rows.push_back({fileNameOf(message).value_or(text(texts, TextKey::unnamed)),
                                message.bytes ? singleFileSizeText(*message.bytes) : QString(),
                                text(texts, transferMessageStatusLabel(message.status)), std::nullopt});
        return content;
    }
    content.rows.reserve(message.folderFiles.size());
    for (const TransferFileRecord& record : message.folderFiles) {
        // Record sizes go through formatBytes, so a change to singleFileSizeText does not reach
        // these rows.
        content.rows.push_back({QString::fromStdString(record.relativePath), formatBytes(record.bytes),
                                text(texts, transferFileStatusLabel(record.status)),
                                transferFileStatusColor(record.status, brightness)});
    }
    return content;
}

} // namespace vantrel
