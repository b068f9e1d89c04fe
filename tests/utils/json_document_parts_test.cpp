#include "utils/json_document_parts.h"

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "utils/json_read.h"

namespace vantrel {
namespace {

std::vector<Json> listElements(const JsonDocumentParts& parts, std::string_view key) {
    std::vector<Json> elements;
    parts.forEachListElement(key, [&elements](const Json& element) { elements.push_back(element); });
    return elements;
}

// The parts read exactly what the JSON library reads from the same text: key order, a repeated key's
// first place and last value (also in objects large enough for an index), every number kind.
TEST(JsonDocumentPartsTest, PartsAreWhatTheJsonLibraryReads) {
    std::string wide = "{";
    for (int key = 0; key < 40; ++key) {
        wide += "\"k" + std::to_string(key) + "\":" + std::to_string(key) + ",";
    }
    wide += "\"k3\":\"again\"}";
    const std::string text = R"({"a":1,"messages":[{"x":1,"y":2,"x":3},"two",)" + wide +
                             R"(],"a":{"k":[true,null,1.5,-3,18446744073709551615,"\u00e9 \"q\""]}})";
    const Json library = Json::parse(text);

    JsonDocumentParts parts;
    ASSERT_TRUE(parts.parse(text));
    EXPECT_TRUE(parts.isObject());
    EXPECT_FALSE(parts.isArray());
    EXPECT_EQ(parts.member("a"), library["a"]);
    EXPECT_EQ(parts.member("missing"), std::nullopt);
    const std::vector<Json> messages = listElements(parts, "messages");
    ASSERT_EQ(messages.size(), 3u);
    for (std::size_t index = 0; index < messages.size(); ++index) {
        EXPECT_EQ(compactJsonText(messages[index]), compactJsonText(library["messages"][index]));
    }
    EXPECT_TRUE(listElements(parts, "a").empty()); // not a list
    EXPECT_TRUE(listElements(parts, {}).empty());  // the document is no list
}

// simdjson refuses integers beyond 64 bits, which the JSON library reads as floating-point numbers: such
// a document is still read, all of it.
TEST(JsonDocumentPartsTest, NumbersOnlyTheJsonLibraryReadsDoNotLoseTheDocument) {
    const std::string text =
        R"({"messages":[{"id":"m1","bytes":123456789012345678901234567890},{"id":"m2"}],"n":1})";
    JsonDocumentParts parts;
    ASSERT_TRUE(parts.parse(text));
    EXPECT_TRUE(parts.isObject());
    EXPECT_EQ(listElements(parts, "messages"), Json::parse(text)["messages"].get<std::vector<Json>>());
    EXPECT_EQ(parts.member("n"), Json(1));
}

TEST(JsonDocumentPartsTest, ListDocumentsAndTextsThatAreNoJson) {
    JsonDocumentParts parts;
    ASSERT_TRUE(parts.parse(R"([{"id":"m1"},7])"));
    EXPECT_TRUE(parts.isArray());
    EXPECT_EQ(listElements(parts, {}), (std::vector<Json>{Json{{"id", "m1"}}, Json(7)}));
    EXPECT_EQ(parts.member("id"), std::nullopt);

    for (const std::string text : {"{\"a\":", "", "\"\xff\"", "{\"a\":1}}"}) {
        EXPECT_FALSE(parts.parse(text)) << text;
        EXPECT_FALSE(parts.isObject());
        EXPECT_FALSE(parts.isArray());
        EXPECT_TRUE(listElements(parts, {}).empty());
    }
}

// What a walk in place hands over, written out: a view as its type and content, a value as its text.
std::string describe(const JsonView& view) {
    switch (view.type()) {
    case JsonView::Type::null:
        return "null";
    case JsonView::Type::boolean:
        return "boolean";
    case JsonView::Type::integer:
        return "integer " + std::to_string(view.integer());
    case JsonView::Type::unsignedInteger:
        return "unsigned";
    case JsonView::Type::floating:
        return "floating";
    case JsonView::Type::text:
        return "text " + std::string(view.text());
    case JsonView::Type::list: {
        std::string items = "list";
        for (const JsonView item : view) {
            items += " (" + describe(item) + ")";
        }
        return items;
    }
    case JsonView::Type::object:
        break;
    }
    const std::optional<JsonView> x = view.member("x");
    return "object x=" + (x ? describe(*x) : "missing");
}

