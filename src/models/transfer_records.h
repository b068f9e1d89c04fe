#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/enum_names.h"
#include "utils/date_time.h"
#include "utils/json_read.h"

namespace vantrel {

// What a message carries.
enum class TransferKind { text, image, video, audio, file, clipboard, folderZip };

template <> struct EnumNames<TransferKind> {
    static constexpr std::array<std::string_view, 7> kNames{"text", "image",     "video",    "audio",
                                                            "file", "clipboard", "folderZip"};
};
static_assert(enumName(TransferKind::folderZip) == "folderZip");

enum class TransferDirection { incoming, outgoing };

template <> struct EnumNames<TransferDirection> {
    static constexpr std::array<std::string_view, 2> kNames{"incoming", "outgoing"};
};
static_assert(enumName(TransferDirection::outgoing) == "outgoing");

// The state of a message's transfer; `pending` holds an incoming item for the user's confirmation,
// `queued` holds an outgoing one until the peer connects.
enum class TransferStatus {
    sending,
    sent,
    receiving,
    received,
    pending,
    paused,
    failed,
    rejected,
    cancelled,
    queued
};

template <> struct EnumNames<TransferStatus> {
    static constexpr std::array<std::string_view, 10> kNames{"sending",   "sent",   "receiving", "received",
                                                             "pending",   "paused", "failed",    "rejected",
                                                             "cancelled", "queued"};
};
static_assert(enumName(TransferStatus::queued) == "queued");

// The state of one file inside a folder transfer.
enum class TransferFileStatus { pending, transferring, completed, failed, cancelled };

template <> struct EnumNames<TransferFileStatus> {
    static constexpr std::array<std::string_view, 5> kNames{"pending", "transferring", "completed", "failed",
                                                            "cancelled"};
};
static_assert(enumName(TransferFileStatus::cancelled) == "cancelled");

// Why a transfer failed, as the message shows it: kept with a failed message only.
enum class TransferFailureReason {
    receiveFolderNotWritable, // the receive folder cannot be created or written
    diskFull,                 // no room left for the file
    fileNotWritten,           // writing failed for another reason
    arrivedIncomplete,        // the bytes that came do not make up the announced file
    senderStopped,            // the sender ended the transfer
    connectionLost,           // the peer went away during the transfer
    fileChanged,              // the file being sent changed its length
};

template <> struct EnumNames<TransferFailureReason> {
    static constexpr std::array<std::string_view, 7> kNames{"receiveFolderNotWritable", "diskFull",
                                                            "fileNotWritten",          "arrivedIncomplete",
                                                            "senderStopped",           "connectionLost",
                                                            "fileChanged"};
};
static_assert(enumName(TransferFailureReason::fileChanged) == "fileChanged");

// One image of an image group (or the single file of a message, see fileAttachments()).
struct TransferAttachment {
    std::string name;
    std::int64_t bytes = 0;
    std::optional<std::string> payloadBase64; // inline content, standard base64 with padding
    std::optional<std::string> localPath;     // where the file is on this device

    // The payload cannot be replaced, only cleared; name and bytes never change.
    struct Changes {
        std::optional<std::string> localPath; // nothing keeps the path
        bool clearLocalPath = false;          // wins over localPath
        bool clearPayloadBase64 = false;
    };
    TransferAttachment copyWith(const Changes& changes) const;

    // {"name", "bytes", "payloadBase64", "localPath"}, nulls written.
    Json toJson() const;
    // Nothing unless an object with text "name" and integer "bytes". Throws JsonTypeError when
    // "payloadBase64" or "localPath" holds something other than text or null.
    static std::optional<TransferAttachment> fromJson(const Json& value);
};

// One file of a folder transfer.
struct TransferFileRecord {
    std::string relativePath; // path inside the folder, segments joined with "/"
    std::int64_t bytes = 0;
    TransferFileStatus status = TransferFileStatus::pending;

    TransferFileRecord copyWith(TransferFileStatus newStatus,
                                std::optional<std::int64_t> newBytes = {}) const;

