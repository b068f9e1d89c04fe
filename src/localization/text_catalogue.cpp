/*
 * Joins the language tables into one array, so that a position in kLanguageOptions and the number
 * of a TextKey together select one text.
 */
#include "localization/text_catalogue.h"

#include "localization/language_options.h"

namespace vantrel {

namespace {

// In the order of kLanguageOptions.
constexpr std::array<const TextTable*, kLanguageCount> kTables{
    &kSimplifiedChineseTexts,
    &kTraditionalChineseTexts,
    &kEnglishTexts,
    &kGermanTexts,
    &kSpanishTexts,
    &kFrenchTexts,
    &kHindiTexts,
    &kJapaneseTexts,
    &kKoreanTexts,
    &kPortugueseTexts,
    &kRussianTexts,
};

} // namespace

std::optional<std::string_view> catalogueText(std::size_t languageIndex, TextKey key) {
    // `at` throws std::out_of_range for an index past the last language; the key's own index is
    // not checked.
    const char* text = (*kTables.at(languageIndex))[static_cast<std::size_t>(key)];
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string_view(text);
}

} // namespace vantrel