// Nothing when there is no list to walk.
std::optional<std::vector<std::string>> inPlaceElements(const JsonDocumentParts& parts, std::string_view key) {
    std::vector<std::string> elements;
    const bool list = parts.forEachListElementInPlace(key, [&elements](const auto& element) {
        if constexpr (std::is_same_v<std::decay_t<decltype(element)>, JsonView>) {
            elements.push_back(describe(element));
        } else {
            elements.push_back("value " + compactJsonText(element));
        }
    });
    return list ? std::optional(elements) : std::nullopt;
}

// A walk in place hands each element as it lies in the parse, with the types the JSON library tells
// apart and a repeated key's last value; a document only the JSON library reads hands its values.
TEST(JsonDocumentPartsTest, ListElementsReadInPlace) {
    JsonDocumentParts parts;
    ASSERT_TRUE(parts.parse(R"({"messages":[{"x":1,"y":2,"x":"\u00e9 \"q\""},{"y":1},7,-7,18446744073709551615,1.5,)"
                            R"(true,null,"t",[],[1,[2]],{}],"n":3})"));
    EXPECT_EQ(inPlaceElements(parts, "messages"),
              (std::vector<std::string>{"object x=text \u00e9 \"q\"", "object x=missing", "integer 7", "integer -7",
                                        "unsigned", "floating", "boolean", "null", "text t", "list",
                                        "list (integer 1) (list (integer 2))", "object x=missing"}));
    EXPECT_EQ(inPlaceElements(parts, "n"), std::nullopt);       // not a list
    EXPECT_EQ(inPlaceElements(parts, "missing"), std::nullopt); // no such member
    EXPECT_EQ(inPlaceElements(parts, {}), std::nullopt);        // the document is no list

    ASSERT_TRUE(parts.parse(R"([{"x":[]},"t"])"));
    EXPECT_EQ(inPlaceElements(parts, {}), (std::vector<std::string>{"object x=list", "text t"}));

    ASSERT_TRUE(parts.parse(R"({"messages":[{"x":123456789012345678901234567890},"t"]})"));
    EXPECT_EQ(inPlaceElements(parts, "messages"),
              (std::vector<std::string>{"value {\"x\":1.2345678901234568e+29}", "value \"t\""}));
}

// A text read into a string with spare capacity is parsed where it lies, and reads exactly as the same
// text parsed from a view (which the parser copies first): objects, lists, the library's fallback for
// numbers beyond 64 bits, and texts that are no JSON. A string without the spare capacity reads too.
TEST(JsonDocumentPartsTest, TextsParsedInPlaceReadAsParsedCopies) {
    const std::vector<std::string> texts{
        R"({"messages":[{"id":"m1","x":1,"x":2},"two"],"n":"\u00e9"})",
        R"([{"id":"m1"},7])",
        R"({"messages":[{"bytes":123456789012345678901234567890}]})",
        "{\"a\":",
        "\"\xff\"",
    };
    for (const std::string& text : texts) {
        JsonDocumentParts copied;
        const bool copiedRead = copied.parse(std::string_view(text));
        std::string padded = text;
        padded.reserve(text.size() + JsonDocumentParts::kSpareCapacity);
        std::string tight = text;
        tight.shrink_to_fit();
        for (const std::string* held : {&padded, &tight}) {
            JsonDocumentParts inPlace;
            EXPECT_EQ(inPlace.parseInPlace(*held), copiedRead) << text;
            EXPECT_EQ(inPlace.isObject(), copied.isObject()) << text;
            EXPECT_EQ(inPlace.isArray(), copied.isArray()) << text;
            EXPECT_EQ(inPlace.member("n"), copied.member("n")) << text;
            EXPECT_EQ(listElements(inPlace, "messages"), listElements(copied, "messages")) << text;
            EXPECT_EQ(listElements(inPlace, {}), listElements(copied, {})) << text;
        }
    }
}

} // namespace
} // namespace vantrel
