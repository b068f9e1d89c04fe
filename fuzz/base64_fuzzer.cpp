// Feeds arbitrary bytes to the base64 codec, both as text to decode and as bytes to encode. Oracles
// besides the sanitizers: decoding takes the same decision as Qt's strict decoder (which also takes
// unpadded text; we do not) and gives the same bytes; decoded text encodes back to its canonical form
// (the input with the unused bits of its last symbol cleared); any bytes encode as Qt encodes them and
// decode back to themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include "utils/base64.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool sameBytes(std::span<const std::uint8_t> bytes, const QByteArray& qt) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
           std::string_view(qt.constData(), static_cast<std::size_t>(qt.size()));
}

// `text` (valid) with the bits that no decoded byte uses cleared from the symbol before the padding.
std::string canonical(std::string_view text) {
    std::string result(text);
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    if (padding != 0) {
        char& symbol = result[result.size() - padding - 1];
        const std::size_t unusedBits = padding == 2 ? 0x0F : 0x03;
        symbol = kAlphabet[kAlphabet.find(symbol) & ~unusedBits];
    }
    return result;
}

void checkDecode(std::string_view text) {
    const auto decoded = vantrel::base64Decode(text);
    const auto qt =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    check(decoded.has_value() ==
          (qt.decodingStatus == QByteArray::Base64DecodingStatus::Ok && text.size() % 4 == 0));
    std::vector<std::uint8_t> reused(text.size() % 7, 0xAA);
    check(vantrel::base64DecodeInto(text, reused) == decoded.has_value());
    if (!decoded) {
        return;
    }
    check(reused == *decoded);
    check(sameBytes(*decoded, qt.decoded));
    check(vantrel::base64DecodedSize(text) == decoded->size());
    check(vantrel::base64Encode(*decoded) == canonical(text));
}

void checkEncode(std::span<const std::uint8_t> bytes) {
    const std::string text = vantrel::base64Encode(bytes);
    const QByteArray qt =
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .toBase64();
    check(text == std::string_view(qt.constData(), static_cast<std::size_t>(qt.size())));
    std::string appended = "prefix";
    vantrel::base64EncodeAppend(appended, bytes);
    check(appended == "prefix" + text);
    const auto decoded = vantrel::base64Decode(text);
    check(decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkDecode(std::string_view(reinterpret_cast<const char*>(data), size));
    checkEncode(std::span(data, size));
    return 0;
}