    // {"relativePath", "bytes", "status"}.
    Json toJson() const;
    // Nothing unless an object with text "relativePath", integer "bytes" and text "status"; an
    // unknown status name reads as pending. Never throws.
    static std::optional<TransferFileRecord> fromJson(const Json& value);
};

// A text, clipboard text, file, image group or folder exchanged with a peer: at once a line of a
// conversation, the state of its transfer, a history entry and the unit of the message store.
// An immutable value: changes go through copyWith.
struct TransferMessage {
    std::string id;        // the transfer id of every packet of the transfer
    std::string contactId; // peer id of the conversation
    TransferKind kind = TransferKind::text;
    TransferDirection direction = TransferDirection::outgoing;
    DateTime timestamp;
    TransferStatus status = TransferStatus::sent;
    std::optional<std::string> text;
    std::optional<std::string> fileName;
    std::optional<std::int64_t> bytes;
    std::optional<std::string> payloadBase64;
    std::optional<std::string> localPath;
    std::optional<std::string> sourcePath;
    std::optional<std::string> sourceBookmark;
    std::optional<std::int64_t> transferredBytes;
    std::vector<TransferAttachment> attachments;
    std::vector<TransferFileRecord> folderFiles;
    // Only with the status failed; stored under "failureReason" only when set (readers that do not
    // know the key ignore it).
    std::optional<TransferFailureReason> failureReason;

    // Members in the record's field order, each clear flag right after its field. Nothing keeps a
    // field; only the payload and the paths can be cleared. id, direction, timestamp and text never
    // change.
    struct Changes {
        std::optional<std::string> contactId;
        std::optional<TransferKind> kind;
        std::optional<TransferStatus> status;
        std::optional<std::string> fileName;
        std::optional<std::int64_t> bytes;
        std::optional<std::string> payloadBase64;
        bool clearPayloadBase64 = false; // wins over payloadBase64
        std::optional<std::string> localPath;
        bool clearLocalPath = false; // wins over localPath
        std::optional<std::string> sourcePath;
        std::optional<std::string> sourceBookmark;
        std::optional<std::int64_t> transferredBytes;
        std::optional<std::vector<TransferAttachment>> attachments;
        // Applied to every attachment of the resulting list (the given one, else the current one).
        bool clearAttachmentsPayloadBase64 = false;
        bool clearAttachmentsLocalPath = false;
        std::optional<std::vector<TransferFileRecord>> folderFiles;
        std::optional<TransferFailureReason> failureReason;
    };
    // A copy whose status is not failed keeps no failure reason.
    TransferMessage copyWith(const Changes& changes) const;

    // The store form: all 16 keys in field order, nulls and empty lists written; then "failureReason"
    // when there is one.
    Json toJson() const;
    // Nothing when "kind", "direction", "status" or "timestamp" is missing or null. Throws
    // JsonTypeError when a key read as text ("kind", "direction", "status", "timestamp", "id",
    // "contactId", "text", "fileName", "payloadBase64", "localPath", "sourcePath", "sourceBookmark",
    // or an attachment's "payloadBase64"/"localPath") holds another JSON type; the loaders catch it.
    // `now` (the clock's) stands in for an unreadable timestamp and names a message without an id.
    static std::optional<TransferMessage> fromJson(const Json& object, const DateTime& now);

    // The attachments when there are any; else one attachment made of fileName, bytes, payload and
    // path when both fileName and bytes are set; else none. Lets a single file and an image group
    // be handled alike.
    std::vector<TransferAttachment> fileAttachments() const;
    int completedFileCount() const; // folder files completed
    int failedFileCount() const;    // folder files failed or cancelled
};

// A file or folder chosen for sending.
struct SelectedTransferFile {
    std::string path;       // the path to read
    std::string name;       // display name, as a rule the last segment of path
    std::int64_t bytes = 0; // a folder may report 0
    bool isDirectory = false;
    std::optional<std::string> bookmarkBase64; // never supplied on this platform
    std::optional<std::string> originalPath;   // as the user picked it, when path is a working copy
};

// One item of a mixed send, in which each file carries its own kind.
struct OutgoingFileItem {
    SelectedTransferFile file;
    TransferKind kind = TransferKind::file;
};

} // namespace vantrel
