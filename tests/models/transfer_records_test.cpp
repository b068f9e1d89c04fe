/*
 * Checks how transfer messages turn into stored JSON and back, and how their copy and getter
 * helpers behave. Two fixed records with their exact JSON texts serve as the yardstick, while most
 * reading cases take a small object, change one key and read it against a constant time, so
 * results don't depend on the clock. Writing has two paths, a JSON value and text appended
 * straight from the record, and reading has two as well, from a JSON value and from a view into
 * the parsed document. Each pair must agree, so a change to one path has to be made in the other.
 */
#include "models/transfer_records.h"

#include "models/record_printers.h"
#include "models/transfer_message_text.h"
#include "models/transfer_message_view.h"
#include "utils/json_document_parts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace vantrel {
namespace {

// The clock's time handed to the reader: what it falls back to.
const DateTime kNow = DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'456);

// The result is unwrapped without a check, so the text must be valid ISO 8601. The caller passes
// text with no zone suffix, and the expected JSON has none either, unlike the text message below,
// whose timestamp ends in Z.
DateTime localTime(std::string_view text) {
    return DateTime::parseIso8601(text).value();
}

// Sets every field that the sixteen stored keys come from and leaves the failure reason unset. One
// attachment has only a payload and the other only a path, so a null shows up in both places. The
// sizes add up: 100 + 200 for the attachments and 10 + 290 for the folder files both give the 300
// in bytes. Designated initializers must follow declaration order, so reordering the record's
// fields stops this from compiling.
TransferMessage folderMessage() {
    return TransferMessage{
        .id = "local-1714572189120456",
        .contactId = "ts-windows-a1b2c3",
        .kind = TransferKind::folderZip,
        .direction = TransferDirection::outgoing,
        .timestamp = localTime("2024-05-01T14:03:09.120456"),
        .status = TransferStatus::sending,
        .text = "hello",
        .fileName = "Фото",
        .bytes = 300,
        .payloadBase64 = "AAEC",
        .localPath = R"(C:\Users\me\Фото)",
        .sourcePath = "D:/picked/Фото",
        .sourceBookmark = "Ym9vaw==",
        .transferredBytes = 120,
        .attachments = {{.name = "a.png", .bytes = 100, .payloadBase64 = "iVBO"},
                        {.name = "b.jpg", .bytes = 200, .localPath = "C:/b.jpg"}},
        .folderFiles = {{.relativePath = "sub/a.txt", .bytes = 10, .status = TransferFileStatus::completed},
                        {.relativePath = "b.bin", .bytes = 290, .status = TransferFileStatus::transferring}},
    };
}

constexpr std::string_view kFolderMessageJson =
    R"({"id":"local-1714572189120456","contactId":"ts-windows-a1b2c3","kind":"folderZip","direction":"outgoing",)"
    R"("timestamp":"2024-05-01T14:03:09.120456","status":"sending","text":"hello","fileName":"Фото","bytes":300,)"
    R"("payloadBase64":"AAEC","localPath":"C:\\Users\\me\\Фото","sourcePath":"D:/picked/Фото",)"
    R"("sourceBookmark":"Ym9vaw==","transferredBytes":120,)"
    R"("attachments":[{"name":"a.png","bytes":100,"payloadBase64":"iVBO","localPath":null},)"
    R"({"name":"b.jpg","bytes":200,"payloadBase64":null,"localPath":"C:/b.jpg"}],)"
    R"("folderFiles":[{"relativePath":"sub/a.txt","bytes":10,"status":"completed"},)"
    R"({"relativePath":"b.bin","bytes":290,"status":"transferring"}]})";

// All sixteen keys are present even though most fields are unset: unset optionals appear as null
// and empty lists as [].
constexpr std::string_view kTextMessageJson =
    R"({"id":"msg-1","contactId":"peer","kind":"text","direction":"incoming",)"
    R"("timestamp":"2024-05-01T12:00:00.000Z","status":"received","text":"hi ✓","fileName":null,"bytes":null,)"
    R"("payloadBase64":null,"localPath":null,"sourcePath":null,"sourceBookmark":null,"transferredBytes":null,)"
    R"("attachments":[],"folderFiles":[]})";

// The smallest stored object that reads as a message.
Json minimalObject() {
    // Holds six of the sixteen keys. The other ten must read without an error when absent, since
    // nearly every case below builds on this object.
    return Json::parse(R"({"id":"m1","contactId":"p1","kind":"file","direction":"incoming",)"
                       R"("timestamp":"2024-05-01T14:03:09.120","status":"received"})");
}

// Replaces the key if the minimal object has it and adds it otherwise: "kind" is overwritten,
// "text" is new. Passing nullptr stores a JSON null under the key, which is not the same input as
// a missing key; tests that need it missing erase it.
Json with(std::string_view key, Json value) {
    Json object = minimalObject();
    object[std::string(key)] = std::move(value);
    return object;
}

// For cases where a message is expected. EXPECT is used because ASSERT works only in functions
// returning void; on failure the caller gets a default message and carries on instead of
// unwrapping an empty optional. A JsonTypeError is not caught here and fails the calling test.
TransferMessage read(const Json& object) {
    auto message = TransferMessage::fromJson(object, kNow);
    EXPECT_TRUE(message.has_value()) << object.dump();
    return message.value_or(TransferMessage{});
}

TEST(TransferMessageJsonTest, WritesAllSixteenKeysInOrderAndReadsThemBack) {
    const TransferMessage message = folderMessage();
    EXPECT_EQ(compactJsonText(message.toJson()), kFolderMessageJson);
    const auto back = TransferMessage::fromJson(Json::parse(kFolderMessageJson), kNow);
    // Stops the test here if nothing was read, because the next lines dereference the optional.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->timestamp, message.timestamp);
    // Writing the record again and comparing the text covers every stored field at once, without a
    // list of field checks to keep up to date.
    EXPECT_EQ(compactJsonText(back->toJson()), kFolderMessageJson);
}

TEST(TransferMessageJsonTest, TextMessageWritesNullsAndEmptyListsAndReadsBack) {
    const TransferMessage message{
        .id = "msg-1",
        .contactId = "peer",
        .kind = TransferKind::text,
        .direction = TransferDirection::incoming,
        .timestamp = DateTime::parseIso8601("2024-05-01T12:00:00Z").value(),
        .status = TransferStatus::received,
        .text = "hi ✓",
    };
    // The timestamp was parsed from "12:00:00Z" with no fraction, yet it is written as
    // "12:00:00.000Z": three fraction digits are filled in and the Z is kept.
    EXPECT_EQ(compactJsonText(message.toJson()), kTextMessageJson);
    const TransferMessage back = read(Json::parse(kTextMessageJson));
    EXPECT_TRUE(back.timestamp.isUtc());
    EXPECT_FALSE(back.fileName.has_value());
    EXPECT_FALSE(back.bytes.has_value());
    EXPECT_EQ(compactJsonText(back.toJson()), kTextMessageJson);
}

// Null counts as missing for these four keys: the result is an empty optional, not an exception. A
// value of another wrong type throws instead, as the next test shows.
TEST(TransferMessageJsonTest, NoMessageWithoutKindDirectionStatusOrTimestamp) {
    for (const char* key : {"kind", "direction", "status", "timestamp"}) {
        Json missing = minimalObject();
        missing.erase(key);
        EXPECT_FALSE(TransferMessage::fromJson(missing, kNow).has_value()) << key << " missing";
        EXPECT_FALSE(TransferMessage::fromJson(with(key, nullptr), kNow).has_value()) << key << " null";
    }
    // A stored value that isn't an object at all also gives no message and no error.
    EXPECT_FALSE(TransferMessage::fromJson(Json::array(), kNow).has_value());
}

TEST(TransferMessageJsonTest, KeysReadAsTextRaiseTypeErrorOnOtherTypes) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"kind", 3},
        {"direction", true},
        {"status", Json::array()},
        {"timestamp", 1714572189},
        {"id", 7},
        {"contactId", 7},
        {"text", 7},
        {"fileName", Json::object()},
        {"payloadBase64", 7},
        {"localPath", 7},
        {"sourcePath", false},
        {"sourceBookmark", 7},
    };
    // EXPECT_THROW could not look at the error, so the call is wrapped by hand: the failure line
    // is reached only if nothing was thrown, and the handler checks that the error names the very
    // key that was spoiled.
    for (const auto& [key, value] : cases) {
        try {
            TransferMessage::fromJson(with(key, value), kNow);
            ADD_FAILURE() << key << ": no type error";
        } catch (const JsonTypeError& error) {
            EXPECT_EQ(error.key(), key);
        }
    }
    // An attachment's optional text keys raise as well; its name and bytes are only tested.
    EXPECT_THROW(TransferMessage::fromJson(
                     with("attachments", Json::parse(R"([{"name":"a","bytes":1,"localPath":2}])")), kNow),
                 JsonTypeError);
    EXPECT_THROW(TransferMessage::fromJson(
                     with("attachments", Json::parse(R"([{"name":"a","bytes":1,"payloadBase64":2}])")), kNow),
                 JsonTypeError);
    // Two broken elements, one with a numeric name and one with a text size. Both are dropped
    // without an exception, which leaves an empty list.
    EXPECT_EQ(read(with("attachments", Json::parse(R"([{"name":1,"bytes":1},{"name":"a","bytes":"1"}])")))
                  .attachments.size(),
              0u);
    // The four required keys are checked before the others: no timestamp means no message, not an error.
    Json noTimestamp = with("text", 7);
    // With the timestamp still there, a numeric text would throw, as in the table above. Taking
    // the timestamp away turns the same object into "no message", which pins down the order of the
    // checks.
    noTimestamp.erase("timestamp");
    EXPECT_FALSE(TransferMessage::fromJson(noTimestamp, kNow).has_value());
}

