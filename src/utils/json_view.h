#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One value of a document JsonDocumentParts parsed, read where it lies in the parse: texts are views
// into it, so a reader copies only what it keeps, where the document's ordered JSON values copy every
// key and text of a record first. Valid while the document holds that parse; cheap to copy. (Its
// reading is in json_document_parts.cpp, which keeps the parser's header in one source file.)
class JsonView {
public:
    // The types as the JSON library tells them apart; the parser reads an integer as unsigned only
    // beyond the signed range.
    enum class Type { null, boolean, integer, unsignedInteger, floating, text, list, object };

    class Iterator;

    Type type() const;
    // The text of a text value; empty for any other.
    std::string_view text() const;
    // The value of an integer (Type::integer); zero for any other.
    std::int64_t integer() const;
    // The member `key` of an object: its last occurrence when the key repeats, whose value the JSON
    // library keeps. Nothing when the key is missing or this is no object.
    std::optional<JsonView> member(std::string_view key) const;
    // The elements of a list, in order; none for any other value.
    Iterator begin() const;
    Iterator end() const;

private:
    friend class JsonDocumentParts;
    friend class JsonViewMembers;
    // The parser's element (two words), held without its type.
    using Storage = std::array<std::uintptr_t, 2>;
    explicit JsonView(const Storage& element) : m_element(element) {}

    Storage m_element;
};

class JsonView::Iterator {
public:
    JsonView operator*() const;
    Iterator& operator++();
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_position == b.m_position; }

private:
    friend class JsonView;
    explicit Iterator(const Storage& position) : m_position(position) {}

    Storage m_position; // the parser's list iterator; all zero for the elements of no list
};

// The members of an object view listed once: reading many keys of one record then costs one walk over
// the parsed object instead of one per key (a stored message reads seventeen). Valid while the view is.
class JsonViewMembers {
public:
    // No members when `object` is no object.
    explicit JsonViewMembers(const JsonView& object);

    // As JsonView::member.
    std::optional<JsonView> member(std::string_view key) const;

private:
    struct Member {
        std::string_view key;
        JsonView value;
    };
    std::vector<Member> m_members; // in the object's order
};

// The readers of json_read.h over a view, with the same results for the same text (and the same
// JsonTypeError).
std::optional<std::string> optionalText(const JsonView& object, std::string_view key);
std::optional<std::string> textIfString(const JsonView& object, std::string_view key);
std::optional<std::int64_t> integerOrNull(const JsonView& object, std::string_view key);
std::optional<JsonView> listOrNull(const JsonView& object, std::string_view key);
std::optional<std::string> optionalText(const JsonViewMembers& object, std::string_view key);
std::optional<std::string> textIfString(const JsonViewMembers& object, std::string_view key);
std::optional<std::int64_t> integerOrNull(const JsonViewMembers& object, std::string_view key);
std::optional<JsonView> listOrNull(const JsonViewMembers& object, std::string_view key);

} // namespace vantrel
