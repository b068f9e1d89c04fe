#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// A localised text by catalogue name: the language's text, else the English one, else the name. The
// shape in which the components outside the views (state hub, storage, transfer engine) take their
// texts. Never fails.
using TextLookup = std::function<std::string(std::string_view key)>;

// A whole catalogue: the text of `key` in the language `languageCode`. AppState binds it to the
// current language as one TextLookup.
using LocalizedTextSource = std::function<std::string(std::string_view languageCode, std::string_view key)>;

// The English catalogue's text of `key` (the name itself when no language has it).
std::string englishText(std::string_view key);

// `texts` when it is set, else the English catalogue: the lookup of components given none.
TextLookup orEnglishTexts(TextLookup texts);

// Texts in one fixed language (an unknown code reads as "zh-Hans").
TextLookup textLookupFor(std::string_view languageCode);

// Texts in whatever language `currentLanguageCode` names at the moment of each lookup, so a part of the
// state hub follows a language change without being rebuilt.
TextLookup textLookupFollowing(std::function<std::string()> currentLanguageCode);

} // namespace vantrel
