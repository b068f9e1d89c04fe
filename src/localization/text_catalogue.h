#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "localization/text_key.h"

namespace vantrel {

// One language's texts, indexed by TextKey. A null entry is a key the language has no text of its own
// for; the English text stands in for it.
using TextTable = std::array<const char*, kTextKeyCount>;

struct TextEntry {
    TextKey key;
    const char* text;
};

// Written where a language deliberately shows the English text of a key.
inline constexpr const char* kShowEnglish = nullptr;

// The table of entries that name every key once, in catalogue order. Anything else is a build error,
// so a language file can neither skip, repeat nor misplace a key.
template <std::size_t N> consteval TextTable makeTextTable(const TextEntry (&entries)[N]) {
    static_assert(N == kTextKeyCount, "a language lists every key, kShowEnglish where it has no text");
    TextTable table{};
    for (std::size_t index = 0; index < N; ++index) {
        if (static_cast<std::size_t>(entries[index].key) != index) {
            throw "language entries must follow catalogue order";
        }
        table[index] = entries[index].text;
    }
    return table;
}

// The tables of the eleven languages, one source file each.
extern const TextTable kSimplifiedChineseTexts;
extern const TextTable kTraditionalChineseTexts;
extern const TextTable kEnglishTexts;
extern const TextTable kGermanTexts;
extern const TextTable kSpanishTexts;
extern const TextTable kFrenchTexts;
extern const TextTable kHindiTexts;
extern const TextTable kJapaneseTexts;
extern const TextTable kKoreanTexts;
extern const TextTable kPortugueseTexts;
extern const TextTable kRussianTexts;

// The text the language at `languageIndex` (a position in kLanguageOptions) holds for `key` itself:
// no fallback to English and no brand rewrite. Nothing when the language lacks the key.
std::optional<std::string_view> catalogueText(std::size_t languageIndex, TextKey key);

} // namespace vantrel
