// Feeds arbitrary bytes to the readers of the message store's file ("messages.json" and the stores of
// earlier versions): the document parse and the walk over its messages, read where they lie as the
// start-up load reads them and as JSON values. Oracles besides the sanitizers: the quick document
// parse accepts exactly what the JSON library accepts and hands the same elements and members; each
// message reads the same both ways (or fails with the same wrongly typed key); and a message read
// writes back to JSON that reads as the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/transfer_message_view.h"
#include "models/transfer_records.h"
#include "utils/json_document_parts.h"
#include "utils/json_read.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const vantrel::DateTime kNow = vantrel::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);

// A message read: its stored form, nothing, or the wrongly typed key it failed on.
using Reading = std::variant<std::monostate, vantrel::Json, std::string>;

template <class Element, class Read> Reading readingOf(const Element& element, Read read) {
    try {
        const std::optional<vantrel::TransferMessage> message = read(element);
        if (!message) {
            return std::monostate{};
        }
        const vantrel::Json stored = message->toJson();
        const std::optional<vantrel::TransferMessage> again = vantrel::TransferMessage::fromJson(stored, kNow);
        check(again.has_value() && again->toJson() == stored);
        return stored;
    } catch (const vantrel::JsonTypeError& error) {
        return error.key();
    }
}

// The walks over the messages of the document as the load makes them: the list itself, or the
// object's "messages".
void checkMessages(const vantrel::JsonDocumentParts& parts, const vantrel::Json& document, std::string_view key) {
    std::vector<vantrel::Json> asValues;
    const bool walked = parts.forEachListElement(key, [&](const vantrel::Json& element) { asValues.push_back(element); });
    const vantrel::Json* list = key.empty() ? (document.is_array() ? &document : nullptr)
                                            : vantrel::listOrNull(document, key);
    check(walked == (list != nullptr));
    if (list != nullptr) {
        check(asValues == list->get<std::vector<vantrel::Json>>());
    }

    std::vector<Reading> inPlace;
    parts.forEachListElementInPlace(key, [&](const auto& element) {
        using Element = std::decay_t<decltype(element)>;
        if constexpr (std::is_same_v<Element, vantrel::JsonView>) {
            inPlace.push_back(readingOf(element, [](const vantrel::JsonView& view) {
                return vantrel::transferMessageFromView(view, kNow);
            }));
        } else {
            inPlace.push_back(readingOf(element, [](const vantrel::Json& value) {
                return vantrel::TransferMessage::fromJson(value, kNow);
            }));
        }
    });
    check(inPlace.size() == asValues.size());
    for (std::size_t index = 0; index < asValues.size(); ++index) {
        const Reading asValue = readingOf(asValues[index], [](const vantrel::Json& value) {
            return vantrel::TransferMessage::fromJson(value, kNow);
        });
        check(inPlace[index] == asValue);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the store's file is read: with spare room past the text, so it is parsed where it lies.
    std::string text;
    text.reserve(size + vantrel::JsonDocumentParts::kSpareCapacity);
    text.assign(reinterpret_cast<const char*>(data), size);

    vantrel::JsonDocumentParts parts;
    const bool parsed = parts.parseInPlace(text);
    const std::optional<vantrel::Json> document = vantrel::parseJson(text);
    check(parsed == document.has_value());
    if (!document) {
        return 0;
    }
    check(parts.isArray() == document->is_array());
    check(parts.isObject() == document->is_object());
    for (const std::string_view key : {"messages", "conversations", "stableDeviceIds", "conversationCreatedAt"}) {
        const vantrel::Json* value = vantrel::valueOrNull(*document, key);
        check(parts.hasMember(key) == (value != nullptr));
        const std::optional<vantrel::Json> member = parts.member(key);
        check(member.has_value() == (value != nullptr));
        if (member) {
            check(*member == *value);
        }
    }
    checkMessages(parts, *document, {});
    checkMessages(parts, *document, "messages");
    return 0;
}
