#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// A localised text by catalogue name: the language's text, else the English one, else the name. The
// shape in which the state hub's parts take their texts (they repeat this alias).
using TextLookup = std::function<std::string(std::string_view key)>;

// Texts in one fixed language (an unknown code reads as "zh-Hans").
TextLookup textLookupFor(std::string_view languageCode);

// Texts in whatever language `currentLanguageCode` names at the moment of each lookup, so a part of the
// state hub follows a language change without being rebuilt.
TextLookup textLookupFollowing(std::function<std::string()> currentLanguageCode);

} // namespace vantrel
