#pragma once

// Small helpers shared by the record implementations (included by .cpp files only).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A record's members, handed over one by one by its `describe(record, members)` in key order, become a JSON
// object (JsonMembers) or compact JSON text (TextMembers): one list of keys serves both forms, so the
// text a store writes without building the value is the text of the value, byte for byte.
class JsonMembers {
public:
    template <typename Record> static Json of(const Record& record) {
        JsonMembers members;
        describe(record, members);
        return std::move(members.m_object);
    }

    template <typename T> void add(std::string_view key, const T& value) { m_object[std::string(key)] = valueOf(value); }

private:
    static Json valueOf(std::string_view text) { return Json(text); }
    static Json valueOf(const std::string& text) { return Json(text); }
    static Json valueOf(std::int64_t number) { return Json(number); }
    template <typename T> static Json valueOf(const std::optional<T>& value) { return orNull(value); }
    template <typename Record> static Json valueOf(const std::vector<Record>& records) { return recordList(records); }

    Json m_object = Json::object();
};

class TextMembers {
public:
    template <typename Record> static void append(std::string& out, const Record& record) {
        TextMembers members(out);
        describe(record, members);
        if (members.m_first) {
            out.push_back('{');
        }
        out.push_back('}');
    }

    // Keys are the records' own plain ASCII names: they need no escaping.
    template <typename T> void add(std::string_view key, const T& value) {
        m_out.push_back(m_first ? '{' : ',');
        m_first = false;
        m_out.push_back('"');
        m_out.append(key);
        m_out.append("\":");
        appendValue(value);
    }

private:
    explicit TextMembers(std::string& out) : m_out(out) {}

    void appendValue(std::string_view text) { appendJsonString(m_out, text); }
    void appendValue(const std::string& text) { appendJsonString(m_out, text); }
    void appendValue(std::int64_t number) { m_out.append(std::to_string(number)); }
    template <typename T> void appendValue(const std::optional<T>& value) {
        if (value) {
            appendValue(*value);
        } else {
            m_out.append("null");
        }
    }
    template <typename Record> void appendValue(const std::vector<Record>& records) {
        m_out.push_back('[');
        for (std::size_t index = 0; index < records.size(); ++index) {
            if (index > 0) {
                m_out.push_back(',');
            }
            append(m_out, records[index]);
        }
        m_out.push_back(']');
    }

    std::string& m_out;
    bool m_first = true;
};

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
