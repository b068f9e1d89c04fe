#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <QByteArray>

#include "models/packet_types.h"
#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/date_time.h"

namespace vantrel {

// The seven keys that end "hello", "profile", "message", "fileStart" and "folderStart": who sends.
struct ProfileBlock {
    std::string stableDeviceId;
    std::string name;
    std::string avatarAsset;
    std::string avatarImageBase64; // "" when none
    std::string deviceName;
    std::string platform; // the local platform's name ("windows")
    int port = 0;         // the sender's link server port, 0 when it does not listen
};

// Builders of the lines that go on the wire: compact JSON with the keys in writer order, non-ASCII
// characters unescaped, and the terminating line feed.
namespace packet_writer {
std::string hello(std::string_view peerId, const ProfileBlock& profile);
std::string profile(std::string_view peerId, const ProfileBlock& profile);
std::string keepalive();
std::string message(const TransferMessage& message, const ProfileBlock& profile);
std::string fileStart(std::string_view transferId, TransferKind kind, std::string_view fileName, std::int64_t bytes,
                      const DateTime& timestamp, const ProfileBlock& profile);
// The hot path: written directly, without building a JSON document. `payloadBase64` is base64 text,
// which needs no escaping.
std::string fileChunk(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset,
                      std::string_view payloadBase64);
// The same line in three parts, so a sender can encode the payload straight into its line buffer:
// everything before the payload's text, the text, then kFileChunkTail.
std::string fileChunkHead(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset);
inline constexpr std::string_view kFileChunkTail = "\"}\n";
std::string fileChunkAck(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset);
std::string filePause(std::string_view transferId);
std::string fileResume(std::string_view transferId, std::int64_t offset);
std::string fileComplete(std::string_view transferId);
std::string folderStart(std::string_view transferId, std::string_view folderName, std::int64_t bytes,
                        std::int64_t fileCount, const DateTime& timestamp, const ProfileBlock& profile);
std::string folderFile(std::string_view transferId, std::string_view relativePath, std::int64_t bytes);
std::string folderComplete(std::string_view transferId);
// "reason" is written only when given.
std::string messageDecision(std::string_view messageId, bool accepted, std::optional<std::string_view> reason);
std::string messageRecall(std::string_view messageId);
} // namespace packet_writer

// The packets as records, one per type, each with its "type" value. The profile block of "hello",
// "profile", "message", "fileStart" and "folderStart" is not part of the record: the link appends its
// own when it writes the line.
struct HelloPacket {
    static constexpr std::string_view kType = packet_types::kHello;
    std::string peerId;
};
struct ProfilePacket {
    static constexpr std::string_view kType = packet_types::kProfile;
    std::string peerId;
};
struct KeepalivePacket {
    static constexpr std::string_view kType = packet_types::kKeepalive;
};
struct MessagePacket {
    static constexpr std::string_view kType = packet_types::kMessage;
    TransferMessage message;
};
struct FileStartPacket {
    static constexpr std::string_view kType = packet_types::kFileStart;
    std::string id;
    TransferKind kind = TransferKind::file;
    std::string fileName;
    std::int64_t bytes = 0;
    DateTime timestamp;
};
// The chunk's bytes, not their base64 text: the writer encodes them straight into the line. The
// record does not own them; they are read before the call that takes the packet returns.
struct FileChunkPacket {
    static constexpr std::string_view kType = packet_types::kFileChunk;
    std::string id;
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0;
    std::span<const std::uint8_t> payload;
};
struct FileChunkAckPacket {
    static constexpr std::string_view kType = packet_types::kFileChunkAck;
    std::string id;
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0; // the bytes the receiver holds after this chunk
};
struct FilePausePacket {
    static constexpr std::string_view kType = packet_types::kFilePause;
    std::string id;
};
struct FileResumePacket {
    static constexpr std::string_view kType = packet_types::kFileResume;
    std::string id;
    std::int64_t offset = 0;
};
struct FileCompletePacket {
    static constexpr std::string_view kType = packet_types::kFileComplete;
    std::string id;
};
struct FolderStartPacket {
    static constexpr std::string_view kType = packet_types::kFolderStart;
    std::string id;
    std::string folderName;
    std::int64_t bytes = 0;
    std::int64_t fileCount = 0;
    DateTime timestamp;
};
struct FolderFilePacket {
    static constexpr std::string_view kType = packet_types::kFolderFile;
    std::string id;
    std::string relativePath;
    std::int64_t bytes = 0;
};
struct FolderCompletePacket {
    static constexpr std::string_view kType = packet_types::kFolderComplete;
    std::string id;
};
struct MessageDecisionPacket {
    static constexpr std::string_view kType = packet_types::kMessageDecision;
    std::string id;
    bool accepted = false;
    std::optional<std::string> reason; // written only when given
};
struct MessageRecallPacket {
    static constexpr std::string_view kType = packet_types::kMessageRecall;
    std::string id;
};

using PeerPacket =
    std::variant<HelloPacket, ProfilePacket, KeepalivePacket, MessagePacket, FileStartPacket, FileChunkPacket,
                 FileChunkAckPacket, FilePausePacket, FileResumePacket, FileCompletePacket, FolderStartPacket,
                 FolderFilePacket, FolderCompletePacket, MessageDecisionPacket, MessageRecallPacket>;

// The "type" value of a packet.
std::string_view packetType(const PeerPacket& packet);

// The packet's line, ready for the socket; `profile` ends the packets that carry the sender's profile.
QByteArray packetLine(const PeerPacket& packet, const ProfileBlock& profile);

// What one received line means for its connection.
struct ReceivedPacket {
    enum class Kind {
        Dropped,     // silently ignored: not an object, unknown type, invalid values, not yet identified
        ParseFailed, // not JSON, or a key read as text held another type: logged, the line is skipped
        Hello,       // a hello with a text "peerId": for the handshake
        Event,       // a profile, message or transfer packet of the identified peer
    };

    Kind kind = Kind::Dropped;
    std::string error;        // ParseFailed: the reason, for the log
    std::string helloPeerId;  // Hello: the announced peer id
    bool probe = false;       // Hello: "probe" is true (a subnet probe asks for a hello and a close)
    PeerLinkEvent event;      // Hello (for the announced peer) and Event (for the connection's peer)
};

// Turns received lines into packets. Keeps its parser between lines, so one reader serves one
// connection (or one thread of lines). Malformed UTF-8 is the caller's concern: the connection checks
// the byte stream before handing lines over.
class PeerPacketReader {
public:
    PeerPacketReader();
    ~PeerPacketReader();
    PeerPacketReader(const PeerPacketReader&) = delete;
    PeerPacketReader& operator=(const PeerPacketReader&) = delete;

    // `identifiedPeerId` is the connection's peer once a hello named it or when this side opened the
    // connection to a known peer; nothing for an accepted connection that has not said hello yet.
    // `now` stamps messages and transfers whose "timestamp" is missing or unreadable.
    ReceivedPacket read(std::string_view line, std::optional<std::string_view> identifiedPeerId,
                        const DateTime& now);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

// A peer's platform: the "platform" text when it names one exactly, else the peer id's prefix, else
// the local platform (windows).
DevicePlatform parsePeerPlatform(std::optional<std::string_view> platform, std::string_view peerId);

} // namespace vantrel
