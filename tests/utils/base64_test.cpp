#include "utils/base64.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes randomBytes(std::size_t size, std::mt19937& generator) {
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

QByteArray qtBytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's strict decoder, the reference the peers' payloads were checked with so far.
std::optional<Bytes> qtDecode(std::string_view text) {
    const auto result = QByteArray::fromBase64Encoding(
        qtBytes(text), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return bytesOf(
        std::string_view(result.decoded.constData(), static_cast<std::size_t>(result.decoded.size())));
}

std::string qtEncode(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string_view("\0\0\0", 3), "AAAA"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(base64Encode(row.bytes), row.text);
        EXPECT_EQ(base64Decode(row.text), bytesOf(row.bytes)) << row.text;
        EXPECT_EQ(base64DecodedSize(row.text), row.bytes.size()) << row.text;
    }
}

TEST(Base64Test, RoundTripsEveryShortLengthAndAMebibyteLikeQt) {
    std::mt19937 generator(7);
    std::vector<Bytes> inputs;
    for (std::size_t size = 0; size <= 300; ++size) {
        inputs.push_back(randomBytes(size, generator));
    }
    inputs.push_back(randomBytes(1024 * 1024, generator));
    for (const Bytes& bytes : inputs) {
        const std::string text = base64Encode(bytes);
        ASSERT_EQ(text, qtEncode(bytes)) << bytes.size() << " bytes";
        EXPECT_EQ(base64DecodedSize(text), bytes.size());
        EXPECT_EQ(base64Decode(text), bytes) << bytes.size() << " bytes";
    }
}

TEST(Base64Test, RejectsABadCharacterAtEveryPosition) {
    // Each template is valid; every one of its data positions (first, middle and last quantum, before
    // one or two padding characters) gets each character outside the alphabet in turn. ("=" in the
    // wrong place is a case of its own below: at the end it would make valid padding.)
    const std::string_view templates[] = {"QUJDREVGR0hJ", "QUJDREVGR0g=", "QUJDREVGRw=="};
    const std::string_view badCharacters[] = {
        "-", "_", ".", "!", " ", "\n", "\r", "\t", std::string_view("\0", 1), "\x7F", "\x80", "\xC3", "\xFF",
    };
    for (const std::string_view valid : templates) {
        ASSERT_TRUE(base64Decode(valid)) << valid;
        const std::size_t dataLength =
            valid.find('=') == std::string_view::npos ? valid.size() : valid.find('=');
        for (std::size_t position = 0; position < dataLength; ++position) {
            for (const std::string_view bad : badCharacters) {
                std::string text(valid);
                text[position] = bad[0];
                EXPECT_FALSE(base64Decode(text)) << valid << " with " << int(bad[0]) << " at " << position;
                EXPECT_FALSE(qtDecode(text)) << valid << " with " << int(bad[0]) << " at " << position;
            }
        }
    }
}

// Long texts go through the vector code in blocks of 32 characters: a bad character in any block, in
// the scalar tail behind the blocks or in the last quantum, must be found, and every other character
// must decode as Qt decodes it.
TEST(Base64Test, LongTextRejectsABadCharacterAtEveryPositionAndDecodesLikeQt) {
    std::mt19937 generator(11);
    const Bytes bytes = randomBytes(200, generator); // 267 characters of data, then "="
    const std::string valid = base64Encode(bytes);
    ASSERT_EQ(base64Decode(valid), bytes);
    // Neighbours of the alphabet's ranges and the characters whose nibbles look like valid ones.
    const char badCharacters[] = {'=', '-', '_', ':', '@', '[', '`', '{', '*', ',', '.', '\0', '\x7F', '\x80',
                                  '\xAF', '\xC1', '\xFF'};
    const std::size_t dataLength = valid.find('=');
    Bytes reused;
    for (std::size_t position = 0; position < dataLength; ++position) {
        for (const char bad : badCharacters) {
            if (bad == '=' && position + 1 == dataLength) {
                continue; // it would make "==", valid padding
            }
            std::string text = valid;
            text[position] = bad;
            EXPECT_FALSE(base64DecodeInto(text, reused)) << int(bad) << " at " << position;
        }
        // Every valid character at this place gives Qt's bytes.
        std::string text = valid;
        text[position] = "A/+z9Za0"[position % 8];
        EXPECT_EQ(base64Decode(text), qtDecode(text)) << position;
    }
}

