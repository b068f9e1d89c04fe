#include "utils/base64.h"

#include <array>
#include <cstring>

namespace vantrel {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Decoding looks up each of a quantum's four characters in its own table, already shifted to its
// place in the 24-bit group, so a quantum is four loads OR-ed together. A character outside the
// alphabet (the padding character included) sets bits above the 24 data bits; they are collected
// over the whole text and checked once at the end, so the loop has no branch per character.
constexpr std::uint32_t kInvalid = 0xFF000000u;

using DecodeTable = std::array<std::uint32_t, 256>;

constexpr DecodeTable makeDecodeTable(int shift) {
    DecodeTable table{};
    table.fill(kInvalid);
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
        table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<std::uint32_t>(value) << shift;
    }
    return table;
}

constexpr std::array<DecodeTable, 4> kDecode = {makeDecodeTable(18), makeDecodeTable(12), makeDecodeTable(6),
                                                makeDecodeTable(0)};

// Encoding maps each 12-bit half of a 3-byte group to its two characters at once.
constexpr std::array<char, 2 * 4096> makePairTable() {
    std::array<char, 2 * 4096> table{};
    for (std::size_t index = 0; index < 4096; ++index) {
        table[2 * index] = kAlphabet[index >> 6];
        table[2 * index + 1] = kAlphabet[index & 0x3F];
    }
    return table;
}

constexpr std::array<char, 2 * 4096> kPairs = makePairTable();

std::size_t encodedSize(std::size_t byteCount) {
    return byteCount / 3 * 4 + (byteCount % 3 == 0 ? 0 : 4);
}

void writePair(char* out, std::uint32_t twelveBits) {
    std::memcpy(out, &kPairs[2 * twelveBits], 2);
}

void encodeTo(char* out, const std::uint8_t* in, std::size_t size) {
    const std::uint8_t* const wholeEnd = in + size / 3 * 3;
    for (; in != wholeEnd; in += 3, out += 4) {
        const std::uint32_t group = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        writePair(out, group >> 12);
        writePair(out + 2, group & 0xFFF);
    }
    switch (size % 3) {
    case 1: {
        const std::uint32_t group = std::uint32_t(in[0]) << 16;
        writePair(out, group >> 12);
        out[2] = kPad;
        out[3] = kPad;
        break;
    }
    case 2: {
        const std::uint32_t group = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8;
        writePair(out, group >> 12);
        out[2] = kAlphabet[(group >> 6) & 0x3F];
        out[3] = kPad;
        break;
    }
    default:
        break;
    }
}

std::uint32_t decodeQuantum(const unsigned char* in) {
    return kDecode[0][in[0]] | kDecode[1][in[1]] | kDecode[2][in[2]] | kDecode[3][in[3]];
}

void writeGroup(std::uint8_t* out, std::uint32_t group) {
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
}

// Decodes `count` unpadded quanta; the result has bits of kInvalid set when a character was not one of
// the alphabet.
std::uint32_t decodeQuanta(const unsigned char* in, std::size_t count, std::uint8_t* out) {
    std::uint32_t errors = 0;
    for (; count >= 2; count -= 2, in += 8, out += 6) {
        const std::uint32_t first = decodeQuantum(in);
        const std::uint32_t second = decodeQuantum(in + 4);
        errors |= first | second;
        writeGroup(out, first);
        writeGroup(out + 3, second);
    }
    if (count == 1) {
        const std::uint32_t group = decodeQuantum(in);
        errors |= group;
        writeGroup(out, group);
    }
    return errors;
}

std::size_t paddingOf(std::string_view text) {
    if (text.size() < 4 || text.size() % 4 != 0 || text.back() != kPad) {
        return 0;
    }
    return text[text.size() - 2] == kPad ? 2 : 1;
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    base64EncodeAppend(text, bytes);
    return text;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void base64EncodeAppend(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + encodedSize(bytes.size()));
    encodeTo(out.data() + start, bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    if (!base64DecodeInto(text, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

bool base64DecodeInto(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) {
        return false;
    }
    out.resize(base64DecodedSize(text));
    if (text.empty()) {
        return true;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t wholeQuanta = text.size() / 4 - 1; // the last one may carry padding
    std::uint32_t errors = decodeQuanta(in, wholeQuanta, out.data());

    // The last quantum: padding characters are left out of the lookup; any other "=" (in the middle, or
    // a third one) is an invalid character like any other. Unused bits of the last symbol are dropped.
    const unsigned char* last = in + 4 * wholeQuanta;
    const std::size_t padding = paddingOf(text);
    std::uint32_t group = kDecode[0][last[0]] | kDecode[1][last[1]];
    if (padding < 2) {
        group |= kDecode[2][last[2]];
    }
    if (padding < 1) {
        group |= kDecode[3][last[3]];
    }
    errors |= group;
    std::uint8_t tail[3];
    writeGroup(tail, group);
    std::memcpy(out.data() + 3 * wholeQuanta, tail, 3 - padding);
    return (errors & kInvalid) == 0;
}

std::size_t base64DecodedSize(std::string_view text) {
    return text.size() / 4 * 3 - paddingOf(text);
}

} // namespace vantrel
