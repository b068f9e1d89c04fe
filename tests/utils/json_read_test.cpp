#include "utils/json_read.h"

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(JsonReadTest, IntegersAreTakenOnlyFromJsonIntegers) {
    const Json object = Json::parse(R"({"a":12,"b":12.0,"c":"12","d":1e3,"e":-5,"f":18446744073709551615,"g":null})");
    EXPECT_EQ(integerOrNull(object, "a"), 12);
    EXPECT_EQ(integerOrNull(object, "b"), std::nullopt);
    EXPECT_EQ(integerOrNull(object, "c"), std::nullopt);
    EXPECT_EQ(integerOrNull(object, "d"), std::nullopt);
    EXPECT_EQ(integerOrNull(object, "e"), -5);
    EXPECT_EQ(integerOrNull(object, "f"), std::nullopt);
    EXPECT_EQ(integerOrNull(object, "g"), std::nullopt);
    EXPECT_EQ(integerOrNull(object, "missing"), std::nullopt);
}

TEST(JsonReadTest, TextAndBoolKeysRaiseOnOtherTypes) {
    const Json object = Json::parse(R"({"t":"x","n":3,"b":true,"s":"true","z":null})");
    EXPECT_EQ(optionalText(object, "t"), "x");
    EXPECT_EQ(optionalText(object, "z"), std::nullopt);
    EXPECT_EQ(optionalText(object, "missing"), std::nullopt);
    EXPECT_THROW(optionalText(object, "n"), JsonTypeError);
    EXPECT_EQ(optionalBool(object, "b"), true);
    EXPECT_THROW(optionalBool(object, "s"), JsonTypeError);
    EXPECT_EQ(textIfString(object, "n"), std::nullopt);
    EXPECT_TRUE(isTrue(object, "b"));
    EXPECT_FALSE(isTrue(object, "s"));
}

TEST(JsonReadTest, NonObjectsReadAsEmptyObjects) {
    const Json list = Json::array({1, 2});
    EXPECT_EQ(optionalText(list, "a"), std::nullopt);
    EXPECT_EQ(listOrNull(list, "a"), nullptr);
}

TEST(JsonReadTest, CompactTextKeepsKeyOrderAndNonAsciiCharacters) {
    Json object = Json::object();
    object["z"] = "中文 é";
    object["a"] = Json::array({1, nullptr});
    EXPECT_EQ(compactJsonText(object), "{\"z\":\"中文 é\",\"a\":[1,null]}");
    object["bad"] = std::string("\xff");
    EXPECT_EQ(compactJsonText(object), "{\"z\":\"中文 é\",\"a\":[1,null],\"bad\":\"\xEF\xBF\xBD\"}");
}

// The writer copies plain runs itself and hands the rest to the JSON library: the result must be the
// library's own text for every string, whatever mix of plain, escaped, non-ASCII and broken UTF-8 bytes.
TEST(JsonReadTest, CompactTextIsTheLibrarysTextByteForByte) {
    const auto library = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    const std::vector<std::string> cases = {
        "",
        "plain text, long enough for whole words: ABCDEFGHIJKLMNOPQRSTUVWXYZ+/=",
        "quote \" backslash \\ slash / tab \t newline \n nul " + std::string(1, '\0') + " bell \x07 del \x7f",
        "Gr\xC3\xBC\xC3\x9F""e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82!",
        "\xFF",                     // never valid
        "\xC3",                     // cut at the end
        "\xC3(",                    // a lead byte followed by plain text
        "\xE2\x82(\xAC",          // a sequence broken by plain text
        "a\x80\x80" "b",          // stray continuation bytes
        "\xF0\x9F\x99\n\x82",   // a control character inside a broken sequence
        "\xED\xA0\x80",           // an encoded surrogate
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(compactJsonText(Json(text)), library(Json(text))) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    }
    // Random mixes of the bytes that matter, in every position.
    // The boundaries of valid UTF-8 too: overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF),
    // past U+10FFFF (F4 90-BF, F5), so that valid sequences copied whole and broken ones beside them meet.
    const char alphabet[] = {'a',    'Z',    '"',    '\\',   '\n',   '\x01', '\x7f', '\x80', '\x8F', '\x90', '\x9F',
                             '\xA0', '\xBF', '\xC1', '\xC2', '\xC3', '\xDF', '\xE0', '\xE2', '\xED', '\xEF', '\xF0',
                             '\xF4', '\xF5', '\xFF'};
    std::mt19937 random(7);
    Json mixed = Json::object();
    for (int row = 0; row < 5000; ++row) {
        std::string text(random() % 24, ' ');
        for (char& byte : text) {
            byte = alphabet[random() % sizeof(alphabet)];
        }
        mixed[text] = Json::array({text, row, -row, 0.5, row % 2 == 0, nullptr, Json::object()});
    }
    EXPECT_EQ(compactJsonText(mixed), library(mixed));
}

TEST(JsonReadTest, ParseRejectsInvalidJsonAndInvalidUtf8) {
    EXPECT_TRUE(parseJson(R"({"a":1})").has_value());
    EXPECT_FALSE(parseJson("{\"a\":").has_value());
    EXPECT_FALSE(parseJson("\"\xff\"").has_value());
    EXPECT_FALSE(parseJson("").has_value());
}

} // namespace
} // namespace vantrel
