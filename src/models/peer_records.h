#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/enum_names.h"
#include "models/transfer_records.h"
#include "utils/date_time.h"
#include "utils/json_read.h"

namespace vantrel {

// The kind of device a peer runs on; the names are the "platform" values of packets, beacons and
// multicast DNS records.
enum class DevicePlatform { ios, android, macos, windows, web };

template <> struct EnumNames<DevicePlatform> {
    static constexpr std::array<std::string_view, 5> kNames{"ios", "android", "macos", "windows", "web"};
};
static_assert(enumName(DevicePlatform::web) == "web");

// The platform a peer id names by its prefix ("ts-android-", "ios-", "mac-", ...; case ignored), for a
// peer nothing else describes; Windows when no prefix matches.
DevicePlatform platformFromPeerId(std::string_view peerId);

// The state of the TCP link to one peer.
enum class PeerLinkState { disconnected, connecting, connected, failed };

template <> struct EnumNames<PeerLinkState> {
    static constexpr std::array<std::string_view, 4> kNames{"disconnected", "connecting", "connected",
                                                            "failed"};
};
static_assert(enumName(PeerLinkState::failed) == "failed");

// Which transfer packet an event stands for ("fileStart" ... "messageRecall", in this order).
enum class FileTransferEventType {
    start,
    chunk,
    chunkAck,
    pause,
    resume,
    complete,
    folderStart,
    folderFile,
    folderComplete,
    decision,
    recall,
};

template <> struct EnumNames<FileTransferEventType> {
    static constexpr std::array<std::string_view, 11> kNames{
        "start",       "chunk",      "chunkAck",       "pause",    "resume", "complete",
        "folderStart", "folderFile", "folderComplete", "decision", "recall"};
};
static_assert(enumName(FileTransferEventType::recall) == "recall");

// The local user's profile.
struct UserProfile {
    std::string name;
    std::string signature;
    std::string avatarInitials;
    std::string avatarAsset;       // name of a preset avatar picture
    std::string avatarImageBase64; // custom picture; empty means none
    std::string linkId;
    bool requireReceiveConfirmation = false; // untrusted peers' files wait for the user
    bool autoImportImages = false;
    bool autoImportVideos = false;

    // Members in field order; nothing keeps a field. avatarInitials and linkId cannot be changed.
    struct Changes {
        std::optional<std::string> name;
        std::optional<std::string> signature;
        std::optional<std::string> avatarAsset;
        std::optional<std::string> avatarImageBase64;
        std::optional<bool> requireReceiveConfirmation;
        std::optional<bool> autoImportImages;
        std::optional<bool> autoImportVideos;
    };
    UserProfile copyWith(const Changes& changes) const;

    // The nine keys in field order.
    Json toJson() const;
    // Each key present and not null gives the field, else the fallback's value; keys beyond the
    // nine are ignored. Throws JsonTypeError when a text key holds no text or a boolean key no
    // boolean (the profile loader then treats the file as unreadable).
    static UserProfile fromJson(const Json& object, const UserProfile& fallback);
};

// A device seen on the network.
struct DiscoveredPeer {
    std::string id;
    std::string stableDeviceId; // survives a new peer id; the peer id when the peer sends none
    std::string name;
    std::string avatarAsset;       // "" when none
    std::string avatarImageBase64; // always "": discovery never carries pictures
    bool hasAvatarImageBase64 = false;
    std::string avatarImageHash; // 8 hexadecimal digits, "" when none
    std::string deviceName;
    DevicePlatform platform = DevicePlatform::windows;
    std::string address;
    int port = 0;
    DateTime lastSeen;
    // The sender of the datagram or answer that reported the peer last ("" when none). Whoever sent it
    // answers for what the peer makes us hold; `address` is only what the peer claims. Never sent.
    std::string sourceAddress;

    // Members in field order; nothing keeps a field. id, stableDeviceId, platform, lastSeen and
    // sourceAddress stay.
    struct Changes {
        std::optional<std::string> name;
        std::optional<std::string> avatarAsset;
        std::optional<bool> hasAvatarImageBase64;
        std::optional<std::string> avatarImageHash;
        std::optional<std::string> deviceName;
        std::optional<std::string> address;
        std::optional<int> port;
    };
    DiscoveredPeer copyWith(const Changes& changes) const;
};

// A peer as the conversation lists show it; kept in memory only.
struct Contact {
    std::string id; // the peer id, also the conversation id
    std::string name;
    std::string avatarAsset;
    std::string avatarImageBase64; // "" when none
    std::string deviceName;
    DevicePlatform platform = DevicePlatform::windows;
    std::string signature;
    bool isOnline = false;
    PeerLinkState linkState = PeerLinkState::disconnected;
    bool isTrusted = false; // its items skip the receive confirmation
    DateTime lastSeen;
    std::optional<std::string> ipAddress;
    // The address the contact was last heard from (a listing's sender, a connection's remote end; ""
    // when unknown): what the contact makes us hold is charged to it.
    std::string sourceAddress;

    // Members in field order; nothing keeps a field (ipAddress cannot be cleared). id and sourceAddress
    // stay.
    struct Changes {
        std::optional<std::string> name;
        std::optional<std::string> avatarAsset;
        std::optional<std::string> avatarImageBase64;
        std::optional<std::string> deviceName;
        std::optional<DevicePlatform> platform;
        std::optional<std::string> signature;
        std::optional<bool> isTrusted;
        std::optional<std::string> ipAddress;
    };
    // The link state, online flag and last-seen time are always given.
    Contact copyWith(PeerLinkState newLinkState, bool newIsOnline, DateTime newLastSeen,
                     const Changes& changes = {}) const;
};

// One parsed transfer packet. The fields that its type does not use are null.
struct FileTransferEvent {
    FileTransferEventType type = FileTransferEventType::start;
    std::string id;                           // the transfer id, never empty
    std::optional<TransferKind> kind;         // start
    std::optional<std::string> fileName;      // start; folderStart (the folder name)
    std::optional<std::int64_t> bytes;        // start, folderStart (all files), folderFile (that file)
    std::optional<DateTime> timestamp;        // start, folderStart
    std::optional<std::int64_t> chunkIndex;   // chunk, chunkAck
    std::optional<std::int64_t> offset;       // chunk, chunkAck, resume
    std::optional<std::string> payloadBase64; // chunk, never empty
    std::optional<std::string> relativePath;  // folderFile, never empty
    std::optional<std::int64_t> fileCount;    // folderStart
    std::optional<bool> accepted;             // decision
    std::optional<std::string> reason;        // decision, when the packet gave a text reason
};

// One event of the connection service. A state change alone carries only peerId and state; an
// event made from a packet is `connected`, carries that packet's profile fields (null for each key
// it lacks), a platform, and at most one of message and fileTransfer.
struct PeerLinkEvent {
    std::string peerId;
    PeerLinkState state = PeerLinkState::disconnected;
    std::optional<std::string> stableDeviceId;
    std::optional<std::string> name;
    std::optional<std::string> avatarAsset;
    std::optional<std::string> avatarImageBase64;
    bool avatarImageProvided = false; // the packet had the key "avatarImageBase64", even empty or null
    std::optional<std::string> deviceName;
    std::optional<DevicePlatform> platform;
    std::optional<int> port;
    std::optional<TransferMessage> message;
    std::optional<FileTransferEvent> fileTransfer;
};

} // namespace vantrel
