#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

using Json = nlohmann::ordered_json;

// Raised by a record reader when a key that must hold text (or a boolean) holds another JSON type.
// The loaders of stored files and the packet reader catch it and skip the item; it never leaves them.
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(std::string_view key);
    const std::string& key() const { return m_key; }

private:
    std::string m_key;
};

// Readers over one JSON object. A value that is not an object reads as an object without keys.
// "absent" below means: the key is missing or holds null.

// Text, or nothing when absent; any other type raises JsonTypeError.
std::optional<std::string> optionalText(const Json& object, std::string_view key);
// A boolean, or nothing when absent; any other type raises JsonTypeError.
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// Text when the value is text, otherwise nothing; never raises.
std::optional<std::string> textIfString(const Json& object, std::string_view key);
// An integer only when the value is a JSON integer that fits 64 bits; a number with a fraction or
// exponent, text and everything else read as nothing.
std::optional<std::int64_t> integerOrNull(const Json& object, std::string_view key);
// True only for the JSON literal true.
bool isTrue(const Json& object, std::string_view key);
// The list held by the key, or nullptr when the value is not a list.
const Json* listOrNull(const Json& object, std::string_view key);
// The raw value, or nullptr when the key is missing (null values are returned).
const Json* valueOrNull(const Json& object, std::string_view key);

// Parses a JSON document; nothing when the text is not JSON (also for invalid UTF-8).
std::optional<Json> parseJson(std::string_view text);

// Compact JSON text as written to files and peers: no spaces, non-ASCII characters unescaped, UTF-8.
// Invalid UTF-8 inside strings is replaced instead of failing. The same bytes as the JSON library's
// compact dump, written faster: long texts without anything to escape (base64 payloads) are copied.
std::string compactJsonText(const Json& value);
// Appends what compactJsonText gives for `value`.
void appendCompactJson(std::string& out, const Json& value);
// Appends `text` as a JSON string, as compactJsonText writes it: runs of plain text are copied as they
// are, the rest goes through the JSON library's escaping.
void appendJsonString(std::string& out, std::string_view text);
// True when the text can stand between quotes as it is: printable ASCII without quote or backslash.
bool isPlainJsonText(std::string_view text);

} // namespace vantrel
