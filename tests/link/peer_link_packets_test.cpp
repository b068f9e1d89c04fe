/*
 * Checks the text format of the peer link in both directions: the packet_writer functions must
 * give exact lines, and PeerPacketReader must turn lines into the right kind of packet with the
 * right fields. Fixed inputs (a sender id, two times, a profile, an image message) feed
 * table-driven tests, and each reading test sends its rows through one reader, so a line can also
 * show what an earlier one left behind. A separate group holds chunk lines to the same result
 * whether they are in the writer's exact spelling or another. The last tests join the two sides by
 * reading written packets back. The reader is given the line without its line feed, the peer id of
 * the connection (none before a hello) and the current time.
 */
#include "link/peer_link_packets.h"

#include "models/record_printers.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vantrel {

// GoogleTest finds this overload through the namespace of the argument's type, so it has to stay
// in vantrel, outside the unnamed namespace. It makes a failed comparison of kinds print a name
// rather than a number.
void PrintTo(ReceivedPacket::Kind kind, std::ostream* out) {
    // Indexed by the enumerator's integer value: the names must keep the order of the enum, and a
    // new enumerator needs an entry here, or the lookup would run past the end.
    constexpr const char* kNames[] = {"Dropped", "ParseFailed", "Hello", "Event"};
    *out << kNames[static_cast<int>(kind)];
}

namespace {

using Kind = ReceivedPacket::Kind;

// The android prefix matters: packets without a platform of their own get theirs from this id, and
// the read-back test expects android for them.
constexpr std::string_view kSender = "ts-android-7f3k2a";
// The fraction has six digits, so code that kept only milliseconds would fail the comparisons.
const DateTime kTime = *DateTime::parseIso8601("2024-05-01T14:03:09.120456Z");
// The time handed to the reader as "now". It lies hours after kTime (21:46:40 against 14:03:09
// UTC), so a test can tell a timestamp read from the line from one the reader filled in.
const DateTime kNow = DateTime::fromMicrosecondsSinceEpoch(1'714'600'000'123'456);

// The values must stay in step with kProfileJson below, which spells out the same profile as JSON.
// The name brings in non-ASCII letters and quotes, the device name a tab and a bare control
// character, so one profile covers both what is escaped and what is written as it is.
ProfileBlock senderProfile() {
    return ProfileBlock{
        .stableDeviceId = "sd-android-0a1b2c3d4e5f",
        .name = "Zoë \"Z\" 東京",
        .avatarAsset = "avatar.fox",
        .avatarImageBase64 = "",
        .deviceName = "DESK\tTOP\x01",
        .platform = "android",
        .port = 45322,
    };
}

// Non-ASCII written as it is; quotes and control characters escaped.
constexpr std::string_view kProfileJson =
    R"("stableDeviceId":"sd-android-0a1b2c3d4e5f","name":"Zoë \"Z\" 東京","avatarAsset":"avatar.fox",)"
    R"("avatarImageBase64":"","deviceName":"DESK\tTOP\u0001","platform":"android","port":45322)";

// Also fills fields that belong to one device only, such as direction, status, source path,
// bookmark, progress and folder files. The expected line has none of them, so a writer that let
// one through would fail. The paths of the attachments, unlike the message's own path, are part of
// the line.
TransferMessage imageGroup() {
    return TransferMessage{
        .id = "local-1714572189120456",
        .contactId = "ts-windows-k3x9q2",
        .kind = TransferKind::image,
        .direction = TransferDirection::outgoing,
        .timestamp = kTime,
        .status = TransferStatus::sending,
        .text = std::nullopt,
        .fileName = "2 images",
        .bytes = 30,
        .payloadBase64 = std::nullopt,
        .localPath = "/home/u/group",
        .sourcePath = "/home/u/src",
        .sourceBookmark = "bm",
        .transferredBytes = 5,
        .attachments =
            {{.name = "a.png", .bytes = 10, .payloadBase64 = "iVBORw==", .localPath = "/home/u/a.png"},
             {.name = "b.png", .bytes = 20, .payloadBase64 = std::nullopt, .localPath = "/home/u/b.png"}},
        .folderFiles = {{.relativePath = "x", .bytes = 1, .status = TransferFileStatus::pending}},
    };
}

// Completes an expected line whose packet ends with the profile block. The head must be an object
// still open, without a trailing comma: {"type":"hello","peerId":"x" gets the comma, the profile
// keys, the closing brace and the line feed.
std::string withProfile(std::string_view head) {
    return std::string(head) + "," + std::string(kProfileJson) + "}\n";
}

// Compares whole lines as text, so key order, spacing, escaping and the final line feed are all
// fixed here. It also fixes how a missing value is written: a message without text has
// "text":null, while a decision without a reason has no "reason" key at all.
TEST(PeerLinkPacketsTest, WritersProduceTheWireLines) {
    const ProfileBlock profile = senderProfile();
    // Each pair is the written line, then the expected one. The second chunk row takes an index of
    // -1 and an id with a quote and a control character: the writer is expected to pass the number
    // on unchanged and to escape the id.
    const std::vector<std::pair<std::string, std::string>> cases{
        {packet_writer::hello(kSender, profile),
         withProfile(R"({"type":"hello","peerId":"ts-android-7f3k2a")")},
        {packet_writer::profile(kSender, profile),
         withProfile(R"({"type":"profile","peerId":"ts-android-7f3k2a")")},
        {packet_writer::keepalive(), "{\"type\":\"keepalive\"}\n"},
        {packet_writer::message(imageGroup(), profile),
         withProfile(R"({"type":"message","id":"local-1714572189120456","kind":"image","text":null,)"
                     R"("fileName":"2 images","bytes":30,"payloadBase64":null,"attachments":[)"
                     R"({"name":"a.png","bytes":10,"payloadBase64":"iVBORw==","localPath":"/home/u/a.png"},)"
                     R"({"name":"b.png","bytes":20,"payloadBase64":null,"localPath":"/home/u/b.png"}],)"
                     R"("timestamp":"2024-05-01T14:03:09.120456Z")")},
        {packet_writer::fileStart("t1", TransferKind::video, "clip é.mp4", 1048576, kTime, profile),
         withProfile(
             R"({"type":"fileStart","id":"t1","kind":"video","fileName":"clip é.mp4","bytes":1048576,)"
             R"("timestamp":"2024-05-01T14:03:09.120456Z")")},
        {packet_writer::fileChunk("t1", 3, 786432, "QUJD"),
         "{\"type\":\"fileChunk\",\"id\":\"t1\",\"chunkIndex\":3,\"offset\":786432,\"payloadBase64\":"
         "\"QUJD\"}\n"},
        {packet_writer::fileChunk("t\"\x02é", -1, 0, "QQ=="),
         R"({"type":"fileChunk","id":"t\"\u0002é","chunkIndex":-1,"offset":0,"payloadBase64":"QQ=="})"
         "\n"},
        {packet_writer::fileChunkAck("t1", 3, 1048576),
         "{\"type\":\"fileChunkAck\",\"id\":\"t1\",\"chunkIndex\":3,\"offset\":1048576}\n"},
        {packet_writer::filePause("t1"), "{\"type\":\"filePause\",\"id\":\"t1\"}\n"},
        {packet_writer::fileResume("t1", 524288),
         "{\"type\":\"fileResume\",\"id\":\"t1\",\"offset\":524288}\n"},
        {packet_writer::fileComplete("t1"), "{\"type\":\"fileComplete\",\"id\":\"t1\"}\n"},
        {packet_writer::folderStart("f1", "Ordner", 4096, 2, kTime, profile),
         withProfile(R"({"type":"folderStart","id":"f1","folderName":"Ordner","bytes":4096,"fileCount":2,)"
                     R"("timestamp":"2024-05-01T14:03:09.120456Z")")},
        {packet_writer::folderFile("f1", "sub/a.txt", 12),
         "{\"type\":\"folderFile\",\"id\":\"f1\",\"relativePath\":\"sub/a.txt\",\"bytes\":12}\n"},
        {packet_writer::folderComplete("f1"), "{\"type\":\"folderComplete\",\"id\":\"f1\"}\n"},
        {packet_writer::messageDecision("m1", true, std::nullopt),
         "{\"type\":\"messageDecision\",\"id\":\"m1\",\"accepted\":true}\n"},
        {packet_writer::messageDecision("m1", false, "receiveFailed"),
         "{\"type\":\"messageDecision\",\"id\":\"m1\",\"accepted\":false,\"reason\":\"receiveFailed\"}\n"},
        {packet_writer::messageRecall("m1"), "{\"type\":\"messageRecall\",\"id\":\"m1\"}\n"},
    };
    for (const auto& [written, expected] : cases) {
        EXPECT_EQ(written, expected);
    }
}

