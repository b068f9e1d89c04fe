/*
 * Pins down the binary message format and the decoder's behaviour on input that breaks it. Values
 * are encoded and decoded back, compared with fixed byte sequences, and checked where the format
 * changes shape: size prefixes, alignment padding and the nesting limit. Hand-written bytes cover
 * tags that decode into ordinary lists or strings, as well as truncated, oversized and overlong
 * messages. Decoding must consume the whole message, and a failure returns no value together with
 * an error text. The final test covers the value type's accessors on their own.
 */
#include "engine/standard_message_codec.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

// Wraps a null in the given number of lists: depth 0 gives null, depth 2 gives [[null]].
EncodableValue nestedLists(int depth) {
    EncodableValue value;
    for (int i = 0; i < depth; ++i) {
        value = EncodableList{std::move(value)};
    }
    return value;
}

// A repeatable pattern in which the cast keeps the low eight bits: 7, 38, 69 and so on, with index
// 9 giving 286 and so 30. Since 31 is odd, it repeats only after 256 bytes, so shifted or lost
// data shows up.
Bytes bytesOfSize(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

TEST(StandardMessageCodec, RoundTripsEveryType) {
    // The integers include both int32 limits and the first value beyond each, where int64 becomes
    // necessary. The string lengths 253, 254, 65535 and 65536 lie on either side of the points
    // where the size prefix grows. The last entry is nested exactly as deep as the codec allows.
    const std::vector<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        std::int64_t{5}, // small, but made as int64: stays int64
        std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
        std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        0.0,
        -1.5,
        1e300,
        std::numeric_limits<double>::infinity(),
        "",
        "Grüße, Привет, नमस्ते, 日本語, 🎵",
        std::string(253, 'a'),
        std::string(254, 'b'),
        std::string(65535, 'c'),
        std::string(65536, 'd'),
        Bytes{},
        bytesOfSize(1024 * 1024),
        EncodableList{},
        EncodableMap{},
        EncodableList{1, "two", 3.0, EncodableList{}, EncodableMap{{"k", EncodableList{true, nullptr}}}},
        EncodableMap{{"name", "x"}, {1, 2.5}, {EncodableList{1}, EncodableMap{{"deep", Bytes{1, 2}}}}},
        nestedLists(StandardMessageCodec::kMaxDepth),
    };
    for (const EncodableValue& value : values) {
        const Bytes encoded = StandardMessageCodec::encode(value);
        std::string error;
        const auto decoded = StandardMessageCodec::decode(encoded, &error);
        ASSERT_TRUE(decoded.has_value()) << describe(value).substr(0, 80) << ": " << error;
        EXPECT_EQ(*decoded, value);
        // The type is compared as well, so an int64 5 that came back as an int32 5 would fail.
        EXPECT_EQ(decoded->type(), value.type());
    }
}

TEST(StandardMessageCodec, MapKeepsInsertionOrderAndFindsByStringKey) {
    // Maps are sequences of pairs: keys need not be strings, and a repeated key stays as a
    // separate entry, so all four survive the round trip.
    const EncodableValue map = EncodableMap{{"z", 1}, {"a", 2}, {3, "three"}, {"a", 4}};
    const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(map));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->asMap()->size(), 4u);
    EXPECT_EQ(decoded->asMap()->front().first, EncodableValue("z"));
    EXPECT_EQ(*decoded->find("a"), EncodableValue(2)); // the first entry with that key
    EXPECT_EQ(decoded->find("missing"), nullptr);
    // On a value that is not a map, find returns null like it does for a missing key.
    EXPECT_EQ(EncodableValue("not a map").find("a"), nullptr);
}

