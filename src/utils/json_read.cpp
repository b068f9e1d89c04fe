#include "utils/json_read.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace vantrel {

JsonTypeError::JsonTypeError(std::string_view key)
    : std::runtime_error("unexpected JSON type for key \"" + std::string(key) + "\""), m_key(key) {}

const Json* valueOrNull(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

namespace {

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
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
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

std::optional<Json> parseJson(std::string_view text) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::string compactJsonText(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace vantrel