// The general JSON writer serves as the reference: whatever it does with a character, the chunk
// writer has to do byte for byte. The samples sit around the limits of escaping: \x1f is the last
// control character and the space the first plain one, \x7f is ASCII but needs no escape in JSON,
// and \xFF is not valid UTF-8.
TEST(PeerLinkPacketsTest, ChunkWriterEscapesExactlyLikeTheJsonWriter) {
    // Every character class at every position of the word-wise scan and of its tail.
    for (const std::string_view special : {"\"", "\\", "\n", "\x1f", "\x7f", "~", " ", "\xC3\xA9", "\xFF"}) {
        // Nineteen filler characters give twenty places to insert, from 0 (before the first) to 19
        // (after the last). With words of eight bytes, for example, a one-byte special makes 20
        // bytes: two full words and a tail of four, each place hit once.
        for (std::size_t position = 0; position <= 19; ++position) {
            std::string text(19, 'Q');
            text.insert(position, special);
            // The keys are set in the order the chunk writer uses, because the comparison below is
            // on text and not on parsed values.
            Json object = Json::object();
            object["type"] = "fileChunk";
            object["id"] = text;
            object["chunkIndex"] = 1;
            object["offset"] = 2;
            object["payloadBase64"] = text;
            // The same text goes in as id and as payload, so both fields are held to the
            // reference.
            EXPECT_EQ(packet_writer::fileChunk(text, 1, 2, text), compactJsonText(object) + "\n") << text;
        }
    }
}

// One line for the reader and what should come of it.
struct ReadCase {
    const char* name;
    std::string line;
    // The id of the peer at the other end of the connection; empty stands for a connection that
    // has not had its hello yet.
    std::optional<std::string_view> peer;
    Kind kind;
    // Looks at the fields of the packet. Rows that leave it out compare the kind only.
    std::function<void(const ReceivedPacket&)> check = {};
};

// Gives the file transfer of a packet, or one shared empty event if it has none, so that a wrong
// packet shows up as failed comparisons instead of a read from an empty optional. The reference
// points into the packet, which must outlive it.
const FileTransferEvent& transfer(const ReceivedPacket& packet) {
    static const FileTransferEvent kNone;
    return packet.event.fileTransfer ? *packet.event.fileTransfer : kNone;
}

