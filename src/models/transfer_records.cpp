/*
 * Turns stored transfer messages into JSON and back, and makes changed copies of them. The read
 * templates take a Json value or a JsonView alike, so fromJson and transferMessageFromView share
 * one set of rules for missing, unknown and badly typed keys. The describe overloads list a
 * record's members once and leave the writing to JsonMembers or TextMembers, which keeps toJson
 * and appendTransferMessageJson on the same keys in the same order. The records share no state,
 * and copyWith leaves its own object as it was.
 */
#include "models/transfer_records.h"
#include "models/transfer_message_text.h"

#include "models/record_json.h"
#include "models/transfer_message_view.h"

#include <algorithm>
#include <utility>

namespace vantrel {

using record_json::orNull;
using record_json::replaceIfGiven;

namespace {

// The record readers, over a JSON value or a JsonView alike.

template <class Object> std::optional<TransferAttachment> readAttachment(const Object& value) {
    // A name or size of the wrong type gives no attachment and raises nothing, while the two
    // optional texts below raise. The required keys are tested first, so an entry without a usable
    // name returns before a bad payload can raise.
    auto name = textIfString(value, "name");
    const auto bytes = integerOrNull(value, "bytes");
    if (!name || !bytes) {
        return std::nullopt;
    }
    return TransferAttachment{
        .name = std::move(*name),
        .bytes = *bytes,
        .payloadBase64 = optionalText(value, "payloadBase64"),
        .localPath = optionalText(value, "localPath"),
    };
}

template <class Object> std::optional<TransferFileRecord> readFileRecord(const Object& value) {
    auto relativePath = textIfString(value, "relativePath");
    const auto bytes = integerOrNull(value, "bytes");
    const auto status = textIfString(value, "status");
    // All three keys are read without raising, so a damaged entry cannot fail the message around
    // it.
    if (!relativePath || !bytes || !status) {
        return std::nullopt;
    }
    return TransferFileRecord{
        .relativePath = std::move(*relativePath),
        .bytes = *bytes,
        .status = parseEnum<TransferFileStatus>(*status).value_or(TransferFileStatus::pending),
    };
}

template <class Object> std::optional<TransferMessage> readMessage(const Object& object, const DateTime& now) {
    // The four keys without which there is no message; each raises on a non-text value first.
    const auto kindName = optionalText(object, "kind");
    const auto directionName = optionalText(object, "direction");
    const auto statusName = optionalText(object, "status");
    const auto timestampText = optionalText(object, "timestamp");
    // Tested only after all four reads, so a message that lacks "kind" and has a number as
    // "timestamp" raises instead of giving nothing.
    if (!kindName || !directionName || !statusName || !timestampText) {
        return std::nullopt;
    }
    auto id = optionalText(object, "id");
    if (!id) {
        // Built from the caller's clock value: a now of 1700000000000000 microseconds gives
        // "stored-1700000000000000".
        id = "stored-" + std::to_string(now.microsecondsSinceEpoch());
    }
    std::optional<std::string> contactId = optionalText(object, "contactId");
    // Resolved ahead of the initializer because it decides whether the reason is read. An unknown
    // name such as "lost" becomes sent, and the message then drops its reason as well.
    const TransferStatus status = parseEnum<TransferStatus>(*statusName).value_or(TransferStatus::sent);
    // An unknown or misplaced reason is dropped: the message itself stays readable.
    const auto reasonName = status == TransferStatus::failed ? textIfString(object, "failureReason") : std::nullopt;
    // Braced initializers run in the order written, so among the keys read here the first one of a
    // wrong type decides which error is raised. Unknown kinds and directions get a default, while
    // an unknown failure reason stays empty.
    return TransferMessage{
        .id = std::move(*id),
        .contactId = std::move(contactId).value_or("unknown"),
        .kind = parseEnum<TransferKind>(*kindName).value_or(TransferKind::text),
        .direction = parseEnum<TransferDirection>(*directionName).value_or(TransferDirection::outgoing),
        .timestamp = DateTime::parseIso8601Or(*timestampText, now),
        .status = status,
        .text = optionalText(object, "text"),
        .fileName = optionalText(object, "fileName"),
        .bytes = integerOrNull(object, "bytes"),
        .payloadBase64 = optionalText(object, "payloadBase64"),
        .localPath = optionalText(object, "localPath"),
        .sourcePath = optionalText(object, "sourcePath"),
        .sourceBookmark = optionalText(object, "sourceBookmark"),
        .transferredBytes = integerOrNull(object, "transferredBytes"),
        .attachments = record_json::recordsFromList<TransferAttachment>(
            object, "attachments", [](const auto& element) { return readAttachment(element); }),
        .folderFiles = record_json::recordsFromList<TransferFileRecord>(
            object, "folderFiles", [](const auto& element) { return readFileRecord(element); }),
        .failureReason = reasonName ? parseEnum<TransferFailureReason>(*reasonName) : std::nullopt,
    };
}

} // namespace

TransferAttachment TransferAttachment::copyWith(const Changes& changes) const {
    TransferAttachment copy = *this;
    if (changes.clearPayloadBase64) {
        copy.payloadBase64.reset();
    }
    if (changes.clearLocalPath) {
        copy.localPath.reset();
    } else {
        replaceIfGiven(copy.localPath, changes.localPath);
    }
    return copy;
}

// The order of these calls is the key order of the output. Optionals are passed on even when
// empty, which is how their keys come to be written as null.
template <class Members> void describe(const TransferAttachment& attachment, Members& members) {
    members.add("name", attachment.name);
    members.add("bytes", attachment.bytes);
    members.add("payloadBase64", attachment.payloadBase64);
    members.add("localPath", attachment.localPath);
}

Json TransferAttachment::toJson() const {
    return record_json::JsonMembers::of(*this);
}

std::optional<TransferAttachment> TransferAttachment::fromJson(const Json& value) {
    return readAttachment(value);
}

TransferFileRecord TransferFileRecord::copyWith(TransferFileStatus newStatus,
                                                std::optional<std::int64_t> newBytes) const {
    // Without newBytes the size is kept: a 500 byte record marked completed stays at 500, while an
    // explicit 0 sets it to 0.
    return TransferFileRecord{
        .relativePath = relativePath, .bytes = newBytes.value_or(bytes), .status = newStatus};
}

template <class Members> void describe(const TransferFileRecord& record, Members& members) {
    members.add("relativePath", record.relativePath);
    members.add("bytes", record.bytes);
    // Stored by name, not by number. Renaming an entry of kNames therefore makes records already
    // stored under the old name read back as pending.
    members.add("status", enumName(record.status));
}

Json TransferFileRecord::toJson() const {
    return record_json::JsonMembers::of(*this);
}

std::optional<TransferFileRecord> TransferFileRecord::fromJson(const Json& value) {
    return readFileRecord(value);
}

TransferMessage TransferMessage::copyWith(const Changes& changes) const {
    TransferMessage copy = *this;
    replaceIfGiven(copy.contactId, changes.contactId);
    replaceIfGiven(copy.kind, changes.kind);
    replaceIfGiven(copy.status, changes.status);
    replaceIfGiven(copy.fileName, changes.fileName);
    replaceIfGiven(copy.bytes, changes.bytes);
    if (changes.clearPayloadBase64) {
        copy.payloadBase64.reset();
    } else {
        replaceIfGiven(copy.payloadBase64, changes.payloadBase64);
    }
    if (changes.clearLocalPath) {
        copy.localPath.reset();
    } else {
        replaceIfGiven(copy.localPath, changes.localPath);
    }
    replaceIfGiven(copy.sourcePath, changes.sourcePath);
    replaceIfGiven(copy.sourceBookmark, changes.sourceBookmark);
    replaceIfGiven(copy.transferredBytes, changes.transferredBytes);
    replaceIfGiven(copy.attachments, changes.attachments);
    // Runs after the list was replaced, so that the flags reach newly given attachments too.
    if (changes.clearAttachmentsPayloadBase64 || changes.clearAttachmentsLocalPath) {
        for (TransferAttachment& attachment : copy.attachments) {
            // No localPath is passed, so an attachment keeps its path unless the flag clears it.
            attachment = attachment.copyWith({.clearLocalPath = changes.clearAttachmentsLocalPath,
                                              .clearPayloadBase64 = changes.clearAttachmentsPayloadBase64});
        }
    }
    replaceIfGiven(copy.folderFiles, changes.folderFiles);
    replaceIfGiven(copy.failureReason, changes.failureReason);
    // Judged by the resulting status, so it must follow both replacements. A failed message copied
    // with the status sending loses its old reason, and a reason given together with the status
    // sent is dropped. A copy that stays failed keeps its earlier reason unless a new one is
    // given.
    if (copy.status != TransferStatus::failed) {
        copy.failureReason.reset();
    }
    return copy;
}

// The members of each record in key order, handed to record_json's JsonMembers or TextMembers.
template <class Members> void describe(const TransferMessage& message, Members& members) {
    members.add("id", message.id);
    members.add("contactId", message.contactId);
    members.add("kind", enumName(message.kind));
    members.add("direction", enumName(message.direction));
    members.add("timestamp", message.timestamp.toIso8601());
    members.add("status", enumName(message.status));
    members.add("text", message.text);
    members.add("fileName", message.fileName);
    members.add("bytes", message.bytes);
    members.add("payloadBase64", message.payloadBase64);
    members.add("localPath", message.localPath);
    members.add("sourcePath", message.sourcePath);
    members.add("sourceBookmark", message.sourceBookmark);
    members.add("transferredBytes", message.transferredBytes);
    members.add("attachments", message.attachments);
    members.add("folderFiles", message.folderFiles);
    // The fields are public, so a message built without copyWith can hold a reason beside another
    // status; the key is left out then, which matches what readMessage accepts.
    if (message.failureReason && message.status == TransferStatus::failed) {
        members.add("failureReason", enumName(*message.failureReason));
    }
}

Json TransferMessage::toJson() const {
    return record_json::JsonMembers::of(*this);
}

void appendTransferMessageJson(std::string& out, const TransferMessage& message) {
    record_json::TextMembers::append(out, message);
}

std::optional<TransferMessage> TransferMessage::fromJson(const Json& object, const DateTime& now) {
    return readMessage(object, now);
}

std::optional<TransferMessage> transferMessageFromView(const JsonView& object, const DateTime& now) {
    return readMessage(JsonViewMembers(object), now);
}

std::vector<TransferAttachment> TransferMessage::fileAttachments() const {
    // The list wins over the single-file fields: with two attachments and a fileName set as well,
    // just the two are returned.
    if (!attachments.empty()) {
        return attachments;
    }
    // Presence counts, not the value, so a file of 0 bytes still gives an attachment.
    if (fileName && bytes) {
        return {TransferAttachment{
            .name = *fileName, .bytes = *bytes, .payloadBase64 = payloadBase64, .localPath = localPath}};
    }
    return {};
}

int TransferMessage::completedFileCount() const {
    return static_cast<int>(
        std::ranges::count(folderFiles, TransferFileStatus::completed, &TransferFileRecord::status));
}

// Cancelled files count as failed, while pending and transferring ones are in neither count. For
// five files, one in each state, this gives 2 and completedFileCount gives 1; the two sum to the
// list's size once no file is pending or transferring.
int TransferMessage::failedFileCount() const {
    return static_cast<int>(std::ranges::count_if(folderFiles, [](const TransferFileRecord& record) {
        return record.status == TransferFileStatus::failed || record.status == TransferFileStatus::cancelled;
    }));
}

} // namespace vantrel
