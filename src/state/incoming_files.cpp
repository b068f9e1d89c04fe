/*
 * Turns the base64 payloads carried inside a transfer message into files on disk and gives the
 * message back with paths in their place. Saving and restoring share one route: writePayloads
 * chooses between a single payload and a list of attachments, and writePayloadFile decodes,
 * reserves a name, writes and tidies up after a failure. They differ in the outcome: savePayload
 * sets the status to received or failed, while restorePayload keeps the status and gives nothing
 * on failure. The target folder follows the profile's import switches at the moment of each write.
 * Previews come last, once the payloads are files.
 */
#include "state/incoming_files.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include <QFile>
#include <QStorageInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include "state/identity_profile.h"
#include "storage/file_utilities.h"
#include "storage/media_previews.h"
#include "storage/receive_locations.h"
#include "utils/base64.h"

namespace vantrel {

namespace {

bool hasPayload(const std::optional<std::string>& payload) {
    return payload && !payload->empty();
}

} // namespace

std::string IncomingFiles::directoryFor(TransferKind kind) const {
    const UserProfile& profile = m_identity.profile();
    if (kind == TransferKind::image && profile.autoImportImages) {
        return m_locations.imageImportDirectory();
    }
    if (kind == TransferKind::video && profile.autoImportVideos) {
        return m_locations.videoImportDirectory();
    }
    return m_locations.receivedFilesDirectoryForKind(kind);
}

QCoro::Task<TransferMessage> IncomingFiles::savePayload(TransferMessage message, bool withPreviews) {
    const bool single = message.attachments.empty();
    // Without this return, a message with nothing to write would be marked received below although
    // no file came of it.
    if (single && !(message.fileName && hasPayload(message.payloadBase64))) {
        co_return message;
    }
    PayloadFiles files = writePayloads(message);
    // A failed single message keeps its payload. A failed group goes on instead, because only
    // files.message knows the paths of the attachments that were written: with the second of three
    // failing, the first and third have paths and the second still has its payload.
    if (single && files.failure) {
        co_return message.copyWith({.status = TransferStatus::failed, .failureReason = files.failure});
    }
    TransferMessage saved =
        files.message.copyWith({.status = files.failure ? TransferStatus::failed : TransferStatus::received,
                                .failureReason = files.failure});
    co_return co_await withPreviewsWhen(withPreviews, std::move(saved));
}

QCoro::Task<std::optional<TransferMessage>> IncomingFiles::restorePayload(TransferMessage message,
                                                                          bool withPreviews) {
    PayloadFiles files = writePayloads(message);
    // One attachment that fails is enough to give nothing.
    if (files.failure || !files.message.localPath) {
        co_return std::nullopt;
    }
    co_return co_await withPreviewsWhen(withPreviews, std::move(files.message));
}

QCoro::Task<TransferMessage> IncomingFiles::withPreviewsWhen(bool withPreviews, TransferMessage message) {
    if (withPreviews) {
        co_return co_await m_previews.withMediaPreviewCached(std::move(message));
    }
    co_return message;
}

IncomingFiles::PayloadFiles IncomingFiles::writePayloads(const TransferMessage& message) const {
    if (!message.attachments.empty()) {
        return writeAttachments(message);
    }
    // restorePayload comes here without savePayload's check, so having nothing to write is no
    // failure: the message goes back unchanged.
    if (!message.fileName || !hasPayload(message.payloadBase64)) {
        return {message, std::nullopt};
    }
    const Written written = writePayloadFile(message.kind, *message.fileName, *message.payloadBase64);
    if (!written.path) {
        return {message, written.failure};
    }
    return {message.copyWith({.clearPayloadBase64 = true, .localPath = *written.path}), std::nullopt};
}

IncomingFiles::PayloadFiles IncomingFiles::writeAttachments(const TransferMessage& message) const {
    std::vector<TransferAttachment> attachments;
    attachments.reserve(message.attachments.size());
    std::optional<TransferFailureReason> failure;
    for (const TransferAttachment& attachment : message.attachments) {
        if (!hasPayload(attachment.payloadBase64)) {
            // Kept in its place, so the list has the same length and order as before;
            // LocalFileResolver::attachmentFilePath finds an attachment again by its index.
            attachments.push_back(attachment);
            continue;
        }
        const Written written = writePayloadFile(message.kind, attachment.name, *attachment.payloadBase64);
        if (!written.path) {
            // The first reason stays: diskFull followed by fileNotWritten reports diskFull. The
            // loop goes on, so later attachments still get their files.
            failure = failure.value_or(written.failure);
            attachments.push_back(attachment);
            continue;
        }
        attachments.push_back(attachment.copyWith({.localPath = *written.path, .clearPayloadBase64 = true}));
    }
    TransferMessage saved = message.copyWith({.attachments = attachments});
    // Needs a non-empty list, which writePayloads has checked.
    const TransferAttachment& first = attachments.front();
    if (first.localPath) {
        saved.localPath = first.localPath;
    }
    if (first.payloadBase64) {
        saved.payloadBase64 = first.payloadBase64;
    }
    return {std::move(saved), failure};
}

IncomingFiles::Written IncomingFiles::writePayloadFile(TransferKind kind, const std::string& name,
                                                     const std::string& payloadBase64) const {
    // Decoded first, so an undecodable payload reserves no name.
    const std::optional<std::vector<std::uint8_t>> bytes = base64Decode(payloadBase64);
    if (!bytes) {
        return {std::nullopt, TransferFailureReason::arrivedIncomplete};
    }
    const std::string folder = directoryFor(kind);
    const auto size = static_cast<std::int64_t>(bytes->size());
    const std::optional<std::string> path = reservePeerNamedFile(folder, name);
    if (!path) {
        return {std::nullopt, receiveWriteFailureReason(folder, size)};
    }
    QFile file(QString::fromStdString(*path));
    // QFile buffers, so write can report the full size before the system has taken the bytes; only
    // the flush shows a disk that filled up.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(reinterpret_cast<const char*>(bytes->data()), size) == size && file.flush();
    file.close();
    if (!written) {
        // Otherwise a partly written file would stay behind under the reserved name.
        QFile::remove(QString::fromStdString(*path));
        return {std::nullopt, receiveWriteFailureReason(folder, size)};
    }
    return {path, TransferFailureReason::fileNotWritten};
}

TransferFailureReason receiveWriteFailureReason(const std::string& folder, std::int64_t bytes) {
    // Asking leaves nothing behind: a folder that is gone is judged by the nearest one that exists.
    std::error_code error;
    std::filesystem::path existing(folder);
    // With only /home/a present, /home/a/in/img is judged by /home/a. The root has no relative
    // part, so the walk ends there at the latest.
    while (existing.has_relative_path() && !std::filesystem::exists(existing, error)) {
        existing = existing.parent_path();
    }
    if (!std::filesystem::is_directory(existing, error)) {
        return TransferFailureReason::receiveFolderNotWritable;
    }
    // An unnamed file asks the file system itself whether this process may write here now.
    const int probe = ::open(existing.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Success proves permission only, so the free space is still compared below. So it is after
    // other errors, such as a file system without unnamed files.
    if (probe >= 0) {
        ::close(probe);
    } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
        return TransferFailureReason::receiveFolderNotWritable;
    } else if (errno == ENOSPC || errno == EDQUOT) {
        return TransferFailureReason::diskFull;
    }
    const QStorageInfo storage(QString::fromStdString(existing.string()));
    // A 5 MB file with 3 MB free is diskFull; with 10 MB free the reason stays fileNotWritten.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes) {
        return TransferFailureReason::diskFull;
    }
    return TransferFailureReason::fileNotWritten;
}

} // namespace vantrel