// The rows separate two ways to refuse a line. ParseFailed is for text that is not JSON and for a
// wrongly typed string field such as a numeric id, name or kind; Dropped is for valid JSON that
// says nothing usable, such as an unknown type, a missing or empty required field or an offset
// given as text. Before the hello, the well-formed lines tried here other than a hello are
// dropped, even one with a numeric type. An unknown type is dropped before its name is looked at,
// so a bad name there is no parse failure.
TEST(PeerLinkPacketsTest, ReadsEdgeCasesAsTheRulesSay) {
    constexpr std::string_view kPeer = "ts-windows-q2w3e4";
    // Rows are independent in content but run in this order through one reader, so the broken
    // lines in the middle are followed by good ones.
    const std::vector<ReadCase> cases{
        {"chunk with a fractional index and offset",
         R"({"type":"fileChunk","id":"t1","chunkIndex":3.0,"offset":786432.9,"payloadBase64":"QUJD"})", kPeer,
         Kind::Event,
         [&](const ReceivedPacket& packet) {
             const PeerLinkEvent& event = packet.event;
             EXPECT_EQ(event.peerId, kPeer);
             EXPECT_EQ(event.state, PeerLinkState::connected);
             // A chunk has no profile block: its profile fields stay empty, and the platform comes
             // from the ts-windows prefix of the connection's id.
             EXPECT_EQ(event.name, std::nullopt);
             EXPECT_EQ(event.deviceName, std::nullopt);
             EXPECT_FALSE(event.avatarImageProvided);
             EXPECT_EQ(event.platform, DevicePlatform::windows);
             EXPECT_EQ(event.port, std::nullopt);
             EXPECT_FALSE(event.message.has_value());
             ASSERT_TRUE(event.fileTransfer.has_value());
             EXPECT_EQ(event.fileTransfer->type, FileTransferEventType::chunk);
             EXPECT_EQ(event.fileTransfer->id, "t1");
             EXPECT_EQ(event.fileTransfer->chunkIndex, 3);
             // Fractions are cut towards zero, not rounded: 786432.9 becomes 786432, and in a
             // later row -2.5 becomes -2. A negative offset is passed on; only values outside the
             // signed 64-bit range, such as 1e19, get the line dropped.
             EXPECT_EQ(event.fileTransfer->offset, 786432);
             EXPECT_EQ(event.fileTransfer->payloadBase64, "QUJD");
         }},
        {"offset as text",
         R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":"786432","payloadBase64":"QQ=="})", kPeer,
         Kind::Dropped},
        {"empty payload", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":0,"payloadBase64":""})",
         kPeer, Kind::Dropped},
        {"empty id", R"({"type":"fileComplete","id":""})", kPeer, Kind::Dropped},
        {"numeric id", R"({"type":"fileChunk","id":7,"chunkIndex":0,"offset":0,"payloadBase64":"QQ=="})",
         kPeer, Kind::ParseFailed,
         [](const ReceivedPacket& packet) { EXPECT_NE(packet.error.find("\"id\""), std::string::npos); }},
        {"unknown kind in fileStart",
         R"({"type":"fileStart","id":"t1","kind":"sticker","fileName":"","bytes":10.5,"timestamp":"2024-05-01T14:03:09.120456Z","name":"Ann"})",
         kPeer, Kind::Event,
         [](const ReceivedPacket& packet) {
             EXPECT_EQ(transfer(packet).type, FileTransferEventType::start);
             // The fallback for an unknown kind depends on the packet: "sticker" is a file in a
             // fileStart but a text in a message, as the next row shows.
             EXPECT_EQ(transfer(packet).kind, TransferKind::file);
             EXPECT_EQ(transfer(packet).fileName, "");
             // A fileStart takes 10.5 as 10, whereas a message with the same number ends up
             // without a size.
             EXPECT_EQ(transfer(packet).bytes, 10);
             EXPECT_EQ(transfer(packet).timestamp, kTime);
             EXPECT_EQ(packet.event.name, "Ann");
         }},
        {"unknown kind and fractional bytes in a message",
         R"({"type":"message","id":"m1","kind":"sticker","bytes":10.5,"timestamp":"not a date"})", kPeer,
         Kind::Event,
         [](const ReceivedPacket& packet) {
             ASSERT_TRUE(packet.event.message.has_value());
             EXPECT_EQ(packet.event.message->kind, TransferKind::text);
             EXPECT_EQ(packet.event.message->bytes, std::nullopt);
             // A timestamp that cannot be parsed does not cost the message; the reader's "now"
             // takes its place.
             EXPECT_EQ(packet.event.message->timestamp, kNow);
         }},
        {"decision with accepted as text", R"({"type":"messageDecision","id":"m1","accepted":"true"})", kPeer,
         Kind::Dropped},
        {"decision with a numeric reason",
         R"({"type":"messageDecision","id":"m1","accepted":false,"reason":5})", kPeer, Kind::Event,
         [](const ReceivedPacket& packet) {
             EXPECT_EQ(transfer(packet).type, FileTransferEventType::decision);
             EXPECT_EQ(transfer(packet).accepted, false);
             // A reason of the wrong type is left out and the decision still counts. This differs
             // from a name or text of the wrong type, which makes the whole line fail.
             EXPECT_EQ(transfer(packet).reason, std::nullopt);
         }},
        {"folderStart without timestamp",
         R"({"type":"folderStart","id":"f1","folderName":"","bytes":9,"fileCount":2})", kPeer, Kind::Event,
         [](const ReceivedPacket& packet) {
             EXPECT_EQ(transfer(packet).type, FileTransferEventType::folderStart);
             // An empty folder name is accepted and so is a missing timestamp, but the row after
             // this one shows that fileCount is required.
             EXPECT_EQ(transfer(packet).fileName, "");
             EXPECT_EQ(transfer(packet).fileCount, 2);
             EXPECT_EQ(transfer(packet).timestamp, kNow);
         }},
        {"folderStart without fileCount", R"({"type":"folderStart","id":"f1","folderName":"F","bytes":9})",
         kPeer, Kind::Dropped},
        {"capitalised platform from an android id",
         R"({"type":"hello","peerId":"ts-android-9z8y7x","platform":"Android","port":45322,"avatarImageBase64":null})",
         std::nullopt, Kind::Hello,
         [](const ReceivedPacket& packet) {
             EXPECT_EQ(packet.helloPeerId, "ts-android-9z8y7x");
             EXPECT_FALSE(packet.probe);
             EXPECT_EQ(packet.event.peerId, "ts-android-9z8y7x");
             EXPECT_EQ(packet.event.state, PeerLinkState::connected);
             EXPECT_EQ(packet.event.platform, DevicePlatform::android);
             EXPECT_EQ(packet.event.port, 45322);
             // The key was there with the value null. That is kept apart from a missing key, for
             // which this flag is false: here the sender has stated that it has no image, and
             // otherwise it has said nothing about it.
             EXPECT_TRUE(packet.event.avatarImageProvided);
             EXPECT_EQ(packet.event.avatarImageBase64, std::nullopt);
         }},
        {"no platform from an unknown prefix",
         R"({"type":"profile","peerId":"ignored","name":"Bo","port":0})", "zz-7f3k2a", Kind::Event,
         [](const ReceivedPacket& packet) {
             // After the hello the connection's id decides; the peerId inside the profile line is
             // ignored, so a peer cannot change its id with a later profile.
             EXPECT_EQ(packet.event.peerId, "zz-7f3k2a");
             EXPECT_EQ(packet.event.name, "Bo");
             // Neither the packet nor the prefix names a platform, and windows is the default.
             EXPECT_EQ(packet.event.platform, DevicePlatform::windows);
             EXPECT_EQ(packet.event.port, std::nullopt); // not a port anyone can connect to
         }},
        {"profile before the hello", R"({"type":"profile","peerId":"p","name":"Bo"})", std::nullopt,
         Kind::Dropped},
        {"empty line", "", kPeer, Kind::ParseFailed},
        {"not JSON", R"({"type":"fileChunk",)", kPeer, Kind::ParseFailed},
        {"not an object", R"(["fileChunk"])", kPeer, Kind::Dropped},
        {"keepalive", R"({"type":"keepalive"})", kPeer, Kind::Dropped},
        {"unknown type", R"({"type":"fileTeleport","id":"t1"})", kPeer, Kind::Dropped},
        {"numeric type", R"({"type":5,"id":"t1"})", kPeer, Kind::ParseFailed},
        {"numeric type before the hello", R"({"type":5,"id":"t1"})", std::nullopt, Kind::Dropped},
        {"message before the hello", R"({"type":"message","id":"m1","kind":"text"})", std::nullopt,
         Kind::Dropped},
        {"message without kind", R"({"type":"message","id":"m1","text":"hi"})", kPeer, Kind::Dropped},
        {"message without id", R"({"type":"message","id":null,"kind":"text","text":"hi","attachments":{}})",
         kPeer, Kind::Event,
         [&](const ReceivedPacket& packet) {
             ASSERT_TRUE(packet.event.message.has_value());
             const TransferMessage& message = *packet.event.message;
             // With a null id the reader makes one from its own clock, here
             // "remote-1714600000123456".
             EXPECT_EQ(message.id, "remote-" + std::to_string(kNow.microsecondsSinceEpoch()));
             EXPECT_EQ(message.contactId, kPeer);
             // Direction and status are not in the line. The reader sets them, since whatever
             // arrives is incoming and received from this side's view.
             EXPECT_EQ(message.direction, TransferDirection::incoming);
             EXPECT_EQ(message.status, TransferStatus::received);
             EXPECT_EQ(message.text, "hi");
             EXPECT_EQ(message.timestamp, kNow);
             // Attachments that are an object instead of an array count as none, and the message
             // is kept.
             EXPECT_TRUE(message.attachments.empty());
         }},
        {"message with a numeric text", R"({"type":"message","id":"m1","kind":"text","text":5})", kPeer,
         Kind::ParseFailed},
        {"attachment with a numeric payload",
         R"({"type":"message","id":"m1","kind":"image","attachments":[{"name":"a","bytes":1,"payloadBase64":5}]})",
         kPeer, Kind::ParseFailed,
         [](const ReceivedPacket& packet) {
             // The error has to name the field at fault, so that a log of the failure is of use.
             EXPECT_NE(packet.error.find("payloadBase64"), std::string::npos);
         }},
        {"attachments keep the valid ones, repeated keys read last",
         R"({"type":"message","id":"m1","kind":"image","attachments":[{"name":"a","bytes":1,"name":"b"},)"
         R"({"name":"c"},7,{"name":"d","bytes":2.0},{"name":"e","bytes":3,"localPath":"/p"}]})",
         kPeer, Kind::Event,
         [](const ReceivedPacket& packet) {
             ASSERT_TRUE(packet.event.message.has_value());
             const auto& attachments = packet.event.message->attachments;
             // Five entries go in and two come out. The first has its name twice and the last one,
             // "b", counts; {"name":"c"} has no size, 7 is no object, and the size 2.0 is not an
             // integer; "e" is complete. The assertion also guards the indexing below.
             ASSERT_EQ(attachments.size(), 2u);
             EXPECT_EQ(attachments[0].name, "b");
             EXPECT_EQ(attachments[0].bytes, 1);
             EXPECT_EQ(attachments[1].name, "e");
             EXPECT_EQ(attachments[1].localPath, "/p");
         }},
        {"numeric name in a profile", R"({"type":"profile","name":5})", kPeer, Kind::ParseFailed,
         [](const ReceivedPacket& packet) { EXPECT_NE(packet.error.find("\"name\""), std::string::npos); }},
        {"numeric kind in fileStart", R"({"type":"fileStart","id":"t1","kind":5,"fileName":"a","bytes":1})",
         kPeer, Kind::ParseFailed},
        {"unknown type with a bad name", R"({"type":"fileTeleport","id":"t1","name":5})", kPeer,
         Kind::Dropped},
        {"probe hello", R"({"type":"hello","peerId":"ts-windows-aaaaaa","probe":true})", std::nullopt,
         Kind::Hello, [](const ReceivedPacket& packet) { EXPECT_TRUE(packet.probe); }},
        {"hello with a numeric peer id", R"({"type":"hello","peerId":5})", kPeer, Kind::Dropped},
        {"unsigned index beyond the signed range",
         R"({"type":"fileChunkAck","id":"t1","chunkIndex":18446744073709551615,"offset":1})", kPeer,
         Kind::Dropped},
        {"offset beyond 64 bits", R"({"type":"fileResume","id":"t1","offset":1e19})", kPeer, Kind::Dropped},
        {"negative fractional offset", R"({"type":"fileResume","id":"t1","offset":-2.5})", kPeer, Kind::Event,
         [](const ReceivedPacket& packet) { EXPECT_EQ(transfer(packet).offset, -2); }},
        {"empty relative path", R"({"type":"folderFile","id":"f1","relativePath":"","bytes":1})", kPeer,
         Kind::Dropped},
        {"repeated keys take the last value",
         R"({"type":"fileChunkAck","id":"old","chunkIndex":1,"offset":2,"chunkIndex":5,"id":"t9"})", kPeer,
         Kind::Event,
         [](const ReceivedPacket& packet) {
             // Both id and chunkIndex appear twice in the line, and the later value wins for each,
             // whatever the order of the keys.
             EXPECT_EQ(transfer(packet).id, "t9");
             EXPECT_EQ(transfer(packet).chunkIndex, 5);
         }},
    };
    // Shared by all rows on purpose: anything a failed line left behind in the reader would spoil
    // the rows after it.
    PeerPacketReader reader;
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.name);
        const ReceivedPacket packet = reader.read(test.line, test.peer, kNow);
        EXPECT_EQ(packet.kind, test.kind);
        // The fields mean something only when the kind is right, so a wrong kind is reported once,
        // without a trail of further failures. An ASSERT inside a check leaves just that lambda,
        // and the remaining rows still run.
        if (test.check && packet.kind == test.kind) {
            test.check(packet);
        }
    }
}

