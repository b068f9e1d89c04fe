#include "utils/avatar_image_hash.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(AvatarImageHashTest, HashesTheTrimmedTextAsEightHexDigits) {
    struct Case {
        std::string text;
        std::string hash;
    };
    const Case cases[] = {
        {"abc", "1a47e90b"},
        {" abc\t\n", "1a47e90b"},
        {"\xEF\xBB\xBF" "abc", "1a47e90b"}, // a byte-order mark is trimmed
        {"", ""},
        {"   ", ""},
        {"\n\r\n", ""},
        {"a", "e40c292c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(avatarImageHash(c.text), c.hash) << c.text;
    }
}

TEST(AvatarImageHashTest, CombinesWholeUtf16Units) {
    // "é" is one unit 0x00E9 (its UTF-8 bytes must not be hashed) and U+1F600 is two surrogates.
    const auto oneUnit = avatarImageHash("\xC3\xA9");
    std::uint32_t expected = (0x811C9DC5u ^ 0xE9u) * 16777619u;
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", expected);
    EXPECT_EQ(oneUnit, buffer);

    std::uint32_t surrogates = ((0x811C9DC5u ^ 0xD83Du) * 16777619u ^ 0xDE00u) * 16777619u;
    std::snprintf(buffer, sizeof buffer, "%08x", surrogates);
    EXPECT_EQ(avatarImageHash("\xF0\x9F\x98\x80"), buffer);
}

TEST(AvatarImageHashTest, KeepsLeadingZeros) {
    // Search a short text whose hash is below 0x10000000 and check it still has 8 digits.
    for (int i = 0; i < 100000; ++i) {
        const std::string hash = avatarImageHash(std::to_string(i));
        if (hash[0] == '0') {
            EXPECT_EQ(hash.size(), 8u);
            return;
        }
    }
    FAIL() << "no hash with a leading zero found";
}

} // namespace
} // namespace vantrel
