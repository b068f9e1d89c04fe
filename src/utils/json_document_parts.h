#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/json_view.h"

namespace simdjson::dom {
class element;
}

namespace vantrel {

// The value of a parsed element as the JSON library's ordered value, read as the library reads text:
// a repeated key keeps its first place and its last value.
nlohmann::ordered_json jsonFromElement(const simdjson::dom::element& value);

// A large JSON document parsed once (with simdjson, about twenty times faster than the JSON library)
// whose parts become ordered JSON values only when asked for: a store of thousands of records is
// converted one record at a time and never held as one whole tree. One object can parse one document
// after the other; the parts belong to the last one.
class JsonDocumentParts {
public:
    // Spare capacity past a string's end that lets parseInPlace read the string where it lies.
    static constexpr std::size_t kSpareCapacity = 64;

    JsonDocumentParts();
    ~JsonDocumentParts();
    JsonDocumentParts(const JsonDocumentParts&) = delete;
    JsonDocumentParts& operator=(const JsonDocumentParts&) = delete;

    // False when the text is not JSON (also for invalid UTF-8); the document is then empty. Whatever
    // the JSON library reads is read, and read the same way.
    bool parse(std::string_view text);
    // The same for a text in a string with kSpareCapacity bytes of spare capacity (as
    // PersistedJsonFile::loadText reads a file): parsed where it lies, where parse copies the whole text
    // into a buffer of the parser first. A string without that capacity is copied as parse does.
    bool parseInPlace(const std::string& text);

    bool isArray() const;
    bool isObject() const;
    // The top-level object's member `key` (its last occurrence); nothing when the key is missing or
    // the document is no object.
    std::optional<nlohmann::ordered_json> member(std::string_view key) const;
    // Whether the document is an object with the member `key` (of any value, null included).
    bool hasMember(std::string_view key) const;
    // Calls `visit` for every element of the document when it is a list (`key` empty), or of the
    // top-level object's member `key` when that holds a list; each element is converted just before
    // its call. Nothing is called for any other shape, and the result is then false.
    bool forEachListElement(std::string_view key,
                            const std::function<void(const nlohmann::ordered_json&)>& visit) const;
    // The same walk without converting the elements: each is handed to `visit` where it lies in the
    // parse, as a JsonView valid while this parse is. A document only the JSON library reads hands
    // its values instead, so `visit` takes both.
    template <class Visit> bool forEachListElementInPlace(std::string_view key, Visit&& visit) const {
        return visitListElements(key, std::function<void(const JsonView&)>(visit),
                                 std::function<void(const nlohmann::ordered_json&)>(visit));
    }

private:
    struct Parsed;
    bool parseText(std::string_view text, bool padded);
    bool visitListElements(std::string_view key, const std::function<void(const JsonView&)>& inPlace,
                           const std::function<void(const nlohmann::ordered_json&)>& asValue) const;

    std::unique_ptr<Parsed> m_parsed;
};

} // namespace vantrel