TEST(Base64Test, RejectsMalformedText) {
    struct Case {
        std::string_view text;
        bool qtAccepts; // Qt takes text without padding; peers always pad, so we do not
    };
    const Case cases[] = {
        // length not a multiple of 4
        {"Q", true},
        {"QQ", true},
        {"QUI", true},
        {"Zm9vYg", true},
        {"Zm9vYmFyA", true},
        {"QQ=", false},
        {"QQ===", false},
        {"QUI==", false},
        // padding anywhere but the end, or too much of it
        {"QQ==QQ==", false},
        {"QQ=A", false},
        {"Q=QQ", false},
        {"=QQQ", false},
        {"Zm9v=m9v", false},
        {"A===", false},
        {"AAAAA===", false},
        // padding without data
        {"=", false},
        {"==", false},
        {"====", false},
        {"Zm9v====", false},
        // white space and line breaks, as other encoders may wrap
        {" Zm9v", false},
        {"Zm9v ", false},
        {"Zm9v\r\nYmFy", false},
        {"Zm9vYmFy\n", false},
        {"Zm9v YmE", false},
        // the URL-safe alphabet
        {"-_-_", false},
        {"Pz8_", false},
        {"Pz8-", false},
        // non-ASCII bytes, also ones whose low 7 bits are in the alphabet
        {"\xC3\xA9QQ", false},
        {"\xC1QQ=", false},
        {"QQ\xBD=", false},
    };
    for (const Case& row : cases) {
        EXPECT_FALSE(base64Decode(row.text)) << row.text;
        EXPECT_EQ(qtDecode(row.text).has_value(), row.qtAccepts) << row.text;
    }
}

TEST(Base64Test, AcceptsNonZeroUnusedBitsLikeQtAndEncodesCanonically) {
    struct Case {
        std::string_view text;
        std::string_view bytes;
        std::string_view canonical;
    };
    const Case cases[] = {
        {"QR==", "A", "QQ=="},
        {"Q/==", "C", "Qw=="},
        {"QUJ=", "AB", "QUI="},
        {"QUL=", "AB", "QUI="},
        {"Zm9vYmb=", "foobf", "Zm9vYmY="},
    };
    for (const Case& row : cases) {
        const auto decoded = base64Decode(row.text);
        ASSERT_TRUE(decoded) << row.text;
        EXPECT_EQ(*decoded, bytesOf(row.bytes)) << row.text;
        EXPECT_EQ(qtDecode(row.text), decoded) << row.text;
        EXPECT_EQ(base64Encode(*decoded), row.canonical);
    }
}

TEST(Base64Test, DecodeIntoReusesTheBufferAndEncodeAppendKeepsThePrefix) {
    Bytes buffer;
    buffer.reserve(1024);
    const std::uint8_t* storage = buffer.data();
    ASSERT_TRUE(base64DecodeInto("Zm9vYmFy", buffer));
    EXPECT_EQ(buffer, bytesOf("foobar"));
    ASSERT_TRUE(base64DecodeInto("Zg==", buffer));
    EXPECT_EQ(buffer, bytesOf("f"));
    ASSERT_TRUE(base64DecodeInto("", buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.data(), storage);
    EXPECT_FALSE(base64DecodeInto("Zm9vYmF!", buffer));

    std::string line = "{\"payloadBase64\":\"";
    const Bytes foo = bytesOf("foo");
    base64EncodeAppend(line, foo);
    base64EncodeAppend(line, Bytes{});
    base64EncodeAppend(line, bytesOf("ba"));
    EXPECT_EQ(line, "{\"payloadBase64\":\"Zm9vYmE=");
}

// Random text over a palette that makes valid text likely, and valid encodings with a few
// mutations: both decoders must take the same decision and give the same bytes, except that Qt also
// takes unpadded text (see RejectsMalformedText).
TEST(Base64Test, AgreesWithQtOnRandomAndMutatedText) {
    constexpr std::string_view kPalette =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/+/====-_ \n\r\t.\x80\xFF";
    std::mt19937 generator(20240501);
    auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(generator);
    };
    auto paletteCharacter = [&] { return kPalette[pick(kPalette.size())]; };

    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        std::string text(pick(17), '\0');
        for (char& character : text) {
            character = paletteCharacter();
        }
        texts.push_back(std::move(text));
    }
    for (int i = 0; i < 2000; ++i) {
        std::string text = base64Encode(randomBytes(pick(13), generator));
        const std::size_t mutations = pick(3);
        for (std::size_t m = 0; m < mutations; ++m) {
            const std::size_t position = pick(text.size() + 1);
            switch (pick(4)) {
            case 0:
                if (position < text.size()) {
                    text[position] = paletteCharacter();
                }
                break;
            case 1:
                text.insert(position, 1, paletteCharacter());
                break;
            case 2:
                if (position < text.size()) {
                    text.erase(position, 1);
                }
                break;
            default:
                text.push_back('=');
                break;
            }
        }
        texts.push_back(std::move(text));
    }

    int accepted = 0;
    int rejected = 0;
    Bytes reused;
    for (const std::string& text : texts) {
        const auto ours = base64Decode(text);
        const auto qt = qtDecode(text);
        EXPECT_EQ(ours.has_value(), qt.has_value() && text.size() % 4 == 0) << text;
        if (ours && qt) {
            EXPECT_EQ(*ours, *qt) << text;
            EXPECT_EQ(base64DecodedSize(text), ours->size()) << text;
        }
        EXPECT_EQ(base64DecodeInto(text, reused), ours.has_value()) << text;
        if (ours) {
            ++accepted;
        } else {
            ++rejected;
        }
    }
    // Both decisions are well represented, or the comparison proves little.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(rejected, 1000);
}

} // namespace
} // namespace vantrel