// Chunk lines in the writers' exact form are read without building a JSON document; every other
// spelling of a chunk goes through the general reader. Both must give the same packets: the exact form
// against the same line with a trailing space (valid JSON, not the exact form), and the near forms
// against the values JSON gives them.
TEST(PeerLinkPacketsTest, ChunkLinesReadAlikeInTheExactFormAndEveryOtherSpelling) {
    constexpr std::string_view kPeer = "ts-windows-q2w3e4";
    PeerPacketReader reader;
    // Compares the packets field by field, and only the fields listed here. A field added to the
    // events has to be added by hand, or a difference in it between the two ways of reading goes
    // unnoticed.
    const auto sameEvent = [](const ReceivedPacket& fast, const ReceivedPacket& general) {
        EXPECT_EQ(fast.kind, general.kind);
        const PeerLinkEvent& a = fast.event;
        const PeerLinkEvent& b = general.event;
        EXPECT_EQ(a.peerId, b.peerId);
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.stableDeviceId, b.stableDeviceId);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.avatarAsset, b.avatarAsset);
        EXPECT_EQ(a.avatarImageBase64, b.avatarImageBase64);
        EXPECT_EQ(a.avatarImageProvided, b.avatarImageProvided);
        EXPECT_EQ(a.deviceName, b.deviceName);
        EXPECT_EQ(a.platform, b.platform);
        EXPECT_EQ(a.port, b.port);
        EXPECT_EQ(a.message.has_value(), b.message.has_value());
        // Both or neither must have a transfer; the block below tests only one side before it
        // reads both.
        ASSERT_EQ(a.fileTransfer.has_value(), b.fileTransfer.has_value());
        if (a.fileTransfer) {
            EXPECT_EQ(a.fileTransfer->type, b.fileTransfer->type);
            EXPECT_EQ(a.fileTransfer->id, b.fileTransfer->id);
            EXPECT_EQ(a.fileTransfer->chunkIndex, b.fileTransfer->chunkIndex);
            EXPECT_EQ(a.fileTransfer->offset, b.fileTransfer->offset);
            EXPECT_EQ(a.fileTransfer->payloadBase64, b.fileTransfer->payloadBase64);
            EXPECT_EQ(a.fileTransfer->kind, b.fileTransfer->kind);
            EXPECT_EQ(a.fileTransfer->bytes, b.fileTransfer->bytes);
        }
    };
    // The Base64 length of a chunk of 262144 bytes: 262144 / 3 rounded up is 87382 groups, times 4
    // characters is 349528. The second line below fits it, with index 4095 at offset 4095 × 262144
    // = 1073479680.
    const std::string payload(349'528, 'Q');
    for (const std::string& line : {packet_writer::fileChunk("t1", 0, 0, "QUJD"),
                                    packet_writer::fileChunk("3f0c-uuid", 4095, 1073479680, payload),
                                    packet_writer::fileChunk("t1", 999999999999999999, 1, "Q\x7F=="),
                                    packet_writer::fileChunk("t1", 7, 0, "not base64 but plain text")}) {
        // The writers end each line with a line feed, which the reader must not be given.
        const std::string exact = line.substr(0, line.size() - 1);
        // Each line is read with and without a known peer, so the two ways of reading must also
        // agree on a chunk that comes before the hello.
        for (const std::optional<std::string_view> peer : {std::optional<std::string_view>(kPeer),
                                                           std::optional<std::string_view>()}) {
            // Cut to 80 characters, or a failure would print the whole payload of the large chunk.
            SCOPED_TRACE(exact.substr(0, 80));
            sameEvent(reader.read(exact, peer, kNow), reader.read(exact + " ", peer, kNow));
        }
    }

    // The defaults describe the exact form in the first row, so a row names only what differs.
    // Values are given by position: to change the offset, a row has to repeat the id and the index
    // before it.
    struct Case {
        const char* name;
        std::string line;
        Kind kind;
        std::string id = "t1";
        std::int64_t chunkIndex = 3;
        std::int64_t offset = 786432;
        std::string payload = "QUJD";
    };
    // Most rows leave the exact form in a single way. In the control character row the literal is
    // split after \x01, because the D that follows would otherwise be read as another hex digit.
    // The unterminated row ends in a quote and a brace just like a good line, but that quote is
    // the one that opens the payload, so looking at the last two characters alone would misjudge
    // it.
    const std::vector<Case> cases{
        {"exact form", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Event},
        {"escaped payload", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"QUJ\/"})",
         Kind::Event, "t1", 3, 786432, "QUJ/"},
        {"escaped id", R"({"type":"fileChunk","id":"t\u0031","chunkIndex":3,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Event},
        {"non-ASCII id", R"({"type":"fileChunk","id":"é","chunkIndex":3,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Event, "é"},
        {"spaces", R"({"type": "fileChunk", "id":"t1","chunkIndex": 3,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Event},
        {"other key order", R"({"type":"fileChunk","id":"t1","offset":786432,"chunkIndex":3,"payloadBase64":"QUJD"})",
         Kind::Event},
        {"a key after the payload",
         R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"QUJD","x":1})", Kind::Event},
        {"a repeated payload",
         R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"QQ==","payloadBase64":"QUJD"})",
         Kind::Event},
        {"negative offset", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":-1,"payloadBase64":"QUJD"})",
         Kind::Event, "t1", 3, -1},
        {"nineteen digits",
         R"({"type":"fileChunk","id":"t1","chunkIndex":1234567890123456789,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Event, "t1", 1234567890123456789},
        {"leading zero", R"({"type":"fileChunk","id":"t1","chunkIndex":03,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::ParseFailed},
        {"control character in the payload",
         "{\"type\":\"fileChunk\",\"id\":\"t1\",\"chunkIndex\":3,\"offset\":786432,\"payloadBase64\":\"QU\x01" "D\"}",
         Kind::ParseFailed},
        {"quote ending the payload early",
         R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"QU"JD"})", Kind::ParseFailed},
        {"empty payload", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":""})",
         Kind::Dropped},
        {"empty id", R"({"type":"fileChunk","id":"","chunkIndex":3,"offset":786432,"payloadBase64":"QUJD"})",
         Kind::Dropped},
        {"unterminated", R"({"type":"fileChunk","id":"t1","chunkIndex":3,"offset":786432,"payloadBase64":"})",
         Kind::ParseFailed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ReceivedPacket packet = reader.read(test.line, kPeer, kNow);
        // Stops the whole test at the first wrong kind, unlike the table of edge cases above,
        // because the fields compared next depend on it.
        ASSERT_EQ(packet.kind, test.kind);
        if (test.kind == Kind::Event) {
            EXPECT_EQ(transfer(packet).type, FileTransferEventType::chunk);
            EXPECT_EQ(transfer(packet).id, test.id);
            EXPECT_EQ(transfer(packet).chunkIndex, test.chunkIndex);
            EXPECT_EQ(transfer(packet).offset, test.offset);
            EXPECT_EQ(transfer(packet).payloadBase64, test.payload);
            EXPECT_EQ(packet.event.platform, DevicePlatform::windows);
        }
    }
}

