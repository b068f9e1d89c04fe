/*
 * Converts between packet records and the newline-ended JSON lines that peers exchange. Outgoing,
 * packetLine picks the writer for the record's type; chunks get a route of their own that encodes
 * the payload directly into the final buffer. Incoming, PeerPacketReader first tries a strict text
 * match for chunk lines and otherwise parses the JSON, gathers the known keys and lets readPacket
 * decide whether the line is an event, a hello, or something to drop. The parser's buffers are the
 * only state kept between lines, so values read from them are copied into the result before the
 * next line is parsed.
 */
#include "link/peer_link_packets.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "models/enum_names.h"
#include "models/record_json.h"
#include "models/local_platform.h"
#include "models/wire_keys.h"
#include "utils/base64.h"
#include "utils/json_document_parts.h"
#include "utils/json_read.h"

namespace vantrel {

namespace {

// The keys of the peer link's packets: those shared with discovery, and the ones only the link uses.
namespace keys {
using namespace wire_keys;
// These spellings are the wire format, used by both the writers and kFieldKeys. readCanonicalChunk
// repeats the chunk keys inside its literals, so a spelling changed here has to change there as
// well, or chunk lines stop matching the short route.
constexpr std::string_view kKind = "kind";
constexpr std::string_view kText = "text";
constexpr std::string_view kFileName = "fileName";
constexpr std::string_view kBytes = "bytes";
constexpr std::string_view kPayloadBase64 = "payloadBase64";
constexpr std::string_view kAttachments = "attachments";
constexpr std::string_view kChunkIndex = "chunkIndex";
constexpr std::string_view kOffset = "offset";
constexpr std::string_view kFolderName = "folderName";
constexpr std::string_view kFileCount = "fileCount";
constexpr std::string_view kRelativePath = "relativePath";
constexpr std::string_view kAccepted = "accepted";
constexpr std::string_view kReason = "reason";
} // namespace keys

// Evaluated at compile time: if the key named no DevicePlatform, dereferencing the empty optional
// would not be a constant expression and the build would stop. parsePeerPlatform uses this as its
// last resort.
constexpr DevicePlatform kLocalPlatform = *parseEnum<DevicePlatform>(local_platform::kOperatingSystemKey);

// Ports read from the wire are used only when they can be connected to.
constexpr std::int64_t kMinPort = 1;
constexpr std::int64_t kMaxPort = 65535;

// ---------------------------------------------------------------------------------------------------
// Writers

Json packet(std::string_view type) {
    Json object = Json::object();
    object[keys::kType] = type;
    return object;
}

// Every packet that concerns a transfer or a message starts from this, because
// fileTransferFromFields drops a packet whose id is missing or empty.
Json transferPacket(std::string_view type, std::string_view id) {
    Json object = packet(type);
    object[keys::kId] = id;
    return object;
}

// Writes the keys that profileEvent reads back. The avatar image key is written even when the
// image is empty, so a receiver sees it as provided; packets built without this block, such as an
// acknowledgement, leave it out and say nothing about the avatar.
void appendProfile(Json& object, const ProfileBlock& profile) {
    object[keys::kStableDeviceId] = profile.stableDeviceId;
    object[keys::kName] = profile.name;
    object[keys::kAvatarAsset] = profile.avatarAsset;
    object[keys::kAvatarImageBase64] = profile.avatarImageBase64;
    object[keys::kDeviceName] = profile.deviceName;
    object[keys::kPlatform] = profile.platform;
    object[keys::kPort] = profile.port;
}

std::string toLine(const Json& object) {
    std::string line = compactJsonText(object);
    // The line break marks the end of a packet. It cannot be mistaken for content, since JSON
    // requires line breaks inside strings to be escaped and the compact form puts none between
    // values.
    line.push_back('\n');
    return line;
}

Json identityPacket(std::string_view type, std::string_view peerId, const ProfileBlock& profile) {
    Json object = packet(type);
    object[keys::kPeerId] = peerId;
    appendProfile(object, profile);
    return object;
}

// The key is written without escaping, so only keys free of quotes, backslashes and control
// characters may be passed. The separator is '{' for the first key of the object and ',' for the
// later ones.
void appendKey(std::string& out, char separator, std::string_view key) {
    out.push_back(separator);
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// A "fileChunk" line up to the payload's value; room is reserved for a payload of `payloadSize`.
std::string fileChunkKeys(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset,
                          std::size_t payloadSize) {
    // Room for the keys, two integers and the quotes; the payload and the id dominate.
    constexpr std::size_t kFraming = 128;
    std::string line;
    // Without the id and payload the finished line has 72 fixed characters, and two integers of at
    // most 20 characters bring that to 112, within the 128 reserved. An id or payload that needs
    // no escaping therefore never makes the string grow again.
    line.reserve(kFraming + transferId.size() + payloadSize);
    // The order of the keys and the absence of spaces are what readCanonicalChunk matches. Another
    // order would still be valid JSON, but each chunk would then take the slower general route at
    // the receiver.
    appendKey(line, '{', keys::kType);
    appendJsonString(line, packet_types::kFileChunk);
    appendKey(line, ',', keys::kId);
    appendJsonString(line, transferId);
    appendKey(line, ',', keys::kChunkIndex);
    appendInteger(line, chunkIndex);
    appendKey(line, ',', keys::kOffset);
    appendInteger(line, offset);
    appendKey(line, ',', keys::kPayloadBase64);
    return line;
}

// ---------------------------------------------------------------------------------------------------
// Reader

// The keys the reader looks at; anything else in a packet is ignored.
enum class Field : std::uint8_t {
    // The values count up from 0 and serve as indexes into kFieldKeys, m_values and m_present. A
    // new entry goes at the same place in both lists; one added after port also requires the
    // assertion below to name the new last entry.
    type,
    peerId,
    probe,
    id,
    kind,
    text,
    fileName,
    bytes,
    payloadBase64,
    attachments,
    timestamp,
    chunkIndex,
    offset,
    folderName,
    fileCount,
    relativePath,
    accepted,
    reason,
    stableDeviceId,
    name,
    avatarAsset,
    avatarImageBase64,
    deviceName,
    platform,
    port,
};

constexpr std::array kFieldKeys{
    keys::kType,           keys::kPeerId,
    keys::kProbe,          keys::kId,
    keys::kKind,           keys::kText,
    keys::kFileName,       keys::kBytes,
    keys::kPayloadBase64,  keys::kAttachments,
    keys::kTimestamp,      keys::kChunkIndex,
    keys::kOffset,         keys::kFolderName,
    keys::kFileCount,      keys::kRelativePath,
    keys::kAccepted,       keys::kReason,
    keys::kStableDeviceId, keys::kName,
    keys::kAvatarAsset,    keys::kAvatarImageBase64,
    keys::kDeviceName,     keys::kPlatform,
    keys::kPort,
};
// Checks only that both lists have the same length, here 25 entries with port at 24. Two swapped
// keys would still compile and make the reader take one field for another.
static_assert(kFieldKeys.size() == static_cast<std::size_t>(Field::port) + 1);

// Turns a view into the parser's buffers into an owned string. Events outlive the line they came
// from, so text must pass through a copy like this before it is stored in one.
std::optional<std::string> copied(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::in_place, *text) : std::nullopt;
}

// The known keys of one packet object, each at its last occurrence (as common JSON decoders read a
// repeated key), with the typed readers of the packet rules.
class PacketFields {
public:
    // A packet without any of the known keys.
    PacketFields() = default;