// The numbers 12.0 and 1e3 are whole but are floating-point values in JSON terms, so they read as
// null; nothing is rounded or parsed from text. Unlike the text keys, a wrong type here gives null
// instead of raising an error.
TEST(TransferMessageJsonTest, IntegersAreTakenOnlyFromJsonIntegers) {
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
        {12, 12},
        {0, 0},
        {12.0, std::nullopt},
        {"12", std::nullopt},
        {1e3, std::nullopt},
        {Json::array({12}), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(read(with("bytes", value)).bytes, expected) << value.dump();
        EXPECT_EQ(read(with("transferredBytes", value)).transferredBytes, expected) << value.dump();
    }
}

// Only unknown strings fall back: kind to text, direction to outgoing, status to sent and a folder
// file's status to pending. The known names clipboard and queued differ from their fallbacks, so a
// reader that ignored the name would fail here.
TEST(TransferMessageJsonTest, UnknownNamesFallBack) {
    EXPECT_EQ(read(with("kind", "sticker")).kind, TransferKind::text);
    EXPECT_EQ(read(with("kind", "Image")).kind, TransferKind::text); // names match exactly
    EXPECT_EQ(read(with("kind", "clipboard")).kind, TransferKind::clipboard);
    EXPECT_EQ(read(with("direction", "sideways")).direction, TransferDirection::outgoing);
    EXPECT_EQ(read(with("status", "lost")).status, TransferStatus::sent);
    EXPECT_EQ(read(with("status", "queued")).status, TransferStatus::queued);
    const auto files =
        read(with("folderFiles", Json::parse(R"([{"relativePath":"a","bytes":1,"status":"odd"}])")));
    ASSERT_EQ(files.folderFiles.size(), 1u);
    EXPECT_EQ(files.folderFiles[0].status, TransferFileStatus::pending);
}

