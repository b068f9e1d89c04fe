#include "utils/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VANTREL_BASE64_AVX2 1
#else
#define VANTREL_BASE64_AVX2 0
#endif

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

#if VANTREL_BASE64_AVX2
// Chunk payloads (350 KB of text each) go through this codec thousands of times a second, so the bulk
// of a text is coded 24 bytes / 32 characters at a time with AVX2 where the processor has it; the
// scalar code below does the tail and runs everywhere else. Both give the same text, bytes and
// decisions.

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

// The 6-bit values of a vector to their characters: each value range ("A"-"Z", "a"-"z", "0"-"9", "+",
// "/") differs from its characters by one offset, chosen by a small table.
__attribute__((target("avx2"))) __m256i encodeSymbols(__m256i values) {
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
}

// Encodes whole 24-byte blocks while 28 bytes can be loaded; returns the bytes consumed (the caller
// encodes the rest). `out` takes 4 characters per 3 bytes consumed.
__attribute__((target("avx2"))) std::size_t encodeBlocksAvx2(char* out, const std::uint8_t* in, std::size_t size) {
    // Each lane takes 12 bytes; every 3 bytes a, b, c become the 32-bit word (b, a, c, b), from which
    // two multiplications move the four 6-bit fields into their own bytes.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    std::size_t done = 0;
    for (; size - done >= 28; done += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
        const __m256i words = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
        const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi32(0x0FC0FC00)),
                                                 _mm256_set1_epi32(0x04000040));
        const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x003F03F0)),
                                                  _mm256_set1_epi32(0x01000010));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            encodeSymbols(_mm256_or_si256(first, second)));
    }
    return done;
}

// Decodes whole 32-character blocks while `count` quanta remain and 32 bytes of output fit; returns
// the quanta decoded, or sets `invalid` at the first block with a character outside the alphabet.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const unsigned char* in, std::size_t count,
                                                             std::size_t outputRoom, std::uint8_t* out,
                                                             bool& invalid) {
    // A character is valid when the classes of its high and low nibble share no bit; each valid range
    // then maps to its values by one offset, chosen by the high nibble ("/" is told apart from "+").
    const __m256i lowClasses = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                                0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                                 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    // Packs each lane's four 6-bit values per word into 3 bytes, then the two lanes' 12 bytes together.
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                          9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t done = 0;
    for (; count - done >= 8 && outputRoom - 3 * done >= 32; done += 8) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * done));
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i lowNibbles = _mm256_and_si256(text, slash);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowClasses, lowNibbles),
                                _mm256_shuffle_epi8(highClasses, highNibbles))) {
            invalid = true;
            return done;
        }
        const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
        const __m256i values =
            _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, highNibbles)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * done), packed);
    }
    return done;
}
#endif

void writePair(char* out, std::uint32_t twelveBits) {
    std::memcpy(out, &kPairs[2 * twelveBits], 2);
}

void encodeTo(char* out, const std::uint8_t* in, std::size_t size) {
#if VANTREL_BASE64_AVX2
    if (hasAvx2()) {
        const std::size_t done = encodeBlocksAvx2(out, in, size);
        in += done;
        out += done / 3 * 4;
        size -= done;
    }
#endif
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
    out.resize(start + base64EncodedSize(bytes.size()));
    encodeTo(out.data() + start, bytes.data(), bytes.size());
}

std::size_t base64EncodedSize(std::size_t byteCount) {
    return byteCount / 3 * 4 + (byteCount % 3 == 0 ? 0 : 4);
}

void base64EncodeTo(char* out, std::span<const std::uint8_t> bytes) {
    encodeTo(out, bytes.data(), bytes.size());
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
    std::size_t fastQuanta = 0;
#if VANTREL_BASE64_AVX2
    if (hasAvx2()) {
        bool invalid = false;
        fastQuanta = decodeBlocksAvx2(in, wholeQuanta, out.size(), out.data(), invalid);
        if (invalid) {
            return false;
        }
    }
#endif
    std::uint32_t errors = decodeQuanta(in + 4 * fastQuanta, wholeQuanta - fastQuanta, out.data() + 3 * fastQuanta);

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
