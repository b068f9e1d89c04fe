#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"

namespace vantrel {

class IdentityProfile;
class MediaPreviews;
class ReceiveLocations;

// Why a received file of `bytes` could not be written into `folder`, found after the write failed:
// the folder cannot be created or written, the disk has no room for it, or (neither found) the write
// failed otherwise.
TransferFailureReason receiveWriteFailureReason(const std::string& folder, std::int64_t bytes);

// Where incoming files go and how inline payloads become files there: the receivers of inline
// messages and the restore of a message's file both write through it.
class IncomingFiles {
public:
    IncomingFiles(const IdentityProfile& identity, const ReceiveLocations& locations, MediaPreviews& previews)
        : m_identity(identity), m_locations(locations), m_previews(previews) {}
    IncomingFiles(const IncomingFiles&) = delete;
    IncomingFiles& operator=(const IncomingFiles&) = delete;

    // The folder an incoming file of this kind goes to now (import folders when auto-import is on).
    std::string directoryFor(TransferKind kind) const;

    // Writes the inline payload or the attachment payloads into the receive folder; the message comes
    // back received with local paths (payloads cleared), or failed with the payloads that could not be
    // written. `withPreviews` false when a local file is forced (the restore of a library reference).
    QCoro::Task<TransferMessage> savePayload(TransferMessage message, bool withPreviews = true);
    // Writes the payloads of a message whose file went missing out again, to the same folder: the
    // message with its new local paths (payloads cleared) and otherwise as it was, so a sent or failed
    // one stays sent or failed with its actions; none when a payload could not be written or the
    // message is left without a local path.
    QCoro::Task<std::optional<TransferMessage>> restorePayload(TransferMessage message,
                                                               bool withPreviews = true);

private:
    // The payloads written out: the message with local paths for what was written (those payloads
    // cleared), its status untouched; `failure` says why the first payload that could not be written
    // was not.
    struct PayloadFiles {
        TransferMessage message;
        std::optional<TransferFailureReason> failure;
    };
    PayloadFiles writePayloads(const TransferMessage& message) const;
    PayloadFiles writeAttachments(const TransferMessage& message) const;
    QCoro::Task<TransferMessage> withPreviewsWhen(bool withPreviews, TransferMessage message);
    // Decodes and writes one payload under a unique safe name of `name` in the incoming folder of
    // `kind`: the file's path, or why it could not be written.
    struct Written {
        std::optional<std::string> path;
        TransferFailureReason failure = TransferFailureReason::fileNotWritten;
    };
    Written writePayloadFile(TransferKind kind, const std::string& name, const std::string& payloadBase64) const;

    const IdentityProfile& m_identity;
    const ReceiveLocations& m_locations;
    MediaPreviews& m_previews;
};

} // namespace vantrel