// A failure reason is stored after the sixteen keys, only with a failed message, and read back; an
// unknown, mistyped or misplaced one is dropped and the message still reads. A copy in another status
// keeps none.
TEST(TransferMessageJsonTest, FailureReasonIsAnOptionalKeyOfFailedMessagesOnly) {
    // Status and reason are set in the same copy.
    const TransferMessage failed = read(minimalObject()).copyWith(
        {.status = TransferStatus::failed, .failureReason = TransferFailureReason::receiveFolderNotWritable});
    const Json stored = failed.toJson();
    ASSERT_EQ(stored.size(), 17u);
    // Stepping back from the end gives the last item, which shows the order because the object
    // keeps its keys as they were inserted.
    EXPECT_EQ((--stored.end()).key(), "failureReason"); // after the sixteen, in order
    EXPECT_EQ(stored.back(), "receiveFolderNotWritable");
    EXPECT_EQ(read(stored).failureReason, TransferFailureReason::receiveFolderNotWritable);

    // The copy names only a new status, yet the reason goes as well. Without that, a resumed
    // transfer would still carry the cause of its earlier failure.
    const TransferMessage resumed = failed.copyWith({.status = TransferStatus::receiving});
    EXPECT_EQ(resumed.failureReason, std::nullopt);
    EXPECT_EQ(resumed.toJson().size(), 16u);

    Json unreadable = with("status", "failed");
    // An unknown name, a wrong type and a null. The 7 does not raise a type error here, unlike
    // under the other text keys.
    for (const Json& value : {Json("noSuchReason"), Json(7), Json(nullptr)}) {
        unreadable["failureReason"] = value;
        EXPECT_EQ(read(unreadable).failureReason, std::nullopt) << value.dump();
    }
    EXPECT_EQ(read(with("failureReason", "diskFull")).failureReason, std::nullopt) << "a received message";
}

