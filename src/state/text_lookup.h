#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// Localised text by key: the current language's text, else the English one, else the key itself.
// Never fails. AppState hands one lookup to every component that shows a text outside the views.
using TextLookup = std::function<std::string(std::string_view key)>;

// A localisation catalogue: the text of `key` in the language `languageCode` (English, else the key,
// when that language has none). AppState binds it to the current language as one TextLookup.
using LocalizedTextSource = std::function<std::string(std::string_view languageCode, std::string_view key)>;

// The English texts of the keys the state hub and the transfer engine use (conversation previews and
// kind labels, placeholder names, the default signature, receive-location labels, `unnamed`), as the
// localisation catalogue has them; any other key comes back as itself. The lookup of components that
// were given no catalogue.
std::string englishStateText(std::string_view key);

// `texts` when it is set, else englishStateText.
TextLookup orEnglishStateTexts(TextLookup texts);

} // namespace vantrel
