#pragma once

// Small helpers shared by the record implementations (included by .cpp files only).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/date_time.h"
#include "utils/json_read.h"

namespace vantrel::record_json {

template <typename T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

inline Json dateOrNull(const std::optional<DateTime>& value) {
    return value ? Json(value->toIso8601()) : Json(nullptr);
}

template <typename Record> Json recordList(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

// The records of a JSON list read one by one by `read` (a JSON value or a JsonView in, an optional
// record out); elements that read as nothing are dropped, order kept. A value that is not a list
// gives an empty list.
template <typename Record, typename Object, typename Read>
std::vector<Record> recordsFromList(const Object& object, std::string_view key, const Read& read) {
    std::vector<Record> records;
    if (const auto list = listOrNull(object, key)) {
        for (const auto& element : *list) {
            if (std::optional<Record> record = read(element)) {
                records.push_back(std::move(*record));
            }
        }
    }
    return records;
}

// copyWith semantics: a given value replaces the field, nothing keeps it.
template <typename T> void replaceIfGiven(T& field, const std::optional<T>& value) {
    if (value) {
        field = *value;
    }
}

// The same for a nullable field: a given value replaces it, nothing keeps it (never clears it).
template <typename T> void replaceIfGiven(std::optional<T>& field, const std::optional<T>& value) {
    if (value) {
        field = value;
    }
}

} // namespace vantrel::record_json