// The store writes each message straight from its record: the text must be the library's own compact
// dump of the record's JSON value, byte for byte, for records of every shape (escapes, invalid UTF-8,
// nulls, empty and nested lists, the optional failure reason, extreme numbers).
TEST(TransferMessageJsonTest, TextWrittenFromTheRecordIsTheCompactDumpOfItsValue) {
    TransferMessage failed = folderMessage();
    failed.status = TransferStatus::failed;
    failed.failureReason = TransferFailureReason::receiveFolderNotWritable;
    // The reason is assigned to the field directly, so this record holds one while its status is
    // still sending. Both writers must treat that combination alike.
    TransferMessage reasonOfAnotherStatus = folderMessage();
    reasonOfAnotherStatus.failureReason = TransferFailureReason::receiveFolderNotWritable;
    TransferMessage awkwardText = read(minimalObject());
    // The nul is added as a single char because a C string would end at it. The bytes \xff and
    // \xfe never occur in valid UTF-8, and \xe6\x97 is the start of a three-byte character cut off
    // by the end of the text.
    awkwardText.text = std::string("quote \" backslash \\ tab \t nul ") + '\0' + " \x01 \x7f é 送 \xff\xfe cut \xe6\x97";
    awkwardText.fileName = "";
    // The smallest value has no positive counterpart in 64 bits, so a writer that negates before
    // printing digits would get it wrong.
    awkwardText.bytes = std::numeric_limits<std::int64_t>::min();
    awkwardText.transferredBytes = std::numeric_limits<std::int64_t>::max();
    TransferMessage group = read(minimalObject());
    group.kind = TransferKind::image;
    // An empty payload is not an unset one: it has to come out as "" and not as null. Size -1
    // checks that the sign is written.
    group.attachments = {{.name = "", .bytes = -1}, {.name = "b\n.jpg", .bytes = 0, .payloadBase64 = "", .localPath = "/p/\"b\".jpg"}};
    TransferMessage folderOfNone = read(minimalObject());
    folderOfNone.folderFiles = {{.relativePath = "ü/\\x", .bytes = 1, .status = TransferFileStatus::cancelled}};

    const std::vector<TransferMessage> messages = {folderMessage(), failed, reasonOfAnotherStatus, awkwardText, group,
                                                   folderOfNone, read(minimalObject())};
    for (const TransferMessage& message : messages) {
        // Starting with a bracket proves that the function appends and leaves what is already in
        // the string alone.
        std::string text = "[";
        appendTransferMessageJson(text, message);
        // Indent -1 asks for the compact form and false keeps non-ASCII characters as they are.
        // The replace handler writes U+FFFD for invalid UTF-8; the library's default handler would
        // throw on awkwardText.
        EXPECT_EQ(text, "[" + message.toJson().dump(-1, ' ', false, Json::error_handler_t::replace)) << message.id;
    }
    std::string folderText;
    appendTransferMessageJson(folderText, folderMessage());
    EXPECT_EQ(folderText, kFolderMessageJson);
}