// A platform name that is known wins over the id; a missing, empty or unknown one, such as
// "linux", leaves the choice to the id.
TEST(PeerLinkPacketsTest, FindsThePlatformByNameThenByPeerIdPrefix) {
    // The prefix counts with or without "ts-" and in any case, as "IOS-1" and "Mac-1" show. It has
    // to be a whole part of the id: "macbook" does not count as mac and ends at the default,
    // windows, as does an empty id.
    const std::vector<std::tuple<std::optional<std::string_view>, std::string_view, DevicePlatform>> cases{
        {"ios", "ts-android-1", DevicePlatform::ios},
        {"web", "ts-windows-1", DevicePlatform::web},
        {"Android", "TS-Android-1", DevicePlatform::android},
        {std::nullopt, "android-1", DevicePlatform::android},
        {"", "ts-ios-simulator", DevicePlatform::ios},
        {std::nullopt, "IOS-1", DevicePlatform::ios},
        {std::nullopt, "windows-1", DevicePlatform::windows},
        {std::nullopt, "ts-macos-1", DevicePlatform::macos},
        {std::nullopt, "macos-1", DevicePlatform::macos},
        {"linux", "Mac-1", DevicePlatform::macos},
        {std::nullopt, "macbook", DevicePlatform::windows},
        {std::nullopt, "", DevicePlatform::windows},
    };
    for (const auto& [platform, peerId, expected] : cases) {
        EXPECT_EQ(parsePeerPlatform(platform, peerId), expected) << peerId;
    }
}

