/*
 * Parses a JSON text with simdjson and hands out its parts on request, either converted to ordered
 * JSON values or as two-word views into the parse. parseText sets root, or fallback, or neither,
 * and the queries look at which one is set before they read. Views and iterators are bit copies of
 * simdjson's own handles into the parser's buffers, so another parse or the end of the
 * JsonDocumentParts object makes them unusable.
 */
#include "utils/json_document_parts.h"

#include <bit>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "utils/json_read.h"

namespace vantrel {

namespace {

// Up to this many members a repeated key is found by a plain scan, which beats building an index for
// the small objects records are made of.
constexpr std::size_t kScannedMembers = 16;

// Walks the whole object instead of stopping at the first match, because simdjson keeps repeated
// keys in its parse. For {"a":1,"a":2} the key "a" gives 2, as the JSON library would. Anything
// but an object gives nothing.
std::optional<simdjson::dom::element> lastMember(const simdjson::dom::element& root, std::string_view key) {
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::optional<simdjson::dom::element> found;
    for (auto field = object.begin(); field != object.end(); ++field) {
        if (field.key_equals(key)) {
            found = field.value();
        }
    }
    return found;
}

// The list at `key` of the root object, or the root itself when `key` is empty.
std::optional<simdjson::dom::array> listAt(const std::optional<simdjson::dom::element>& root, std::string_view key) {
    // A missing root passes through as nothing, so an empty document and a value of the wrong
    // shape end in the same empty result.
    const std::optional<simdjson::dom::element> list = !root || key.empty() ? root : lastMember(*root, key);
    simdjson::dom::array items;
    if (!list || list->get_array().get(items) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return items;
}

// A JsonView holds the parser's element and list iterator as two plain words.
using TwoWords = std::array<std::uintptr_t, 2>;
// std::bit_cast needs equal sizes and trivially copyable types. A simdjson whose handles have
// another size stops the build here.
static_assert(sizeof(simdjson::dom::element) == sizeof(TwoWords) &&
              std::is_trivially_copyable_v<simdjson::dom::element>);
static_assert(sizeof(simdjson::dom::array::iterator) == sizeof(TwoWords) &&
              std::is_trivially_copyable_v<simdjson::dom::array::iterator>);

// The words must come from wordsOf applied to an element. Those of an iterator have the same size,
// so a mix-up would compile and read nonsense; positionOf has the same rule the other way round.
simdjson::dom::element elementOf(const TwoWords& words) {
    return std::bit_cast<simdjson::dom::element>(words);
}

simdjson::dom::array::iterator positionOf(const TwoWords& words) {
    return std::bit_cast<simdjson::dom::array::iterator>(words);
}

template <class Parsed> TwoWords wordsOf(const Parsed& value) {
    return std::bit_cast<TwoWords>(value);
}

} // namespace

JsonView::Type JsonView::type() const {
    using simdjson::dom::element_type;
    switch (elementOf(m_element).type()) {
    case element_type::OBJECT:
        return Type::object;
    case element_type::ARRAY:
        return Type::list;
    case element_type::STRING:
        return Type::text;
    case element_type::INT64:
        return Type::integer;
    // simdjson uses this type only above the signed range: 9223372036854775807 is still INT64,
    // 9223372036854775808 is UINT64.
    case element_type::UINT64:
        return Type::unsignedInteger;
    case element_type::DOUBLE:
        return Type::floating;
    case element_type::BOOL:
        return Type::boolean;
    case element_type::NULL_VALUE:
        break;
    }
    return Type::null;
}

// The result points into the parser's string buffer, so it must be copied to outlive the parse.
// The type is tested first because value_unsafe does no check of its own.
std::string_view JsonView::text() const {
    const simdjson::dom::element element = elementOf(m_element);
    return element.is_string() ? element.get_string().value_unsafe() : std::string_view();
}

// Gives 0 for any other type, UINT64 included, so a caller has to look at type() to tell a real 0
// from a mismatch.
std::int64_t JsonView::integer() const {
    const simdjson::dom::element element = elementOf(m_element);
    return element.type() == simdjson::dom::element_type::INT64 ? element.get_int64().value_unsafe() : 0;
}

std::optional<JsonView> JsonView::member(std::string_view key) const {
    const std::optional<simdjson::dom::element> found = lastMember(elementOf(m_element), key);
    return found ? std::optional<JsonView>(JsonView(wordsOf(*found))) : std::nullopt;
}

// Walks the object once and keeps its members, so that looking up several keys does not walk the
// parse again for each. A value that is no object leaves the list empty and lookups find nothing.
JsonViewMembers::JsonViewMembers(const JsonView& object) {
    simdjson::dom::object fields;
    if (elementOf(object.m_element).get_object().get(fields) != simdjson::SUCCESS) {
        return;
    }
    // Only a capacity hint: simdjson caps the count it stores for very large objects, and
    // push_back grows past it.
    m_members.reserve(fields.size());
    for (const simdjson::dom::key_value_pair field : fields) {
        m_members.push_back({field.key, JsonView(wordsOf(field.value))});
    }
}

std::optional<JsonView> JsonViewMembers::member(std::string_view key) const {
    // From the end: the first match is the last occurrence.
    for (auto member = m_members.rbegin(); member != m_members.rend(); ++member) {
        if (member->key == key) {
            return member->value;
        }
    }
    return std::nullopt;
}

// For anything but a list, begin and end are both built from the same Storage{}, so they hold
// equal words. Such a position must not be dereferenced.
JsonView::Iterator JsonView::begin() const {
    simdjson::dom::array items;
    return Iterator(elementOf(m_element).get_array().get(items) == simdjson::SUCCESS ? wordsOf(items.begin()) : Storage{});
}

JsonView::Iterator JsonView::end() const {
    simdjson::dom::array items;
    return Iterator(elementOf(m_element).get_array().get(items) == simdjson::SUCCESS ? wordsOf(items.end()) : Storage{});
}

JsonView JsonView::Iterator::operator*() const {
    return JsonView(wordsOf(*positionOf(m_position)));
}

// The step has to be simdjson's own: a nested list or object takes up many entries in the parse,
// and its iterator jumps past all of them. Adding to the stored words would land inside the nested
// value.
JsonView::Iterator& JsonView::Iterator::operator++() {
    simdjson::dom::array::iterator position = positionOf(m_position);
    ++position;
    m_position = wordsOf(position);
    return *this;
}

// Calls itself for each nested value. The depth is bounded, because simdjson refuses documents
// nested deeper than its limit. Strings are copied, so the result does not depend on the parse.
Json jsonFromElement(const simdjson::dom::element& value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
    case element_type::OBJECT: {
        // Filled straight into the ordered map's storage: inserting key by key searches the whole map
        // each time, which an object with many keys would turn quadratic.
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        std::unordered_map<std::string, std::size_t> positions; // made once past kScannedMembers
        // Finds the value already stored under a key, or nullptr. Fields 1 to 17 meet at most 16
        // stored members and scan them; the 18th meets 17, which builds the index.
        const auto existing = [&members, &positions](std::string_view key) -> Json* {
            if (members.size() <= kScannedMembers) {
                for (auto& member : members) {
                    if (member.first == key) {
                        return &member.second;
                    }
                }
                return nullptr;
            }
            // An empty map means the index has not been built yet. It stores positions and not
            // pointers, because the members move when their storage grows.
            if (positions.empty()) {
                for (std::size_t index = 0; index < members.size(); ++index) {
                    positions.emplace((members.begin() + static_cast<std::ptrdiff_t>(index))->first, index);
                }
            }
            const auto found = positions.find(std::string(key));
            return found == positions.end()
                       ? nullptr
                       : &(members.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
        };
        const simdjson::dom::object fields = value.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair field : fields) {
            // Overwriting the value leaves the key where it first stood: {"a":1,"b":2,"a":3}
            // becomes {"a":3,"b":2}. The pointer stays good because nothing is added to members
            // before the assignment.
            if (Json* repeated = existing(field.key)) {
                *repeated = jsonFromElement(field.value);
                continue;
            }
            members.emplace_back(std::string(field.key), jsonFromElement(field.value));
            // Once built, the index must learn each new member, or a later repeat of that key
            // would be appended as a second entry. Before that nothing is lost, since building it
            // takes in all members stored so far.
            if (!positions.empty()) {
                positions.emplace(members.back().first, members.size() - 1);
            }
        }
        return object;
    }
    case element_type::ARRAY: {
        Json array = Json::array();
        const simdjson::dom::array items = value.get_array().value_unsafe();
        for (const simdjson::dom::element item : items) {
            array.push_back(jsonFromElement(item));
        }
        return array;
    }
    case element_type::STRING:
        return Json(value.get_string().value_unsafe());
    // A non-negative number becomes a signed Json integer here, while the library's own parser
    // stores it as unsigned. Both print the same, but code that tests the number type has to
    // accept either.
    case element_type::INT64:
        return Json(value.get_int64().value_unsafe());
    case element_type::UINT64:
        return Json(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return Json(value.get_double().value_unsafe());
    case element_type::BOOL:
        return Json(value.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        break;
    }
    return Json(nullptr);
}

// Keeps the parser and the element that points into it together, so they live and die as one. At
// most one of root and fallback is set; with neither, the document is empty.
struct JsonDocumentParts::Parsed {
    simdjson::dom::parser parser;
    std::optional<simdjson::dom::element> root;
    // The JSON library's reading of a text simdjson refuses but the library takes (an integer beyond
    // 64 bits, which the library reads as a floating-point number): the parts come from it instead.
    std::optional<Json> fallback;
};

JsonDocumentParts::JsonDocumentParts() : m_parsed(std::make_unique<Parsed>()) {}

// Defined here because unique_ptr needs the complete Parsed to delete it, and the header only
// declares that type.
JsonDocumentParts::~JsonDocumentParts() = default;

static_assert(JsonDocumentParts::kSpareCapacity >= simdjson::SIMDJSON_PADDING);

bool JsonDocumentParts::parse(std::string_view text) {
    return parseText(text, false);
}

// The spare capacity decides whether the parser may read past the end: a text of 100 bytes is
// parsed in place from a capacity of 164, and copied first with 163.
bool JsonDocumentParts::parseInPlace(const std::string& text) {
    return parseText(text, text.capacity() - text.size() >= kSpareCapacity);
}

bool JsonDocumentParts::parseText(std::string_view text, bool padded) {
    // Both are cleared before parsing, because the next parse reuses the buffers the old root
    // points into, and so that a failed parse leaves no part of the earlier document.
    m_parsed->root.reset();
    m_parsed->fallback.reset();
    simdjson::dom::element root;
    // The parser reads up to its padding past the end: an unpadded text is first copied into a padded
    // buffer of its own. Strings are copied out of the text, so it may go once parsed.
    if (m_parsed->parser.parse(text.data(), text.size(), /*realloc_if_needed=*/!padded).get(root) ==
        simdjson::SUCCESS) {
        m_parsed->root = root;
        return true;
    }
    // Reached for every text simdjson refuses, so broken text is parsed twice before the answer is
    // false.
    m_parsed->fallback = parseJson(text);
    return m_parsed->fallback.has_value();
}

bool JsonDocumentParts::isArray() const {
    return m_parsed->root ? m_parsed->root->is_array() : m_parsed->fallback && m_parsed->fallback->is_array();
}

bool JsonDocumentParts::isObject() const {
    return m_parsed->root ? m_parsed->root->is_object()
                          : m_parsed->fallback && m_parsed->fallback->is_object();
}

// Both branches return a value of its own that outlives the next parse, at the cost of copying or
// converting everything below the key. hasMember answers without that cost.
std::optional<Json> JsonDocumentParts::member(std::string_view key) const {
    if (m_parsed->fallback) {
        const Json* value = valueOrNull(*m_parsed->fallback, key);
        return value ? std::optional<Json>(*value) : std::nullopt;
    }
    if (!m_parsed->root) {
        return std::nullopt;
    }
    const std::optional<simdjson::dom::element> found = lastMember(*m_parsed->root, key);
    return found ? std::optional<Json>(jsonFromElement(*found)) : std::nullopt;
}

bool JsonDocumentParts::hasMember(std::string_view key) const {
    if (m_parsed->fallback) {
        return valueOrNull(*m_parsed->fallback, key) != nullptr;
    }
    return m_parsed->root && lastMember(*m_parsed->root, key).has_value();
}

// Only elements from simdjson's parse need converting. The fallback already holds Json values, so
// `visit` itself serves as the second callback and gets them directly.
bool JsonDocumentParts::forEachListElement(std::string_view key,
                                           const std::function<void(const Json&)>& visit) const {
    return visitListElements(
        key, [&visit](const JsonView& element) { visit(jsonFromElement(elementOf(element.m_element))); }, visit);
}

// The result tells whether a list was found, not whether it had elements: an empty list gives true
// without a call. The callbacks must not start another parse on this object, since the loop is
// still walking the current one.
bool JsonDocumentParts::visitListElements(std::string_view key, const std::function<void(const JsonView&)>& inPlace,
                                          const std::function<void(const Json&)>& asValue) const {
    if (m_parsed->fallback) {
        const Json* list = key.empty() ? &*m_parsed->fallback : valueOrNull(*m_parsed->fallback, key);
        if (!list || !list->is_array()) {
            return false;
        }
        for (const Json& element : *list) {
            asValue(element);
        }
        return true;
    }
    const std::optional<simdjson::dom::array> items = listAt(m_parsed->root, key);
    if (!items) {
        return false;
    }
    for (const simdjson::dom::element item : *items) {
        inPlace(JsonView(wordsOf(item)));
    }
    return true;
}

} // namespace vantrel