// The fallbacks come from the time passed in: the id is "stored-" plus its microseconds, and an
// unreadable timestamp becomes that time itself. A timestamp that is text but can't be parsed
// therefore still gives a message, whereas a missing one does not.
TEST(TransferMessageJsonTest, MissingIdContactIdAndBadTimestampGetDefaults) {
    Json object = minimalObject();
    object.erase("id");
    object["contactId"] = nullptr;
    object["timestamp"] = "yesterday";
    const TransferMessage message = read(object);

    EXPECT_EQ(message.id, "stored-1714572189120456");
    EXPECT_EQ(message.contactId, "unknown");
    EXPECT_EQ(message.timestamp, kNow);
    EXPECT_FALSE(message.timestamp.isUtc());
}

TEST(TransferMessageJsonTest, ListsKeepOnlyElementsThatRead) {
    // The second element has no size and the third isn't an object, so only a.png is left.
    const auto message =
        read(with("attachments", Json::parse(R"([{"name":"a.png","bytes":5},{"name":"b.png"},42])")));
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].name, "a.png");
    EXPECT_EQ(message.attachments[0].bytes, 5);
    EXPECT_FALSE(message.attachments[0].payloadBase64.has_value());
    EXPECT_FALSE(message.attachments[0].localPath.has_value());

    // x goes because 1.5 is not an integer and y because its status is not text. An unknown status
    // name would have kept the element as pending, so only the wrong type removes it.
    const auto files =
        read(with("folderFiles", Json::parse(R"([{"relativePath":"x","bytes":1.5,"status":"failed"},)"
                                             R"({"relativePath":"y","bytes":2,"status":3},)"
                                             R"({"relativePath":"z","bytes":3,"status":"failed"}])")));
    ASSERT_EQ(files.folderFiles.size(), 1u);
    EXPECT_EQ(files.folderFiles[0].relativePath, "z");
    EXPECT_EQ(files.folderFiles[0].status, TransferFileStatus::failed);

    // Something other than a list under a list key reads as an empty list, with no type error.
    EXPECT_TRUE(read(with("attachments", Json::object())).attachments.empty());
    EXPECT_TRUE(read(with("folderFiles", "not a list")).folderFiles.empty());
}

// How a reader handled one stored message: the record it read, no message, or the key whose type it
// refused.
template <class Read> std::string outcomeOf(const Read& read) {
    // Boils each result down to one string so that two readers can be compared with a single
    // equality. The microseconds and the zone flag are added because the written timestamp alone
    // could look the same for two different instants.
    try {
        const std::optional<TransferMessage> message = read();
        if (!message) {
            return "no message";
        }
        return compactJsonText(message->toJson()) + " at " + std::to_string(message->timestamp.microsecondsSinceEpoch()) +
               (message->timestamp.isUtc() ? " UTC" : " local");
    } catch (const JsonTypeError& error) {
        return "type error in " + error.key();
    }
}