// Sends what the writers produce through the reader. Fields that cross the link must come back
// equal, and fields that belong to one device must come back as the receiver sets them.
TEST(PeerLinkPacketsTest, EveryWrittenPacketReadsBack) {
    const ProfileBlock profile = senderProfile();
    PeerPacketReader reader;
    // Reads a written line as if it came over the connection of kSender. It checks the final line
    // feed before cutting it off, and expects an Event, so it does not suit a hello or a
    // keepalive.
    auto readEvent = [&](const std::string& line) {
        EXPECT_EQ(line.back(), '\n');
        ReceivedPacket packet = reader.read(std::string_view(line).substr(0, line.size() - 1), kSender, kNow);
        EXPECT_EQ(packet.kind, Kind::Event) << line;
        return packet.event;
    };
    // The id is that of the connection, not one taken from the packet. The empty avatar image must
    // stay an empty string marked as provided, distinct from the null of the capitalised platform
    // row above.
    auto expectProfile = [&](const PeerLinkEvent& event) {
        EXPECT_EQ(event.peerId, kSender);
        EXPECT_EQ(event.state, PeerLinkState::connected);
        EXPECT_EQ(event.stableDeviceId, profile.stableDeviceId);
        EXPECT_EQ(event.name, profile.name);
        EXPECT_EQ(event.avatarAsset, profile.avatarAsset);
        EXPECT_EQ(event.avatarImageBase64, "");
        EXPECT_TRUE(event.avatarImageProvided);
        EXPECT_EQ(event.deviceName, profile.deviceName);
        EXPECT_EQ(event.platform, DevicePlatform::android);
        EXPECT_EQ(event.port, profile.port);
    };

    // The hello is read without a known peer, because it is the packet that tells the reader's
    // caller who is there.
    const std::string helloLine = packet_writer::hello(kSender, profile);
    const ReceivedPacket hello =
        reader.read(std::string_view(helloLine).substr(0, helloLine.size() - 1), std::nullopt, kNow);
    EXPECT_EQ(hello.kind, Kind::Hello);
    EXPECT_EQ(hello.helloPeerId, kSender);
    EXPECT_FALSE(hello.probe);
    expectProfile(hello.event);
    // Written with a foreign id on purpose: the event must still carry kSender.
    expectProfile(readEvent(packet_writer::profile("ts-other-1", profile)));
    EXPECT_EQ(reader.read(R"({"type":"keepalive"})", kSender, kNow).kind, Kind::Dropped);

    const TransferMessage sent = imageGroup();
    const PeerLinkEvent messageEvent = readEvent(packet_writer::message(sent, profile));
    expectProfile(messageEvent);
    ASSERT_TRUE(messageEvent.message.has_value());
    const TransferMessage& received = *messageEvent.message;
    EXPECT_EQ(received.id, sent.id);
    // The contact turns round on the way. The sender's copy names the receiver, while the received
    // one names the peer it came from.
    EXPECT_EQ(received.contactId, kSender);
    EXPECT_EQ(received.kind, sent.kind);
    EXPECT_EQ(received.direction, TransferDirection::incoming);
    EXPECT_EQ(received.status, TransferStatus::received);
    EXPECT_EQ(received.timestamp, sent.timestamp);
    EXPECT_EQ(received.text, std::nullopt);
    EXPECT_EQ(received.fileName, sent.fileName);
    EXPECT_EQ(received.bytes, sent.bytes);
    EXPECT_EQ(received.payloadBase64, std::nullopt);
    // From here on, fields that were set in the sent message but are not part of its line: they
    // must arrive empty rather than with values that mean something only on the sender's device.
    EXPECT_EQ(received.localPath, std::nullopt);
    EXPECT_EQ(received.sourcePath, std::nullopt);
    EXPECT_EQ(received.sourceBookmark, std::nullopt);
    EXPECT_EQ(received.transferredBytes, std::nullopt);
    EXPECT_TRUE(received.folderFiles.empty());
    ASSERT_EQ(received.attachments.size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(received.attachments[index].name, sent.attachments[index].name);
        EXPECT_EQ(received.attachments[index].bytes, sent.attachments[index].bytes);
        EXPECT_EQ(received.attachments[index].payloadBase64, sent.attachments[index].payloadBase64);
        EXPECT_EQ(received.attachments[index].localPath,
                  sent.attachments[index].localPath); // the sender's path
    }

    // The text holds a line feed and quotes. Since a line feed ends a packet, it has to travel
    // escaped and come back as it was. The timestamp is in local time, and the one read back has
    // to compare equal to it.
    const TransferMessage text{.id = "local-1",
                               .contactId = "x",
                               .kind = TransferKind::clipboard,
                               .direction = TransferDirection::outgoing,
                               .timestamp = kTime.toLocal(),
                               .status = TransferStatus::sending,
                               .text = "Grüße\n\"quoted\"",
                               .payloadBase64 = "SGk="};
    const PeerLinkEvent textEvent = readEvent(packet_writer::message(text, profile));
    ASSERT_TRUE(textEvent.message.has_value());
    EXPECT_EQ(textEvent.message->kind, TransferKind::clipboard);
    EXPECT_EQ(textEvent.message->text, text.text);
    EXPECT_EQ(textEvent.message->payloadBase64, "SGk=");
    EXPECT_EQ(textEvent.message->fileName, std::nullopt);
    EXPECT_EQ(textEvent.message->timestamp, text.timestamp);

    // Five billion bytes do not fit in 32 bits (at most 4294967295), so a size narrowed on either
    // side would show.
    const PeerLinkEvent start = readEvent(
        packet_writer::fileStart("t1", TransferKind::audio, "song.mp3", 5'000'000'000, kTime, profile));
    expectProfile(start);
    ASSERT_TRUE(start.fileTransfer.has_value());
    EXPECT_EQ(start.fileTransfer->type, FileTransferEventType::start);
    EXPECT_EQ(start.fileTransfer->id, "t1");
    EXPECT_EQ(start.fileTransfer->kind, TransferKind::audio);
    EXPECT_EQ(start.fileTransfer->fileName, "song.mp3");
    EXPECT_EQ(start.fileTransfer->bytes, 5'000'000'000);
    EXPECT_EQ(start.fileTransfer->timestamp, kTime);

    const PeerLinkEvent folder =
        readEvent(packet_writer::folderStart("f1", "Fotos", 4096, 7, kTime, profile));
    expectProfile(folder);
    ASSERT_TRUE(folder.fileTransfer.has_value());
    EXPECT_EQ(folder.fileTransfer->type, FileTransferEventType::folderStart);
    // The line calls it folderName, but the event has it in fileName, the field that files use
    // too.
    EXPECT_EQ(folder.fileTransfer->fileName, "Fotos");
    EXPECT_EQ(folder.fileTransfer->bytes, 4096);
    EXPECT_EQ(folder.fileTransfer->fileCount, 7);
    EXPECT_EQ(folder.fileTransfer->timestamp, kTime);

    // The packets without a profile block: every value back, profile fields null.
    struct TransferCase {
        std::string line;
        // Names just the fields the packet carries. The others keep their defaults, and since the
        // loop compares them as well, a reader that filled in a field too many would fail.
        FileTransferEvent expected;
    };
    // The numbers follow chunks of 262144 bytes: chunk 7 starts at 7 × 262144 = 1835008, and its
    // acknowledgement carries 2097152, which is where chunk 8 starts.
    const std::vector<TransferCase> transfers{
        {packet_writer::fileChunk("t1", 7, 1835008, "QUJDRA=="),
         {.type = FileTransferEventType::chunk,
          .id = "t1",
          .chunkIndex = 7,
          .offset = 1835008,
          .payloadBase64 = "QUJDRA=="}},
        {packet_writer::fileChunkAck("t1", 7, 2097152),
         {.type = FileTransferEventType::chunkAck, .id = "t1", .chunkIndex = 7, .offset = 2097152}},
        {packet_writer::filePause("t1"), {.type = FileTransferEventType::pause, .id = "t1"}},
        {packet_writer::fileResume("t1", 262144),
         {.type = FileTransferEventType::resume, .id = "t1", .offset = 262144}},
        {packet_writer::fileComplete("t1"), {.type = FileTransferEventType::complete, .id = "t1"}},
        {packet_writer::folderFile("f1", "a/b é.txt", 12),
         {.type = FileTransferEventType::folderFile, .id = "f1", .bytes = 12, .relativePath = "a/b é.txt"}},
        {packet_writer::folderComplete("f1"), {.type = FileTransferEventType::folderComplete, .id = "f1"}},
        {packet_writer::messageDecision("m1", true, std::nullopt),
         {.type = FileTransferEventType::decision, .id = "m1", .accepted = true}},
        {packet_writer::messageDecision("m1", false, "rejected"),
         {.type = FileTransferEventType::decision, .id = "m1", .accepted = false, .reason = "rejected"}},
        {packet_writer::messageRecall("m1"), {.type = FileTransferEventType::recall, .id = "m1"}},
    };
    for (const TransferCase& test : transfers) {
        SCOPED_TRACE(test.line);
        const PeerLinkEvent event = readEvent(test.line);
        EXPECT_EQ(event.peerId, kSender);
        EXPECT_EQ(event.name, std::nullopt);
        EXPECT_FALSE(event.avatarImageProvided);
        EXPECT_EQ(event.platform, DevicePlatform::android); // from the connection's peer id
        // The reads through the optional below need this, so a missing transfer ends the test
        // here.
        ASSERT_TRUE(event.fileTransfer.has_value());
        const FileTransferEvent& read = *event.fileTransfer;
        const FileTransferEvent& expected = test.expected;
        EXPECT_EQ(read.type, expected.type);
        EXPECT_EQ(read.id, expected.id);
        EXPECT_EQ(read.kind, expected.kind);
        EXPECT_EQ(read.fileName, expected.fileName);
        EXPECT_EQ(read.bytes, expected.bytes);
        EXPECT_EQ(read.timestamp, expected.timestamp);
        EXPECT_EQ(read.chunkIndex, expected.chunkIndex);
        EXPECT_EQ(read.offset, expected.offset);
        EXPECT_EQ(read.payloadBase64, expected.payloadBase64);
        EXPECT_EQ(read.relativePath, expected.relativePath);
        EXPECT_EQ(read.fileCount, expected.fileCount);
        EXPECT_EQ(read.accepted, expected.accepted);
        EXPECT_EQ(read.reason, expected.reason);
    }
}

TEST(PeerLinkPacketsTest, ReaderKeepsWorkingAfterBigAndBrokenLines) {
    // A line bigger than what the parser keeps between lines, then a broken one, then a normal one.
    PeerPacketReader reader;
    // Three MiB, far more than the 349528 characters of the large chunk above, so the parser has
    // to grow for it.
    const std::string payload(3 * 1024 * 1024, 'A');
    const std::string big = packet_writer::fileChunk("t1", 0, 0, payload);
    const ReceivedPacket first = reader.read(std::string_view(big).substr(0, big.size() - 1), kSender, kNow);
    ASSERT_EQ(first.kind, Kind::Event);
    EXPECT_EQ(transfer(first).payloadBase64, payload);
    // Cut off in the middle of an object, to leave the parser unfinished before the next line.
    EXPECT_EQ(reader.read("{\"type\":", kSender, kNow).kind, Kind::ParseFailed);
    // A short line with a different id: an answer of "t1" would mean that data of the big line had
    // survived.
    const ReceivedPacket after = reader.read(R"({"type":"filePause","id":"t2"})", kSender, kNow);
    ASSERT_EQ(after.kind, Kind::Event);
    EXPECT_EQ(transfer(after).id, "t2");
}

} // namespace
} // namespace vantrel
