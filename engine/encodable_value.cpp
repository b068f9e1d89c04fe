/*
 * Gives typed access to the variant inside an EncodableValue without throwing on a wrong type.
 * Scalars are copied out through valueIf, while strings, bytes, lists and maps come back as
 * pointers that last only until the value is changed or destroyed.
 */
#include "engine/encodable_value.h"

namespace vantrel::engine {

namespace {

template <class T, class Variant> std::optional<T> valueIf(const Variant& variant) {
    if (const T* value = std::get_if<T>(&variant)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> EncodableValue::asBool() const {
    return valueIf<bool>(m_value);
}

std::optional<std::int32_t> EncodableValue::asInt32() const {
    return valueIf<std::int32_t>(m_value);
}

// An int32 of 7 answers 7 here, but an int64 of 7 gives nothing from asInt32(): widening works one
// way only.
std::optional<std::int64_t> EncodableValue::asInt64() const {
    if (const auto narrow = asInt32()) {
        return *narrow;
    }
    return valueIf<std::int64_t>(m_value);
}

std::optional<double> EncodableValue::asDouble() const {
    return valueIf<double>(m_value);
}

const std::string* EncodableValue::asString() const {
    return std::get_if<std::string>(&m_value);
}

const Bytes* EncodableValue::asBytes() const {
    return std::get_if<Bytes>(&m_value);
}

const EncodableList* EncodableValue::asList() const {
    return std::get_if<EncodableList>(&m_value);
}

const EncodableMap* EncodableValue::asMap() const {
    return std::get_if<EncodableMap>(&m_value);
}

// Scans in entry order, so the first of duplicate keys wins; keys that are not strings are
// skipped.
const EncodableValue* EncodableValue::find(std::string_view key) const {
    const EncodableMap* map = asMap();
    if (!map) {
        return nullptr;
    }
    for (const auto& [entryKey, entryValue] : *map) {
        if (const std::string* text = entryKey.asString(); text && *text == key) {
            return &entryValue;
        }
    }
    return nullptr;
}

// Maps compare entry by entry, so the same entries in another order are unequal.
bool EncodableValue::operator==(const EncodableValue& other) const = default;

} // namespace vantrel::engine