// A stored message read where it lies in the parsed store (as the message store loads it) reads as
// its JSON value does: the same record, the same missing message, the same type error, for the cases
// above and for repeated keys, integers beyond the signed range, numbers with fractions and nested
// lists.
TEST(TransferMessageJsonTest, ReadingInPlaceReadsAsTheJsonValue) {
    std::vector<std::string> texts = {std::string(kFolderMessageJson), std::string(kTextMessageJson), "7", "[]", "{}",
                                      minimalObject().dump()};
    // The values are JSON source text, not JSON values, so that forms such as 1e3, -0 and numbers
    // past the signed range reach the parser exactly as written. 9223372036854775808 is one more
    // than the largest signed 64-bit value. No expected result is listed, since the two readers
    // only have to agree.
    const std::pair<const char*, const char*> members[] = {
        {"kind", "3"}, {"kind", "null"}, {"kind", "\"clipboard\""}, {"kind", "\"sticker\""},
        {"direction", "true"}, {"status", "[]"}, {"status", "\"sending\""}, {"status", "\"failed\""},
        {"timestamp", "1714572189"}, {"timestamp", "\"yesterday\""}, {"timestamp", "\"2024-05-01T14:03:09+02:00\""},
        {"id", "7"}, {"id", "null"}, {"contactId", "null"}, {"contactId", "{}"}, {"text", "\"\\u00e9 \\\"q\\\"\""},
        {"fileName", "{}"}, {"payloadBase64", "7"}, {"localPath", "false"}, {"sourceBookmark", "[1]"},
        {"bytes", "12"}, {"bytes", "-12"}, {"bytes", "12.0"}, {"bytes", "1e3"}, {"bytes", "-0"}, {"bytes", "\"12\""},
        {"bytes", "9223372036854775807"}, {"bytes", "9223372036854775808"}, {"bytes", "-9223372036854775808"},
        {"transferredBytes", "18446744073709551615"}, {"transferredBytes", "null"},
        {"failureReason", "\"diskFull\""},
        {"attachments", R"([{"name":"a.png","bytes":5},{"name":"b.png"},42,{"name":1,"bytes":1}])"},
        {"attachments", R"([{"name":"a","bytes":1,"localPath":2}])"},
        {"attachments", R"([{"name":"a","bytes":1,"payloadBase64":"x","payloadBase64":null,"name":"b"}])"},
        {"attachments", "{}"},
        {"folderFiles", R"([{"relativePath":"x","bytes":1.5,"status":"failed"},{"relativePath":"z","bytes":3,"status":"odd"}])"},
        {"folderFiles", "\"not a list\""},
    };
    const std::string minimal = minimalObject().dump();
    for (const auto& [key, value] : members) {
        const std::string member = std::string("\"") + key + "\":" + value;
        // Cutting the first character drops the opening brace, so the member goes in front. With
        // kind 3 the text starts {"kind":3, and the minimal object's "file" comes later and
        // counts. The next text puts the member last, where the 3 counts instead.
        texts.push_back("{" + member + "," + minimal.substr(1));                   // before: the later value wins
        texts.push_back(minimal.substr(0, minimal.size() - 1) + "," + member + "}"); // after, repeating a key
    }
    // The last values are status failed and reason 7. A reader that settled on the first reason,
    // or judged the reason by the status seen so far, would give another record.
    texts.push_back(R"({"kind":"text","direction":"incoming","timestamp":"2024-05-01","status":"failed",)"
                    R"("failureReason":"diskFull","status":"received","failureReason":7,"status":"failed"})");

    // All texts become elements of one list, so each is read in the middle of a larger document.
    // The comma is left out only while the list holds nothing but its opening bracket.
    std::string list = "[";
    for (const std::string& text : texts) {
        list += (list.size() > 1 ? "," : "") + text;
    }
    list += "]";
    JsonDocumentParts parts;
    ASSERT_TRUE(parts.parse(list));
    std::vector<std::string> asValues;
    // These outcomes are the reference; the in-place reader is measured against them.
    parts.forEachListElement({}, [&asValues](const Json& element) {
        asValues.push_back(outcomeOf([&] { return TransferMessage::fromJson(element, kNow); }));
    });
    std::vector<std::string> inPlace;
    // The callback is generic because it can be handed either a view or a JSON value. If it got
    // values, the in-place reader would not be exercised, so that branch reports a failure and
    // adds no outcome.
    parts.forEachListElementInPlace({}, [&inPlace](const auto& element) {
        if constexpr (std::is_same_v<std::decay_t<decltype(element)>, JsonView>) {
            inPlace.push_back(outcomeOf([&] { return transferMessageFromView(element, kNow); }));
        } else {
            ADD_FAILURE() << "a document the parser reads is handed as JSON values";
        }
    });
    // Both sizes must match before the loop, which uses one index for all three lists.
    ASSERT_EQ(asValues.size(), texts.size());
    ASSERT_EQ(inPlace.size(), texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index) {
        EXPECT_EQ(inPlace[index], asValues[index]) << texts[index];
    }
    // The table reaches every outcome.
    const auto count = [&asValues](std::string_view prefix) {
        return std::count_if(asValues.begin(), asValues.end(), [prefix](const std::string& o) { return o.starts_with(prefix); });
    };
    // These are lower bounds, so cases can be added freely. They guard against a table in which
    // both readers agree only because nearly everything ends the same way.
    EXPECT_GT(count("{"), 20);
    EXPECT_GT(count("no message"), 3);
    EXPECT_GT(count("type error"), 10);
}