TEST(StandardMessageCodec, GoldenBytes) {
    // Numbers are little-endian. The map reads as tag 0x0D, one entry, a string tag 0x07 with size
    // 1 and 'a', then an int32 tag 0x03 with the value 1. In the list, the double's tag sits at
    // offset 2, so five zero bytes bring the number itself to offset 8.
    const struct {
        const char* name;
        EncodableValue value;
        Bytes bytes;
    } cases[] = {
        {"null", EncodableValue(), {0x00}},
        {"true", true, {0x01}},
        {"int32", 1, {0x03, 0x01, 0x00, 0x00, 0x00}},
        {"int64", std::int64_t{-2}, {0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"map", EncodableMap{{"a", 1}}, {0x0D, 0x01, 0x07, 0x01, 'a', 0x03, 0x01, 0x00, 0x00, 0x00}},
        {"double in a list",
         EncodableList{1.5},
         {0x0C, 0x01, 0x06, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
        {"bytes", Bytes{0xAB, 0xCD}, {0x08, 0x02, 0xAB, 0xCD}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardMessageCodec::encode(c.value), c.bytes) << c.name;
    }
}

TEST(StandardMessageCodec, SizePrefixUsesTheShortestForm) {
    // Sizes up to 253 take one byte. From 254 the marker 0xFE precedes 16 bits, and from 65536 the
    // marker 0xFF precedes 32 bits, both little-endian: 65536 becomes FF 00 00 01 00. The values
    // 254 and 255 cannot be sizes in the one-byte form because they are the markers.
    const struct {
        std::size_t size;
        Bytes prefix; // after the type tag
    } cases[] = {
        {0, {0x00}},
        {253, {0xFD}},
        {254, {0xFE, 0xFE, 0x00}},
        {65535, {0xFE, 0xFF, 0xFF}},
        {65536, {0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        const Bytes encoded = StandardMessageCodec::encode(Bytes(c.size, 0x5A));
        // One byte of tag, the prefix and the payload, with no padding, since byte arrays are not
        // aligned.
        ASSERT_EQ(encoded.size(), 1 + c.prefix.size() + c.size) << c.size;
        EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.begin() + 1 + c.prefix.size()), c.prefix) << c.size;
    }
}

TEST(StandardMessageCodec, DoublesAreAlignedFromTheMessageStartAfterAnyPrefix) {
    // Ten consecutive string lengths cover every remainder modulo 8. With 0 characters the
    // double's tag is at offset 4 and three zeros follow; with 3 it is at 7 and needs no padding;
    // with 4 it is at 8 and takes seven zeros, so the number starts at 16.
    for (std::size_t prefix = 0; prefix <= 9; ++prefix) {
        const EncodableValue value = EncodableList{std::string(prefix, 'p'), -0.25};
        const Bytes encoded = StandardMessageCodec::encode(value);
        // The double is the last item in the message, so its eight bytes are the final ones.
        const std::size_t doubleStart = encoded.size() - 8;
        EXPECT_EQ(doubleStart % 8, 0u) << prefix;
        // Between the tag and the double: zero padding only.
        const std::size_t tagAt = 2 + 2 + prefix;
        EXPECT_EQ(encoded[tagAt], 0x06) << prefix;
        for (std::size_t i = tagAt + 1; i < doubleStart; ++i) {
            EXPECT_EQ(encoded[i], 0) << prefix;
        }
        EXPECT_EQ(StandardMessageCodec::decode(encoded), value) << prefix;
    }
}

TEST(StandardMessageCodec, SequenceAlignsFromTheMessageStart) {
    Bytes message{0xEE}; // an envelope byte the codec did not write
    // The tag lands at offset 1 and six zeros fill offsets 2 to 7, so the double occupies 8 to 15
    // and the total is 16. Aligning from where the codec began writing would give 17.
    StandardMessageCodec::encodeAppend(message, 2.0);
    EXPECT_EQ(message.size(), 16u);
    // Decoding starts after the envelope byte and moves the offset past what it read. It needs the
    // whole message and not a slice from offset 1, because the padding depends on the absolute
    // position.
    std::size_t offset = 1;
    EXPECT_EQ(StandardMessageCodec::decodeAt(message, offset), EncodableValue(2.0));
    EXPECT_EQ(offset, 16u);
}

TEST(StandardMessageCodec, DecodesTheOtherStandardTags) {
    // Typed lists become ordinary lists, with float32 items widened to double. Their items are
    // aligned to their own size: after tag and count, the 4-byte types skip two bytes and the
    // 8-byte types skip six. The empty float64 list still carries its padding. A large integer
    // sent as text stays a string.
    const struct {
        const char* name;
        Bytes bytes;
        EncodableValue expected;
    } cases[] = {
        {"large int as text", {0x05, 0x03, '1', '2', '3'}, "123"},
        {"int32 list", {0x09, 0x02, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, EncodableList{1, -1}},
        {"int64 list",
         {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0},
         EncodableList{std::int64_t{7}}},
        {"float64 list", {0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, EncodableList{1.5}},
        {"float32 list", {0x0E, 0x01, 0, 0, 0x00, 0x00, 0xC0, 0x3F}, EncodableList{1.5}},
        {"empty float64 list", {0x0B, 0x00, 0, 0, 0, 0, 0, 0}, EncodableList{}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto decoded = StandardMessageCodec::decode(c.bytes, &error);
        ASSERT_TRUE(decoded) << c.name << ": " << error;
        EXPECT_EQ(*decoded, c.expected) << c.name;
    }
}

// Writes the bytes directly, one list tag and a count of 1 per level and a null at the end: depth
// 2 gives 0C 01 0C 01 00. This allows depths far beyond the limit without building such a value.
Bytes deepNesting(int depth) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.insert(bytes.end(), {0x0C, 0x01});
    }
    bytes.push_back(0x00);
    return bytes;
}

TEST(StandardMessageCodec, MalformedInputFailsCleanly) {
    // The huge cases announce up to 0xFFFFFFFF items with only a few bytes behind them, so a size
    // has to be checked against what remains. For float64 the byte count, eight times that, no
    // longer fits in 32 bits. The map with half the entries announces two pairs but holds three
    // nulls, so the second key has no value. Bytes left over after a complete value are an error
    // too.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"unknown tag", {0x0F}},
        {"unknown high tag", {0x80}},
        {"truncated int32", {0x03, 0x01, 0x02}},
        {"truncated int64", {0x04, 0x01, 0x02, 0x03, 0x04}},
        {"truncated double padding", {0x06, 0x00, 0x00}},
        {"truncated double", {0x06, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
        {"missing size", {0x07}},
        {"truncated 16-bit size", {0x07, 0xFE, 0x01}},
        {"truncated 32-bit size", {0x07, 0xFF, 0x01, 0x02}},
        {"string shorter than announced", {0x07, 0x0A, 'a', 'b'}},
        {"huge string", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"huge bytes", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"huge list", {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
        {"huge map", {0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}},
        {"map with half the entries", {0x0D, 0x02, 0x00, 0x00, 0x00}},
        {"map with a key and no value", {0x0D, 0x01, 0x00}},
        {"huge float64 list", {0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"huge int32 list", {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 1, 2, 3, 4}},
        {"list item truncated", {0x0C, 0x02, 0x00, 0x03, 0x01}},
        {"trailing garbage", {0x00, 0x00}},
        {"trailing garbage after a list", {0x0C, 0x00, 0xFF}},
        {"nesting one level too deep", deepNesting(StandardMessageCodec::kMaxDepth + 1)},
        {"very deep nesting", deepNesting(100000)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Exactly the maximum depth is still accepted, which together with the refusal one level
    // deeper fixes the limit from both sides.
    EXPECT_TRUE(StandardMessageCodec::decode(deepNesting(StandardMessageCodec::kMaxDepth)));
}

TEST(StandardMessageCodec, EveryTruncationOfAValidMessageFails) {
    // The message mixes fixed-size numbers, an aligned double, nested containers and a 300-byte
    // string that needs the 16-bit size form, so the cuts fall inside many kinds of field.
    const Bytes full = StandardMessageCodec::encode(EncodableMap{
        {"list", EncodableList{1, std::int64_t{2}, 3.5, "text", Bytes{9, 8, 7}}},
        {"nested", EncodableMap{{"flag", false}, {"none", nullptr}}},
        {"long", std::string(300, 'l')},
    });
    ASSERT_TRUE(StandardMessageCodec::decode(full));
    // The loop stops short of the full length. Each shorter piece must fail, including the empty
    // one, because the outer map announces three entries and the last is complete only at the
    // final byte.
    for (std::size_t length = 0; length < full.size(); ++length) {
        EXPECT_FALSE(StandardMessageCodec::decode(std::span(full.data(), length))) << length;
    }
}

TEST(EncodableValue, AccessorsAnswerOnlyForTheirType) {
    EXPECT_EQ(EncodableValue(7).asInt32(), 7);
    EXPECT_EQ(EncodableValue(7).asInt64(), 7); // int32 widens
    EXPECT_EQ(EncodableValue(std::int64_t{7}).asInt32(), std::nullopt);
    // Equality takes the type into account, although asInt64 reads 7 from both.
    EXPECT_NE(EncodableValue(7), EncodableValue(std::int64_t{7}));
    EXPECT_EQ(EncodableValue(7).asDouble(), std::nullopt);
    // A string literal is a pointer and could convert to bool, so this also shows that it is
    // stored as a string.
    EXPECT_EQ(EncodableValue("x").asBool(), std::nullopt);
    // Scalars are returned as optionals, but strings through a pointer, so a wrong type gives null
    // here.
    EXPECT_EQ(EncodableValue(true).asString(), nullptr);
    EXPECT_EQ(*EncodableValue(std::string_view("sv")).asString(), "sv");
    // 4000000000 is above the int32 maximum of 2147483647, so an unsigned 32-bit value is stored
    // as int64 and keeps its number.
    EXPECT_EQ(EncodableValue(std::uint32_t{4000000000u}).type(), EncodableValue::Type::Int64);
    EXPECT_TRUE(EncodableValue(nullptr).isNull());
    // A float is widened to double, and 1.5 has an exact binary form, so the comparison can be
    // exact.
    EXPECT_EQ(EncodableValue(1.5f).asDouble(), 1.5);
}

} // namespace
} // namespace vantrel::engine
