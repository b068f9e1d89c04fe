/*
 * Builds text lookups over AppLocalizations that differ in when the language is chosen: fixed as
 * English, once at creation, or anew for each text.
 */
#include "localization/text_lookup.h"

#include <utility>

#include "localization/app_localizations.h"

namespace vantrel {

std::string englishText(std::string_view key) {
    return AppLocalizations::forLanguageCode("en").text(key);
}

TextLookup orEnglishTexts(TextLookup texts) {
    return texts ? std::move(texts) : TextLookup(englishText);
}

TextLookup textLookupFor(std::string_view languageCode) {
    return [texts = AppLocalizations::forLanguageCode(languageCode)](std::string_view key) {
        return texts.text(key);
    };
}

TextLookup textLookupFollowing(std::function<std::string()> currentLanguageCode) {
    // Anything `currentLanguageCode` refers to must outlive the returned lookup, which calls it
    // each time.
    return [currentLanguageCode = std::move(currentLanguageCode)](std::string_view key) {
        return AppLocalizations::forLanguageCode(currentLanguageCode()).text(key);
    };
}

} // namespace vantrel
