#include "state/incoming_files.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <QFile>
#include <QString>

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
    TransferMessage saved = message;
    if (!message.attachments.empty()) {
        saved = saveAttachments(message);
    } else if (message.fileName && hasPayload(message.payloadBase64)) {
        const std::optional<std::string> path =
            writePayloadFile(message.kind, *message.fileName, *message.payloadBase64);
        if (!path) {
            co_return message.copyWith({.status = TransferStatus::failed});
        }
        saved = message.copyWith(
            {.status = TransferStatus::received, .clearPayloadBase64 = true, .localPath = *path});
    } else {
        co_return message;
    }
    if (withPreviews) {
        co_return co_await m_previews.withMediaPreviewCached(std::move(saved));
    }
    co_return saved;
}

TransferMessage IncomingFiles::saveAttachments(const TransferMessage& message) const {
    std::vector<TransferAttachment> attachments;
    attachments.reserve(message.attachments.size());
    bool anyFailed = false;
    for (const TransferAttachment& attachment : message.attachments) {
        if (!hasPayload(attachment.payloadBase64)) {
            attachments.push_back(attachment);
            continue;
        }
        const std::optional<std::string> path =
            writePayloadFile(message.kind, attachment.name, *attachment.payloadBase64);
        if (!path) {
            anyFailed = true;
            attachments.push_back(attachment);
            continue;
        }
        attachments.push_back(attachment.copyWith({.localPath = *path, .clearPayloadBase64 = true}));
    }
    TransferMessage saved =
        message.copyWith({.status = anyFailed ? TransferStatus::failed : TransferStatus::received,
                          .attachments = attachments});
    const TransferAttachment& first = attachments.front();
    if (first.localPath) {
        saved.localPath = first.localPath;
    }
    if (first.payloadBase64) {
        saved.payloadBase64 = first.payloadBase64;
    }
    return saved;
}

std::optional<std::string> IncomingFiles::writePayloadFile(TransferKind kind, const std::string& name,
                                                           const std::string& payloadBase64) const {
    // Decoded first, so an undecodable payload reserves no name.
    const std::optional<std::vector<std::uint8_t>> bytes = base64Decode(payloadBase64);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<std::string> path = reservePeerNamedFile(directoryFor(kind), name);
    if (!path) {
        return std::nullopt;
    }
    QFile file(QString::fromStdString(*path));
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size())) ==
            static_cast<qint64>(bytes->size()) &&
        file.flush();
    file.close();
    if (!written) {
        QFile::remove(QString::fromStdString(*path));
        return std::nullopt;
    }
    return path;
}

} // namespace vantrel