TEST(TransferMessageCopyTest, ClearFlagsWinAndNothingKeeps) {
    const TransferMessage message = folderMessage();

    // A set clear flag beats a value given in the same call.
    const auto cleared = message.copyWith(
        {.payloadBase64 = "NEW=", .clearPayloadBase64 = true, .localPath = "D:/new", .clearLocalPath = true});
    EXPECT_FALSE(cleared.payloadBase64.has_value());
    EXPECT_FALSE(cleared.localPath.has_value());

    // An empty optional means "keep", so the clear flags are the way to turn a set value into
    // null.
    const auto kept = message.copyWith({.payloadBase64 = std::nullopt, .localPath = std::nullopt});
    EXPECT_EQ(kept.payloadBase64, "AAEC");
    EXPECT_EQ(kept.localPath, message.localPath);
    EXPECT_EQ(compactJsonText(message.copyWith({}).toJson()), kFolderMessageJson);

    // Zero bytes and empty lists are real values here and replace the old ones. Id, direction,
    // timestamp and text are not given and stay as they were, as the expected text shows.
    const auto replaced = message.copyWith({.contactId = "other",
                                            .kind = TransferKind::file,
                                            .status = TransferStatus::paused,
                                            .fileName = "x",
                                            .bytes = 1,
                                            .payloadBase64 = "Zg==",
                                            .localPath = "L",
                                            .sourcePath = "S",
                                            .sourceBookmark = "B",
                                            .transferredBytes = 0,
                                            .attachments = std::vector<TransferAttachment>{},
                                            .folderFiles = std::vector<TransferFileRecord>{}});
    EXPECT_EQ(compactJsonText(replaced.toJson()),
              R"({"id":"local-1714572189120456","contactId":"other","kind":"file","direction":"outgoing",)"
              R"("timestamp":"2024-05-01T14:03:09.120456","status":"paused","text":"hello","fileName":"x",)"
              R"("bytes":1,"payloadBase64":"Zg==","localPath":"L","sourcePath":"S","sourceBookmark":"B",)"
              R"("transferredBytes":0,"attachments":[],"folderFiles":[]})");
}