    // The stored elements refer to the parser's document, so this object and the views it hands
    // out are valid only until that parser reads another line or is replaced.
    explicit PacketFields(simdjson::dom::object object) {
        for (const simdjson::dom::key_value_pair field : object) {
            for (std::size_t index = 0; index < kFieldKeys.size(); ++index) {
                if (kFieldKeys[index] == field.key) {
                    // A later occurrence overwrites the slot: {"id":"a","id":"b"} reads as "b". If
                    // the later value is null, the slot holds null and the earlier text is gone.
                    m_values[index] = field.value;
                    m_present[index] = true;
                    break;
                }
            }
        }
    }

    // Tells whether the key occurred at all, even with the value null, unlike the typed readers,
    // which treat null as missing.
    bool has(Field field) const { return m_present[index(field)]; }

    // Text, or nothing when missing or null; any other type raises JsonTypeError naming the key.
    std::optional<std::string_view> text(Field field) const {
        const auto* value = present(field);
        if (value == nullptr) {
            return std::nullopt;
        }
        std::string_view text;
        if (value->get_string().get(text) != simdjson::SUCCESS) {
            // Raised errors are caught in Parser::read, which reports the whole packet as
            // ParseFailed. A wrongly typed text field therefore costs the packet, whereas a
            // wrongly typed number or boolean just reads as nothing.
            throw JsonTypeError(kFieldKeys[index(field)]);
        }
        return text;
    }

