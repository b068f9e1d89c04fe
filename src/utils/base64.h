#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding, as peers
// carry chunk payloads and pictures. The encoder always writes the canonical padded form.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Appends the encoding of `bytes` to `out`, growing it once.
void base64EncodeAppend(std::string& out, std::span<const std::uint8_t> bytes);

// The length of the encoding of `byteCount` bytes.
std::size_t base64EncodedSize(std::size_t byteCount);
// Writes the encoding of `bytes` to `out`, which has room for base64EncodedSize(bytes.size()).
void base64EncodeTo(char* out, std::span<const std::uint8_t> bytes);

// Strict decoding: only the standard alphabet, a length that is a multiple of 4, padding only as the
// last one or two characters, no white space or line breaks; anything else gives nothing. Non-zero
// unused bits in the last symbol before the padding are accepted (other encoders write them) and
// dropped, so "QR==" decodes like "QQ==".
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// As base64Decode, into `out` (resized to the decoded size, so a reused buffer keeps its capacity).
// False on invalid text; `out` holds nothing meaningful then.
bool base64DecodeInto(std::string_view text, std::vector<std::uint8_t>& out);

// The number of bytes `text` decodes to when it is valid; at most text.size() for any text.
std::size_t base64DecodedSize(std::string_view text);

} // namespace vantrel