TEST(TransferMessageCopyTest, AttachmentFlagsApplyToTheResultingList) {
    const TransferMessage message = folderMessage();

    // No new list is given, so the flag works on the message's own attachments and removes only
    // the payloads.
    const auto noPayloads = message.copyWith({.clearAttachmentsPayloadBase64 = true});
    ASSERT_EQ(noPayloads.attachments.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(noPayloads.attachments[i].name, message.attachments[i].name);
        EXPECT_EQ(noPayloads.attachments[i].bytes, message.attachments[i].bytes);
        EXPECT_EQ(noPayloads.attachments[i].localPath, message.attachments[i].localPath);
        EXPECT_FALSE(noPayloads.attachments[i].payloadBase64.has_value());
    }
    EXPECT_EQ(message.attachments[0].payloadBase64, "iVBO"); // the original is untouched

    const std::vector<TransferAttachment> given = {
        {.name = "n", .bytes = 1, .payloadBase64 = "p", .localPath = "l"}};
    // With a new list the flags are applied after the replacement, so the given payload "p" and
    // path "l" are gone as well.
    const auto bothCleared = message.copyWith(
        {.attachments = given, .clearAttachmentsPayloadBase64 = true, .clearAttachmentsLocalPath = true});
    ASSERT_EQ(bothCleared.attachments.size(), 1u);
    EXPECT_EQ(bothCleared.attachments[0].name, "n");
    EXPECT_FALSE(bothCleared.attachments[0].payloadBase64.has_value());
    EXPECT_FALSE(bothCleared.attachments[0].localPath.has_value());
}

TEST(TransferMessageCopyTest, AttachmentAndFileRecordCopies) {
    const TransferAttachment attachment{.name = "a", .bytes = 3, .payloadBase64 = "p", .localPath = "old"};
    EXPECT_EQ(attachment.copyWith({.localPath = "new"}).localPath, "new");
    EXPECT_EQ(attachment.copyWith({}).localPath, "old");
    EXPECT_FALSE(attachment.copyWith({.localPath = "new", .clearLocalPath = true}).localPath.has_value());
    const auto noPayload = attachment.copyWith({.clearPayloadBase64 = true});
    EXPECT_FALSE(noPayload.payloadBase64.has_value());
    EXPECT_EQ(noPayload.localPath, "old");
    EXPECT_EQ(attachment.copyWith({}).payloadBase64, "p");

    const TransferFileRecord record{.relativePath = "d/f", .bytes = 9, .status = TransferFileStatus::pending};
    // With only a status the size stays 9; the second argument in the last check below replaces it
    // with 4.
    const auto done = record.copyWith(TransferFileStatus::completed);
    EXPECT_EQ(done.relativePath, "d/f");
    EXPECT_EQ(done.bytes, 9);
    EXPECT_EQ(done.status, TransferFileStatus::completed);
    EXPECT_EQ(record.copyWith(TransferFileStatus::failed, 4).bytes, 4);
}

TEST(TransferMessageGettersTest, FileAttachmentsTreatSingleFilesLikeGroups) {
    const TransferMessage base{.id = "m", .contactId = "p", .kind = TransferKind::file};
    // A single file needs both a name and a size to count as an attachment.
    EXPECT_TRUE(base.copyWith({.fileName = "a.bin"}).fileAttachments().empty()); // bytes null
    EXPECT_TRUE(base.copyWith({.bytes = 5}).fileAttachments().empty());          // fileName null

    // Size 0 is a known size, so an empty file still gives one entry, built from the message's own
    // fields.
    const auto single =
        base.copyWith({.fileName = "a.bin", .bytes = 0, .payloadBase64 = "AA==", .localPath = "C:/a.bin"})
            .fileAttachments();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(compactJsonText(single[0].toJson()),
              R"({"name":"a.bin","bytes":0,"payloadBase64":"AA==","localPath":"C:/a.bin"})");

    // This message also has a file name and a size of its own, yet the result is its two
    // attachments: the list takes precedence over the single-file fields.
    const auto group = folderMessage().fileAttachments();
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[1].name, "b.jpg");
}

TEST(TransferMessageGettersTest, FolderFileCounts) {
    using enum TransferFileStatus;
    TransferMessage message{.id = "m", .contactId = "p", .kind = TransferKind::folderZip};
    for (const TransferFileStatus status : {completed, failed, cancelled, pending, transferring, completed}) {
        message.folderFiles.push_back({.relativePath = "f", .bytes = 1, .status = status});
    }
    EXPECT_EQ(message.completedFileCount(), 2);
    // Cancelled files count as failed: one failed plus one cancelled gives 2. Pending and
    // transferring files are in neither count.
    EXPECT_EQ(message.failedFileCount(), 2);
}

} // namespace
} // namespace vantrel