    // Text when the value is text; otherwise nothing, never an error.
    std::optional<std::string_view> textIfString(Field field) const {
        const auto* value = present(field);
        std::string_view text;
        if (value == nullptr || value->get_string().get(text) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return text;
    }

    // A JSON integer that fits 64 bits; a number with a fraction or exponent is not one.
    std::optional<std::int64_t> integer(Field field) const {
        const auto* value = present(field);
        // The parser keeps integers as integers; an unsigned one beyond the signed range fails here.
        std::int64_t number = 0;
        if (value == nullptr || value->get_int64().get(number) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return number;
    }

    // The transfer packets' integer rule: integers as they are, other numbers truncated toward zero,
    // numbers outside the 64-bit range and everything else nothing.
    std::optional<std::int64_t> truncatedInteger(Field field) const {
        // Integers are tried first because a double holds only 53 bits of precision:
        // 9007199254740993 read as a double would become 9007199254740992.
        if (const auto number = integer(field)) {
            return number;
        }
        const auto* value = present(field);
        double real = 0;
        if (value == nullptr || value->get_double().get(real) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        // Both bounds are exact doubles: -2^63 fits, 2^63 does not.
        constexpr double kLowest = -9223372036854775808.0;
        constexpr double kBeyondHighest = 9223372036854775808.0;
        // Converting a double outside the target range is undefined behaviour in C++, so the range
        // is settled before the cast. Thus 7.9 gives 7, -7.9 gives -7 and 1e3 gives 1000, while
        // 1e19 gives nothing. An unsigned integer too big for the signed range also arrives here
        // as a double and is refused.
        if (!(real >= kLowest && real < kBeyondHighest)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(std::trunc(real));
    }

    // A JSON boolean; anything else is nothing.
    std::optional<bool> boolean(Field field) const {
        const auto* value = present(field);
        bool flag = false;
        if (value == nullptr || value->get_bool().get(flag) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return flag;
    }

    // The elements of a list, or nothing when the value is not one.
    std::optional<simdjson::dom::array> list(Field field) const {
        const auto* value = present(field);
        simdjson::dom::array array;
        if (value == nullptr || value->get_array().get(array) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return array;
    }

private:
    static constexpr std::size_t index(Field field) { return static_cast<std::size_t>(field); }

    // The value unless it is missing or null.
    const simdjson::dom::element* present(Field field) const {
        const std::size_t slot = index(field);
        // The presence flag is tested first, since a slot whose key never occurred holds a default
        // element with no document behind it, on which is_null must not be called.
        return m_present[slot] && !m_values[slot].is_null() ? &m_values[slot] : nullptr;
    }

    std::array<simdjson::dom::element, kFieldKeys.size()> m_values{};
    std::array<bool, kFieldKeys.size()> m_present{};
};

DateTime timestampOrNow(const PacketFields& fields, const DateTime& now) {
    const auto text = fields.text(Field::timestamp);
    if (!text) {
        return now;
    }
    // A text that is not a valid ISO 8601 time falls back to the local time just like a missing
    // one. A timestamp of another type, such as a number, raises JsonTypeError from text()
    // instead.
    return DateTime::parseIso8601(*text).value_or(now);
}

std::optional<int> portOrNull(const PacketFields& fields) {
    // Uses the strict integer rule, so 8080.0 is no port. The range check also makes the narrowing
    // to int lossless: 65535 passes, while 0 and 70000 give nothing, leaving the event without a
    // port.
    const auto port = fields.integer(Field::port);
    if (!port || *port < kMinPort || *port > kMaxPort) {
        return std::nullopt;
    }
    return static_cast<int>(*port);
}

// The event of a packet that names its sender in the profile block (every key may be missing).
PeerLinkEvent profileEvent(std::string_view peerId, const PacketFields& fields) {
    PeerLinkEvent event;
    // The id comes from the caller, not from the fields. For a hello it is the id the packet
    // claims; for other packets it is the one the connection is already known by, so a differing
    // peerId key in them has no effect.
    event.peerId = std::string(peerId);
    event.state = PeerLinkState::connected;
    event.stableDeviceId = copied(fields.text(Field::stableDeviceId));
    event.name = copied(fields.text(Field::name));
    event.avatarAsset = copied(fields.text(Field::avatarAsset));
    event.avatarImageBase64 = copied(fields.text(Field::avatarImageBase64));
    // Separates two cases that look alike in avatarImageBase64: a key sent as null gives an empty
    // optional with this flag true, a key left out gives the same empty optional with the flag
    // false.
    event.avatarImageProvided = fields.has(Field::avatarImageBase64);
    event.deviceName = copied(fields.text(Field::deviceName));
    event.platform = parsePeerPlatform(fields.text(Field::platform), peerId);
    event.port = portOrNull(fields);
    return event;
}

std::optional<TransferMessage> messageFromFields(std::string_view peerId, const PacketFields& fields,
                                                 const DateTime& now) {
    // The kind is the only key a message cannot do without. The text fields read next may be
    // missing or null, yet any one of another type still raises JsonTypeError and fails the
    // packet.
    const auto kindName = fields.text(Field::kind);
    if (!kindName) {
        return std::nullopt;
    }
    auto payloadBase64 = copied(fields.text(Field::payloadBase64));
    auto fileName = copied(fields.text(Field::fileName));
    auto id = copied(fields.text(Field::id));
    auto text = copied(fields.text(Field::text));
    const DateTime timestamp = timestampOrNow(fields, now);
    if (!id) {
        // A message without an id gets one from the receive time, so with now at 1500 microseconds
        // it becomes "remote-1500". An id that is present but empty is kept as it is.
        id = "remote-" + std::to_string(now.microsecondsSinceEpoch());
    }
    std::vector<TransferAttachment> attachments;
    if (const auto list = fields.list(Field::attachments)) {
        for (const simdjson::dom::element item : *list) {
            // An entry that does not read as an attachment is skipped and the others are kept in
            // their order, so one bad entry does not lose the message.
            if (auto attachment = TransferAttachment::fromJson(jsonFromElement(item))) {
                attachments.push_back(std::move(*attachment));
            }
        }
    }
    TransferMessage message;
    message.id = std::move(*id);
    message.contactId = std::string(peerId);
    // A kind name this build does not know is shown as text rather than refused; fileStart packets
    // fall back to file in the same case.
    message.kind = parseEnum<TransferKind>(*kindName).value_or(TransferKind::text);
    message.direction = TransferDirection::incoming;
    message.timestamp = timestamp;
    message.status = TransferStatus::received;
    message.text = std::move(text);
    message.fileName = std::move(fileName);
    // Messages use the strict integer rule, unlike the transfer packets: a size of 12.5 leaves
    // bytes empty here, while a fileStart with the same size would read as 12.
    message.bytes = fields.integer(Field::bytes);
    message.payloadBase64 = std::move(payloadBase64);
    message.attachments = std::move(attachments);
    return message;
}

// Shared by the short route and the general reader, so a chunk gives the same event whichever way
// its line was read. The payload stays base64 text here and is not decoded or checked.
FileTransferEvent chunkEvent(std::string_view id, std::int64_t chunkIndex, std::int64_t offset,
                             std::string_view payloadBase64) {
    FileTransferEvent chunk;
    chunk.type = FileTransferEventType::chunk;
    chunk.id = std::string(id);
    chunk.chunkIndex = chunkIndex;
    chunk.offset = offset;
    chunk.payloadBase64 = std::string(payloadBase64);
    return chunk;
}

std::optional<FileTransferEvent> fileTransferFromFields(const PacketFields& fields, const DateTime& now) {
    namespace types = packet_types;
    const auto type = fields.text(Field::type);
    const auto id = fields.text(Field::id);
    // Also filters out packets that carry no id, such as a keepalive: it matches no earlier case
    // in readPacket, arrives here and is dropped without an event.
    if (!type || !id || id->empty()) {
        return std::nullopt;
    }
    // Starts an event with the two members every transfer packet has; the branches below fill in
    // only what their type carries, after checking it. It returns an optional so that the branches
    // can return its result directly.
    auto event = [&](FileTransferEventType eventType) {
        FileTransferEvent result;
        result.type = eventType;
        result.id = std::string(*id);
        return std::optional<FileTransferEvent>(std::move(result));
    };

    if (*type == types::kFileChunk) {
        const auto chunkIndex = fields.truncatedInteger(Field::chunkIndex);
        const auto offset = fields.truncatedInteger(Field::offset);
        const auto payload = fields.text(Field::payloadBase64);
        // An empty payload counts as missing. readCanonicalChunk refuses empty payloads too, which
        // sends such a line here to be dropped.
        if (!chunkIndex || !offset || !payload || payload->empty()) {
            return std::nullopt;
        }
        return chunkEvent(*id, *chunkIndex, *offset, *payload);
    }
    if (*type == types::kFileChunkAck) {
        const auto chunkIndex = fields.truncatedInteger(Field::chunkIndex);
        const auto offset = fields.truncatedInteger(Field::offset);
        // Both numbers are required, because an acknowledgement must name the chunk it answers; a
        // packet with only one of them is dropped.
        if (!chunkIndex || !offset) {
            return std::nullopt;
        }
        auto ack = event(FileTransferEventType::chunkAck);
        ack->chunkIndex = chunkIndex;
        ack->offset = offset;
        return ack;
    }
    if (*type == types::kFileStart) {
        const auto kindName = fields.text(Field::kind);
        const auto fileName = fields.text(Field::fileName);
        const auto bytes = fields.truncatedInteger(Field::bytes);
        const DateTime timestamp = timestampOrNow(fields, now);
        if (!kindName || !fileName || !bytes) {
            return std::nullopt;
        }
        auto start = event(FileTransferEventType::start);
        start->kind = parseEnum<TransferKind>(*kindName).value_or(TransferKind::file);
        start->fileName = copied(fileName);
        start->bytes = bytes;
        start->timestamp = timestamp;
        return start;
    }
    if (*type == types::kFilePause) {
        return event(FileTransferEventType::pause);
    }
    if (*type == types::kFileResume) {
        const auto offset = fields.truncatedInteger(Field::offset);
        if (!offset) {
            return std::nullopt;
        }
        auto resume = event(FileTransferEventType::resume);
        resume->offset = offset;
        return resume;
    }
    if (*type == types::kFileComplete) {
        return event(FileTransferEventType::complete);
    }
    if (*type == types::kFolderStart) {
        const auto folderName = fields.text(Field::folderName);
        const auto bytes = fields.truncatedInteger(Field::bytes);
        const auto fileCount = fields.truncatedInteger(Field::fileCount);
        const DateTime timestamp = timestampOrNow(fields, now);
        if (!folderName || !bytes || !fileCount) {
            return std::nullopt;
        }
        auto start = event(FileTransferEventType::folderStart);
        // A folder's name travels under its own key on the wire but is delivered in fileName, so
        // consumers tell the two apart by the event type, folderStart or start.
        start->fileName = copied(folderName);
        start->bytes = bytes;
        start->fileCount = fileCount;
        start->timestamp = timestamp;
        return start;
    }
    if (*type == types::kFolderFile) {
        const auto relativePath = fields.text(Field::relativePath);
        const auto bytes = fields.truncatedInteger(Field::bytes);
        if (!relativePath || relativePath->empty() || !bytes) {
            return std::nullopt;
        }
        auto file = event(FileTransferEventType::folderFile);
        file->relativePath = copied(relativePath);
        file->bytes = bytes;
        return file;
    }
    if (*type == types::kFolderComplete) {
        return event(FileTransferEventType::folderComplete);
    }
    if (*type == types::kMessageDecision) {
        const auto accepted = fields.boolean(Field::accepted);
        // Only a real JSON boolean counts. With "yes", 1 or null the decision is dropped instead
        // of being taken as a refusal.
        if (!accepted) {
            return std::nullopt;
        }
        auto decision = event(FileTransferEventType::decision);
        decision->accepted = accepted;
        // The reason is optional and read leniently: a value that is not text is ignored and the
        // decision still gets through, where text() would fail the whole packet.
        decision->reason = copied(fields.textIfString(Field::reason));
        return decision;
    }
    if (*type == types::kMessageRecall) {
        return event(FileTransferEventType::recall);
    }
    // Types unknown to this build end here and are dropped, so a peer may send new packet types
    // without causing an error.
    return std::nullopt;
}

// True when every byte of `text` is ASCII that a JSON string holds as it is: no control character, no
// quote, no backslash. Chunk payloads (350 KB) are checked 16 bytes at a time.
bool isVerbatimAsciiText(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t position = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // As signed bytes, the control characters and every non-ASCII byte are below the space.
    const auto unfit = [&](std::size_t at) {
        // An unaligned load, as the text starts at an arbitrary place inside the received line.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        return _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    };
    // Four blocks are combined so that one test covers 64 bytes. For a text of 100 bytes this loop
    // checks 0 to 63, the next one 64 to 95, and the plain loop the last four.
    for (; position + 64 <= size; position += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(unfit(position), unfit(position + 16)),
                                         _mm_or_si128(unfit(position + 32), unfit(position + 48)));
        if (_mm_movemask_epi8(any) != 0) {
            return false;
        }
    }
    for (; position + 16 <= size; position += 16) {
        if (_mm_movemask_epi8(unfit(position)) != 0) {
            return false;
        }
    }
#endif
    // Finishes the tail that is shorter than 16 bytes, or checks the whole text on builds without
    // SSE2. Its condition must accept the same bytes as the vector test, or the route a line takes
    // would depend on the platform.
    for (; position < size; ++position) {
        const auto byte = static_cast<unsigned char>(data[position]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
            return false;
        }
    }
    return true;
}

// Reads `literal` at `position` and moves past it.
bool skipLiteral(std::string_view line, std::size_t& position, std::string_view literal) {
    // The position must not exceed the line's length, or substr throws std::out_of_range. Callers
    // keep to this by moving only past characters they have matched; on a mismatch the position
    // stays where it was.
    if (line.substr(position, literal.size()) != literal) {
        return false;
    }
    position += literal.size();
    return true;
}

// A JSON integer without sign, exponent or leading zero that surely fits 64 bits, moving past it.
std::optional<std::int64_t> readPlainInteger(std::string_view line, std::size_t& position) {
    constexpr std::size_t kMaxDigits = 18;
    std::size_t end = position;
    // Takes up to 19 digits, one more than allowed, so that a number that is too long is noticed
    // below instead of being cut after its 18th digit.
    while (end < line.size() && end - position <= kMaxDigits && line[end] >= '0' && line[end] <= '9') {
        ++end;
    }
    const std::size_t digits = end - position;
    // Any 18-digit number is below 9223372036854775807, so the conversion cannot overflow. "0" is
    // accepted, "007" is not, as JSON forbids leading zeros. For "12.5" this reads 12, and the
    // caller then fails to find its next literal at the dot.
    if (digits == 0 || digits > kMaxDigits || (digits > 1 && line[position] == '0')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    std::from_chars(line.data() + position, line.data() + end, value);
    position = end;
    return value;
}

// A chunk line exactly as writers produce it: {"type":"fileChunk","id":"<id>","chunkIndex":<n>,
// "offset":<n>,"payloadBase64":"<text>"}, with an id and a text that need no unescaping. Such a line
// is valid JSON and reads as the general reader would read it, without building a document or copying
// the payload more than once; any other line (other key order, escapes, spaces, other numbers) is left
// to the general reader.
struct CanonicalChunk {
    std::string_view id;
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0;
    std::string_view payloadBase64;
};

std::optional<CanonicalChunk> readCanonicalChunk(std::string_view line) {
    constexpr std::string_view kStart = R"({"type":"fileChunk","id":")";
    constexpr std::string_view kEnd = R"("})";
    // The end is matched without a line break, so the short route applies only to a line passed in
    // without its trailing newline.
    if (!line.starts_with(kStart) || !line.ends_with(kEnd)) {
        return std::nullopt;
    }
    std::size_t position = kStart.size();
    const std::size_t idEnd = line.find('"', position);
    CanonicalChunk chunk;
    chunk.id = line.substr(position, idEnd - position);
    if (idEnd == std::string_view::npos || chunk.id.empty() || !isVerbatimAsciiText(chunk.id)) {
        return std::nullopt;
    }
    position = idEnd + 1;
    std::optional<std::int64_t> chunkIndex;
    std::optional<std::int64_t> offset;
    // The literals are matched in sequence, each moving the position on for the next step. The
    // last condition demands at least one payload character before the closing quote and brace,
    // and also rejects a line in which the payload's opening quote would be the same character as
    // its closing one.
    if (!skipLiteral(line, position, R"(,"chunkIndex":)") || !(chunkIndex = readPlainInteger(line, position)) ||
        !skipLiteral(line, position, R"(,"offset":)") || !(offset = readPlainInteger(line, position)) ||
        !skipLiteral(line, position, R"(,"payloadBase64":")") || position + kEnd.size() >= line.size()) {
        return std::nullopt;
    }
    chunk.chunkIndex = *chunkIndex;
    chunk.offset = *offset;
    chunk.payloadBase64 = line.substr(position, line.size() - kEnd.size() - position);
    // This check also proves that nothing follows the payload. Further keys after it would put a
    // quote inside the supposed text, and the general reader must see them because a repeated key
    // takes its last value.
    if (!isVerbatimAsciiText(chunk.payloadBase64)) {
        return std::nullopt;
    }
    return chunk;
}

ReceivedPacket dropped() {
    return ReceivedPacket{};
}

// Kept for text that is not valid JSON and for text fields of the wrong type. Packets that parse
// but are unknown, incomplete or come before a hello go through dropped() instead.
ReceivedPacket parseFailed(std::string error) {
    ReceivedPacket packet;
    packet.kind = ReceivedPacket::Kind::ParseFailed;
    packet.error = std::move(error);
    return packet;
}

ReceivedPacket eventPacket(PeerLinkEvent event) {
    ReceivedPacket packet;
    packet.kind = ReceivedPacket::Kind::Event;
    packet.event = std::move(event);
    return packet;
}

// What a packet object means on its connection.
ReceivedPacket readPacket(const PacketFields& fields, std::optional<std::string_view> identifiedPeerId,
                          const DateTime& now) {
    namespace types = packet_types;
    // Read leniently, so that a packet with a non-text type is dropped before the hello. On an
    // identified connection it goes on to fileTransferFromFields, where text() raises and the
    // packet is reported as failed.
    const auto type = fields.textIfString(Field::type);
    // Tested before the identity check because a hello is what supplies the identity. It is
    // accepted on an identified connection as well, and the caller receives the claimed id in
    // helloPeerId. Without a text peerId the packet falls through to the cases below.
    if (type == types::kHello) {
        if (const auto helloPeerId = fields.textIfString(Field::peerId)) {
            ReceivedPacket packet;
            packet.kind = ReceivedPacket::Kind::Hello;
            packet.helloPeerId = std::string(*helloPeerId);
            // Only the boolean true marks a probe; a missing key, null or the text "true" all give
            // false.
            packet.probe = fields.boolean(Field::probe) == true;
            packet.event = profileEvent(*helloPeerId, fields);
            return packet;
        }
    }
    // Until the connection has an identity there is no peer to attribute an event to, so anything
    // but a hello is ignored.
    if (!identifiedPeerId) {
        return dropped();
    }
    const std::string_view peerId = *identifiedPeerId;
    if (type == types::kProfile) {
        return eventPacket(profileEvent(peerId, fields));
    }
    if (type == types::kMessage) {
        auto message = messageFromFields(peerId, fields, now);
        if (!message) {
            return dropped();
        }
        // Built from the same fields, so a message also refreshes what is known about its sender.
        // A profile key of the wrong type raises here and the message is lost with it.
        PeerLinkEvent event = profileEvent(peerId, fields);
        event.message = std::move(message);
        return eventPacket(std::move(event));
    }
    auto fileTransfer = fileTransferFromFields(fields, now);
    if (!fileTransfer) {
        return dropped();
    }
    // Transfer packets without a profile block, such as a pause, yield an event whose profile
    // members are empty, with the platform guessed by parsePeerPlatform from the peer id.
    PeerLinkEvent event = profileEvent(peerId, fields);
    event.fileTransfer = std::move(fileTransfer);
    return eventPacket(std::move(event));
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < lowerPrefix.size(); ++index) {
        // Only the text is lowered, so the prefix must already be in lower case: "Android-7"
        // starts with "android-", but nothing would ever match a prefix written "Android-".
        char byte = text[index];
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
        if (byte != lowerPrefix[index]) {
            return false;
        }
    }
    return true;
}

bool startsWithAnyIgnoringAsciiCase(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const std::string_view prefix : prefixes) {
        if (startsWithIgnoringAsciiCase(text, prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

namespace packet_writer {

std::string hello(std::string_view peerId, const ProfileBlock& profile) {
    return toLine(identityPacket(packet_types::kHello, peerId, profile));
}

std::string profile(std::string_view peerId, const ProfileBlock& profile) {
    return toLine(identityPacket(packet_types::kProfile, peerId, profile));
}

std::string keepalive() {
    return toLine(packet(packet_types::kKeepalive));
}

std::string message(const TransferMessage& message, const ProfileBlock& profile) {
    using record_json::orNull;
    Json object = transferPacket(packet_types::kMessage, message.id);
    object[keys::kKind] = enumName(message.kind);
    // Missing values are written as null instead of being left out, and the reader treats both
    // alike. The message thus comes back with the same empty members.
    object[keys::kText] = orNull(message.text);
    object[keys::kFileName] = orNull(message.fileName);
    object[keys::kBytes] = orNull(message.bytes);
    object[keys::kPayloadBase64] = orNull(message.payloadBase64);
    object[keys::kAttachments] = record_json::recordList(message.attachments);
    object[keys::kTimestamp] = message.timestamp.toIso8601();
    appendProfile(object, profile);
    return toLine(object);
}

std::string fileStart(std::string_view transferId, TransferKind kind, std::string_view fileName,
                      std::int64_t bytes, const DateTime& timestamp, const ProfileBlock& profile) {
    Json object = transferPacket(packet_types::kFileStart, transferId);
    object[keys::kKind] = enumName(kind);
    object[keys::kFileName] = fileName;
    object[keys::kBytes] = bytes;
    object[keys::kTimestamp] = timestamp.toIso8601();
    appendProfile(object, profile);
    return toLine(object);
}

// For callers that write the payload themselves: the line stops just after the opening quote, and
// they must add base64 text and then kFileChunkTail to complete it. No room is reserved for the
// payload.
std::string fileChunkHead(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset) {
    std::string line = fileChunkKeys(transferId, chunkIndex, offset, 0);
    line.push_back('"');
    return line;
}

std::string fileChunk(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset,
                      std::string_view payloadBase64) {
    std::string line = fileChunkKeys(transferId, chunkIndex, offset, payloadBase64.size());
    appendJsonString(line, payloadBase64);
    line.append("}\n");
    return line;
}

std::string fileChunkAck(std::string_view transferId, std::int64_t chunkIndex, std::int64_t offset) {
    Json object = transferPacket(packet_types::kFileChunkAck, transferId);
    object[keys::kChunkIndex] = chunkIndex;
    object[keys::kOffset] = offset;
    return toLine(object);
}

std::string filePause(std::string_view transferId) {
    return toLine(transferPacket(packet_types::kFilePause, transferId));
}

std::string fileResume(std::string_view transferId, std::int64_t offset) {
    Json object = transferPacket(packet_types::kFileResume, transferId);
    object[keys::kOffset] = offset;
    return toLine(object);
}

std::string fileComplete(std::string_view transferId) {
    return toLine(transferPacket(packet_types::kFileComplete, transferId));
}

std::string folderStart(std::string_view transferId, std::string_view folderName, std::int64_t bytes,
                        std::int64_t fileCount, const DateTime& timestamp, const ProfileBlock& profile) {
    Json object = transferPacket(packet_types::kFolderStart, transferId);
    object[keys::kFolderName] = folderName;
    object[keys::kBytes] = bytes;
    object[keys::kFileCount] = fileCount;
    object[keys::kTimestamp] = timestamp.toIso8601();
    appendProfile(object, profile);
    return toLine(object);
}

std::string folderFile(std::string_view transferId, std::string_view relativePath, std::int64_t bytes) {
    Json object = transferPacket(packet_types::kFolderFile, transferId);
    object[keys::kRelativePath] = relativePath;
    object[keys::kBytes] = bytes;
    return toLine(object);
}

std::string folderComplete(std::string_view transferId) {
    return toLine(transferPacket(packet_types::kFolderComplete, transferId));
}

std::string messageDecision(std::string_view messageId, bool accepted,
                            std::optional<std::string_view> reason) {
    Json object = transferPacket(packet_types::kMessageDecision, messageId);
    object[keys::kAccepted] = accepted;
    // Without a reason the key is left out entirely, which the reader turns into an empty
    // optional.
    if (reason) {
        object[keys::kReason] = *reason;
    }
    return toLine(object);
}

std::string messageRecall(std::string_view messageId) {
    return toLine(transferPacket(packet_types::kMessageRecall, messageId));
}

} // namespace packet_writer

namespace {

// The chunk's line with its payload encoded straight into the line's own buffer: no payload text of
// its own and no copy of the line.
QByteArray fileChunkLine(const FileChunkPacket& chunk) {
    const std::string head = packet_writer::fileChunkHead(chunk.id, chunk.chunkIndex, chunk.offset);
    const std::size_t textSize = base64EncodedSize(chunk.payload.size());
    const std::string_view tail = packet_writer::kFileChunkTail;
    // The buffer starts with undefined contents, so the three writes below have to cover it
    // without a gap. In particular base64EncodeTo must write exactly the number of characters
    // base64EncodedSize announced, or stray bytes would end up in the line.
    QByteArray line(static_cast<qsizetype>(head.size() + textSize + tail.size()), Qt::Uninitialized);
    char* out = line.data();
    std::memcpy(out, head.data(), head.size());
    base64EncodeTo(out + head.size(), chunk.payload);
    std::memcpy(out + head.size() + textSize, tail.data(), tail.size());
    return line;
}

// The line of every packet but the chunk, as the positional writers build it.
std::string textLine(const PeerPacket& packet, const ProfileBlock& profile) {
    namespace write = packet_writer;
    // The branch is chosen at compile time for each record type. Packets that write the profile
    // block get the one passed in here, so they carry the sender's profile as it is when the line
    // is built, not when the packet was created.
    return std::visit(
        [&profile](const auto& record) -> std::string {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, HelloPacket>) {
                return write::hello(record.peerId, profile);
            } else if constexpr (std::is_same_v<Record, ProfilePacket>) {
                return write::profile(record.peerId, profile);
            } else if constexpr (std::is_same_v<Record, KeepalivePacket>) {
                return write::keepalive();
            } else if constexpr (std::is_same_v<Record, MessagePacket>) {
                return write::message(record.message, profile);
            } else if constexpr (std::is_same_v<Record, FileStartPacket>) {
                return write::fileStart(record.id, record.kind, record.fileName, record.bytes, record.timestamp,
                                        profile);
            } else if constexpr (std::is_same_v<Record, FileChunkPacket>) {
                return {}; // written by fileChunkLine
            } else if constexpr (std::is_same_v<Record, FileChunkAckPacket>) {
                return write::fileChunkAck(record.id, record.chunkIndex, record.offset);
            } else if constexpr (std::is_same_v<Record, FilePausePacket>) {
                return write::filePause(record.id);
            } else if constexpr (std::is_same_v<Record, FileResumePacket>) {
                return write::fileResume(record.id, record.offset);
            } else if constexpr (std::is_same_v<Record, FileCompletePacket>) {
                return write::fileComplete(record.id);
            } else if constexpr (std::is_same_v<Record, FolderStartPacket>) {
                return write::folderStart(record.id, record.folderName, record.bytes, record.fileCount,
                                          record.timestamp, profile);
            } else if constexpr (std::is_same_v<Record, FolderFilePacket>) {
                return write::folderFile(record.id, record.relativePath, record.bytes);
            } else if constexpr (std::is_same_v<Record, FolderCompletePacket>) {
                return write::folderComplete(record.id);
            } else if constexpr (std::is_same_v<Record, MessageDecisionPacket>) {
                return write::messageDecision(record.id, record.accepted, record.reason);
            } else {
                // Makes the last branch explicit: a type newly added to PeerPacket without a
                // branch of its own fails to compile here instead of being written as a recall.
                static_assert(std::is_same_v<Record, MessageRecallPacket>);
                return write::messageRecall(record.id);
            }
        },
        packet);
}

} // namespace

std::string_view packetType(const PeerPacket& packet) {
    // Needs no instance data, only the static kType that each record type in the variant has to
    // declare.
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::kType; }, packet);
}

QByteArray packetLine(const PeerPacket& packet, const ProfileBlock& profile) {
    // Chunks must be caught before textLine, which returns an empty string for them.
    if (const auto* chunk = std::get_if<FileChunkPacket>(&packet)) {
        return fileChunkLine(*chunk);
    }
    return QByteArray::fromStdString(textLine(packet, profile));
}

// ---------------------------------------------------------------------------------------------------

struct PeerPacketReader::Parser {
    // Lines up to this size keep the parser's buffers for the next line (chunk lines are about
    // 350 KB); after a bigger one they are given back, so an idle connection holds little memory.
    static constexpr std::size_t kKeptCapacity = 1024 * 1024;

    // The parser copies each line into its own padded buffer, reused from line to line.
    simdjson::dom::parser parser;

    ReceivedPacket read(std::string_view line, std::optional<std::string_view> identifiedPeerId,
                        const DateTime& now) {
        simdjson::dom::element root;
        // Replaces the parser's previous document, which invalidates elements and views taken from
        // an earlier line.
        if (const auto error = parser.parse(line.data(), line.size()).get(root)) {
            return parseFailed(simdjson::error_message(error));
        }
        simdjson::dom::object object;
        // Valid JSON that is not an object, such as [] or 5, is no packet and is dropped without
        // an error.
        if (root.get_object().get(object) != simdjson::SUCCESS) {
            return dropped();
        }
        try {
            // The fields and views live only inside this call; readPacket returns owned copies, so
            // the result remains valid when the parser is reused.
            return readPacket(PacketFields(object), identifiedPeerId, now);
        } catch (const JsonTypeError& error) {
            return parseFailed(error.what());
        }
    }
};

PeerPacketReader::PeerPacketReader() : m_parser(std::make_unique<Parser>()) {}

// Defined here because the unique_ptr needs the complete Parser type to delete it, and the type is
// known only in this source file.
PeerPacketReader::~PeerPacketReader() = default;

ReceivedPacket PeerPacketReader::read(std::string_view line, std::optional<std::string_view> identifiedPeerId,
                                      const DateTime& now) {
    if (const auto chunk = readCanonicalChunk(line)) {
        // Keeps to the rule readPacket applies: a chunk that arrives before the hello is dropped.
        if (!identifiedPeerId) {
            return dropped();
        }
        // A matched line has no profile keys, so empty fields produce the same profile part the
        // general reader would: no names, no avatar provided, and the platform derived from the
        // peer id.
        PeerLinkEvent event = profileEvent(*identifiedPeerId, PacketFields());
        event.fileTransfer = chunkEvent(chunk->id, chunk->chunkIndex, chunk->offset, chunk->payloadBase64);
        return eventPacket(std::move(event));
    }
    ReceivedPacket packet = m_parser->read(line, identifiedPeerId, now);
    // Must come after the packet is read, since replacing the parser frees the document the fields
    // pointed into. The size of the line decides, not the result, so the memory is also given back
    // when parsing failed.
    if (line.size() > Parser::kKeptCapacity) {
        m_parser->parser = simdjson::dom::parser();
    }
    return packet;
}

// Decides in three steps: a platform name this build knows wins, then the prefix of the peer id,
// then the local platform. So "TS-Android-42" without a name gives android, an unknown name is
// treated like a missing one, and an id such as "desk-1" ends with kLocalPlatform.
DevicePlatform parsePeerPlatform(std::optional<std::string_view> platform, std::string_view peerId) {
    if (platform) {
        if (const auto named = parseEnum<DevicePlatform>(*platform)) {
            return *named;
        }
    }
    // Peer ids are compared in lower case; only ASCII letters matter, as every prefix is ASCII.
    if (startsWithAnyIgnoringAsciiCase(peerId, {"ts-android-", "android-"})) {
        return DevicePlatform::android;
    }
    // The simulator's fixed id "ts-ios-simulator" is among these.
    if (startsWithAnyIgnoringAsciiCase(peerId, {"ts-ios-", "ios-"})) {
        return DevicePlatform::ios;
    }
    if (startsWithAnyIgnoringAsciiCase(peerId, {"ts-windows-", "windows-"})) {
        return DevicePlatform::windows;
    }
    if (startsWithAnyIgnoringAsciiCase(peerId, {"ts-macos-", "macos-", "mac-"})) {
        return DevicePlatform::macos;
    }
    return kLocalPlatform;
}

} // namespace vantrel
