#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::engine {

using Bytes = std::vector<std::uint8_t>;

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Insertion-ordered: the order of the entries is the order on the wire.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// One value of the standard message codec. int32 and int64 are distinct types: a value keeps the
// width it was made with, and two values of different widths never compare equal.
class EncodableValue {
public:
    enum class Type { Null, Bool, Int32, Int64, Double, String, Bytes, List, Map };

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : m_value(value) {}
    // Signed types of up to 32 bits (and narrower unsigned ones) become int32, wider ones int64.
    template <std::integral T>
    requires(!std::same_as<T, bool>) EncodableValue(T value) {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
            m_value = static_cast<std::int32_t>(value);
        } else {
            m_value = static_cast<std::int64_t>(value);
        }
    }
    EncodableValue(double value) : m_value(value) {}
    EncodableValue(const char* text) : m_value(std::string(text)) {}
    EncodableValue(std::string_view text) : m_value(std::string(text)) {}
    EncodableValue(std::string text) : m_value(std::move(text)) {}
    EncodableValue(Bytes bytes) : m_value(std::move(bytes)) {}
    EncodableValue(EncodableList list) : m_value(std::move(list)) {}
    EncodableValue(EncodableMap map) : m_value(std::move(map)) {}
    // Any other pointer would silently become a bool.
    template <class T> EncodableValue(const T*) = delete;

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    std::optional<bool> asBool() const;
    std::optional<std::int32_t> asInt32() const;
    // Also answers for an int32 value (widened).
    std::optional<std::int64_t> asInt64() const;
    std::optional<double> asDouble() const;
    // Pointers into this value, or nullptr when it holds another type.
    const std::string* asString() const;
    const Bytes* asBytes() const;
    const EncodableList* asList() const;
    const EncodableMap* asMap() const;

    // The value stored under a string key when this is a map; nullptr otherwise or when absent.
    const EncodableValue* find(std::string_view key) const;

    bool operator==(const EncodableValue& other) const;

private:
    // The order of the alternatives follows Type.
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes, EncodableList,
                 EncodableMap>
        m_value;
};

} // namespace vantrel::engine
