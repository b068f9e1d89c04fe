#include "utils/json_read.h"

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

TEST(JsonReadTest, ParseRejectsInvalidJsonAndInvalidUtf8) {
    EXPECT_TRUE(parseJson(R"({"a":1})").has_value());
    EXPECT_FALSE(parseJson("{\"a\":").has_value());
    EXPECT_FALSE(parseJson("\"\xff\"").has_value());
    EXPECT_FALSE(parseJson("").has_value());
}

} // namespace
} // namespace vantrel
