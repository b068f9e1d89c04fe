/*
 * Reads typed values by key out of JSON objects, parses text and writes compact JSON. The readers
 * exist for Json values and for views into a simdjson parse; both look the key up, turn a missing
 * key or null into nothing, and then either throw JsonTypeError or return nothing when the type is
 * wrong. The writer walks a value recursively and appends to one string, and its output has to
 * match the library's dump byte for byte. It therefore copies only what the library would leave
 * unchanged and passes the library the rest.
 */
#include "utils/json_read.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "utils/json_view.h"

namespace vantrel {

// The key is copied, because the view passed in may not live as long as the exception.
JsonTypeError::JsonTypeError(std::string_view key)
    : std::runtime_error("unexpected JSON type for key \"" + std::string(key) + "\""), m_key(key) {}

// The pointer refers to the value inside `object`, so it holds only while that object lives and is
// not changed.
const Json* valueOrNull(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

namespace {

// Makes a missing key and a null value look the same to the readers built on it; valueOrNull keeps
// them apart.
const Json* presentValue(const Json& object, std::string_view key) {
    const Json* value = valueOrNull(object, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

} // namespace

std::optional<std::string> optionalText(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw JsonTypeError(key);
    }
    return value->get<std::string>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw JsonTypeError(key);
    }
    return value->get<bool>();
}

std::optional<std::string> textIfString(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integerOrNull(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Must come before the next test, because is_number_integer is true for unsigned values too.
    // Without the range check, 9223372036854775808 would turn into a negative number.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    // Only signed integers still get this far. A floating-point value fails the test even when it
    // is whole, so 1.0 reads as nothing.
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

bool isTrue(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

const Json* listOrNull(const Json& object, std::string_view key) {
    const Json* value = presentValue(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

namespace {

// The readers over views, for a view or its listed members alike.
template <class Object> std::optional<JsonView> presentViewValue(const Object& object, std::string_view key) {
    // A JsonView searches the parse on each call and JsonViewMembers its collected list. Both give
    // the last occurrence of the key, so the readers behave alike over either.
    std::optional<JsonView> value = object.member(key);
    return value && value->type() != JsonView::Type::null ? value : std::nullopt;
}

template <class Object> std::optional<std::string> optionalViewText(const Object& object, std::string_view key) {
    const std::optional<JsonView> value = presentViewValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (value->type() != JsonView::Type::text) {
        throw JsonTypeError(key);
    }
    // Copied out of the parser's buffer, so the caller may keep the text after the parse is gone.
    return std::string(value->text());
}

template <class Object> std::optional<std::string> viewTextIfString(const Object& object, std::string_view key) {
    const std::optional<JsonView> value = presentViewValue(object, key);
    if (!value || value->type() != JsonView::Type::text) {
        return std::nullopt;
    }
    return std::string(value->text());
}

template <class Object> std::optional<std::int64_t> viewIntegerOrNull(const Object& object, std::string_view key) {
    // An unsigned integer is beyond the signed range, which the JSON value reads as nothing too.
    const std::optional<JsonView> value = presentViewValue(object, key);
    if (!value || value->type() != JsonView::Type::integer) {
        return std::nullopt;
    }
    return value->integer();
}

// Unlike the text readers this returns a view, which still depends on the parse it came from.
template <class Object> std::optional<JsonView> viewListOrNull(const Object& object, std::string_view key) {
    const std::optional<JsonView> value = presentViewValue(object, key);
    return value && value->type() == JsonView::Type::list ? value : std::nullopt;
}

} // namespace

std::optional<std::string> optionalText(const JsonView& object, std::string_view key) {
    return optionalViewText(object, key);
}

std::optional<std::string> textIfString(const JsonView& object, std::string_view key) {
    return viewTextIfString(object, key);
}

std::optional<std::int64_t> integerOrNull(const JsonView& object, std::string_view key) {
    return viewIntegerOrNull(object, key);
}

std::optional<JsonView> listOrNull(const JsonView& object, std::string_view key) {
    return viewListOrNull(object, key);
}

// Over collected members, reading ten keys of a record walks its parse once, when the members are
// gathered, instead of ten times.
std::optional<std::string> optionalText(const JsonViewMembers& object, std::string_view key) {
    return optionalViewText(object, key);
}

std::optional<std::string> textIfString(const JsonViewMembers& object, std::string_view key) {
    return viewTextIfString(object, key);
}

std::optional<std::int64_t> integerOrNull(const JsonViewMembers& object, std::string_view key) {
    return viewIntegerOrNull(object, key);
}

std::optional<JsonView> listOrNull(const JsonViewMembers& object, std::string_view key) {
    return viewListOrNull(object, key);
}

std::optional<Json> parseJson(std::string_view text) {
    // With exceptions off a failure comes back as a discarded value, which must be caught here.
    // The text has to be one whole document: anything but white space after it is a failure too.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

namespace {

// An indent of -1 gives a single line without spaces. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would throw.
std::string libraryCompactText(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// 0x7F counts as plain, because the library also writes it unescaped when ensure_ascii is off.
bool isPlainByte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

template <class Number> void appendNumber(std::string& out, Number value) {
    // The longest integers, -9223372036854775808 and 18446744073709551615, take 20 characters. The
    // buffer always suffices, so the error code of to_chars needs no check.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

} // namespace

// Plain text is checked eight bytes at a time: for long payloads this scan is most of the writer's work.
bool isPlainJsonText(std::string_view text) {
    // Multiplying kOnes by a byte value repeats it in all eight bytes: 0x20 becomes
    // 0x2020202020202020.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    // Per byte: the high bit is set in the result when that byte is below `limit` (limit <= 0x80), or
    // when the byte has its own high bit set; exact for "is any byte so" (no false positives).
    auto belowOrHigh = [](std::uint64_t word, std::uint64_t limit) { return (word - kOnes * limit) | word; };
    // The XOR turns a matching byte into 0, and subtracting 1 then sets its high bit. For a quote,
    // 0x22 ^ 0x22 = 0 and 0 - 1 = 0xFF; for "A", 0x41 ^ 0x22 = 0x63 and 0x62 & ~0x63 = 0. A borrow
    // can mark a neighbouring byte, but only next to a real match.
    auto hasByte = [](std::uint64_t word, std::uint64_t byte) {
        const std::uint64_t equalIsZero = word ^ (kOnes * byte);
        return (equalIsZero - kOnes) & ~equalIsZero;
    };
    std::uint64_t flags = 0;
    std::size_t index = 0;
    for (; index + sizeof(std::uint64_t) <= text.size(); index += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        // Copied with memcpy because the text need not be aligned for a 64-bit read. Byte order
        // does not matter, as a hit in any byte has the same effect.
        std::memcpy(&word, text.data() + index, sizeof(word));
        // A tab gives 0x09 - 0x20 = 0xE9 with the high bit set, "A" gives 0x21 without it. For
        // 0x80 the difference is 0x60, so only the or with the word itself reports it.
        flags |= belowOrHigh(word, 0x20) | hasByte(word, '"') | hasByte(word, '\\');
    }
    // The lower bits of each byte are leftovers of the arithmetic and mean nothing, hence the
    // mask.
    bool plain = (flags & kHighBits) == 0;
    // Handles the last bytes that do not fill a word: a text of 20 bytes is two words and four
    // single bytes.
    for (; index < text.size(); ++index) {
        plain &= isPlainByte(static_cast<unsigned char>(text[index]));
    }
    return plain;
}

namespace {

// The length of what starts at `index` and stands in JSON text as it is: a plain ASCII byte, or a whole
// valid UTF-8 sequence (non-ASCII text is written unescaped); 0 for anything the library must escape or
// replace.
std::size_t keptSequenceLength(std::string_view text, std::size_t index) {
    // Past the end this yields 0, which is neither plain nor a continuation byte. A sequence cut
    // off by the end of the text thus counts as invalid, without a read out of range.
    const auto byteAt = [&text](std::size_t at) -> unsigned {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0U;
    };
    const auto continues = [&byteAt](std::size_t at, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned byte = byteAt(at);
        return byte >= low && byte <= high;
    };
    const unsigned lead = byteAt(index);
    if (isPlainByte(static_cast<unsigned char>(lead))) {
        return 1;
    }
    // Starts at C2 because C0 and C1 could only begin overlong forms. C3 A9 gives 2, while C3
    // followed by a plain letter gives 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continues(index + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0) and no surrogates (ED).
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        // E2 82 AC gives 3. ED A0 80 would be a surrogate: A0 is above the 9F allowed after ED, so
        // it gives 0.
        return continues(index + 1, low, high) && continues(index + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms (F0) and nothing past U+10FFFF (F4).
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(index + 1, low, high) && continues(index + 2) && continues(index + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    if (isPlainJsonText(text)) {
        out.append(text);
    } else {
        // Plain bytes and valid UTF-8 sequences are copied; what lies between them (characters to escape,
        // invalid UTF-8) goes through the library. A run is cut only before a byte that starts a kept
        // sequence, which never continues an earlier one, so the library escapes or replaces exactly as it
        // would in the whole text.
        std::size_t index = 0;
        // Each round copies one kept run, then rewrites one run the library must handle. Either
        // may be empty but not both, so the index moves on and the loop ends. In a"b the letter a
        // is copied, the quote is rewritten, and the next round copies b.
        while (index < text.size()) {
            std::size_t start = index;
            for (std::size_t length = 0; index < text.size() && (length = keptSequenceLength(text, index)) > 0;) {
                index += length;
            }
            out.append(text.substr(start, index - start));
            start = index;
            while (index < text.size() && keptSequenceLength(text, index) == 0) {
                ++index;
            }
            if (index > start) {
                // The library's text comes with its own quotes, which are cut off because the
                // outer ones are already written. A newline comes back as four characters, of
                // which the middle two, the backslash and the n, are kept.
                const std::string quoted = libraryCompactText(Json(text.substr(start, index - start)));
                out.append(quoted, 1, quoted.size() - 2);
            }
        }
    }
    out.push_back('"');
}

// Appends to `out` without clearing it, which lets nested values share one buffer. It calls itself
// once per nesting level.
void appendCompactJson(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        // get_ref reaches the stored members without a copy, in the order the ordered map keeps
        // them.
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            appendJsonString(out, key);
            out.push_back(':');
            appendCompactJson(out, member);
        }
        out.push_back('}');
        return;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value.get_ref<const Json::array_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            appendCompactJson(out, element);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::string:
        appendJsonString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_integer:
        appendNumber(out, value.get<std::int64_t>());
        return;
    // Kept apart from the signed case, because reading 18446744073709551615 as a signed number
    // would print -1.
    case Json::value_t::number_unsigned:
        appendNumber(out, value.get<std::uint64_t>());
        return;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::null:
        out.append("null");
        return;
    // Floating-point numbers go to the library because std::to_chars formats them differently: it
    // writes 1.0 as 1, where the library writes 1.0.
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    out.append(libraryCompactText(value)); // the library's own number formatting
}

std::string compactJsonText(const Json& value) {
    std::string text;
    appendCompactJson(text, value);
    return text;
}

} // namespace vantrel
