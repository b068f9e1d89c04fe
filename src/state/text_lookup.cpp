/*
 * Supplies built-in English texts as the fallback for components that show text.
 * orEnglishStateTexts settles the choice once, so its result can be called without first testing
 * whether it is set.
 */
#include "state/text_lookup.h"

#include <array>
#include <utility>

namespace vantrel {

std::string englishStateText(std::string_view key) {
    // The array size is written out: one more entry without raising it does not compile.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTexts{{
        {"noMessages", "No messages"},
        {"textMessage", "Text message"},
        {"clipboard", "Clipboard"},
        {"kindText", "Text"},
        {"kindImage", "Image"},
        {"kindVideo", "Video"},
        {"kindAudio", "Audio"},
        {"kindFile", "File"},
        {"kindClipboard", "Clipboard"},
        {"kindFolderZip", "Folder archive"},
        {"defaultSignature", "Explore peak transfer speed and connect without limits."},
        {"defaultUserName", "Vantrel User"},
        {"history", "History"},
        {"folder", "Folder"},
        {"localOriginalLocation", "Original location on this device"},
        {"saveAfterReceive", "Will save to {location} after receiving"},
        {"notSaved", "Not saved"},
        {"systemPhotos", "System photos"},
        {"systemVideoLibrary", "System video library"},
        {"unnamed", "Unnamed"},
    }};
    // Names must match exactly, case included, and a placeholder such as {location} comes back
    // unfilled for the caller to replace.
    for (const auto& [name, text] : kTexts) {
        if (name == key) {
            return std::string(text);
        }
    }
    return std::string(key);
}

TextLookup orEnglishStateTexts(TextLookup texts) {
    // Calling an empty std::function throws, so an unset lookup is replaced here.
    return texts ? std::move(texts) : TextLookup(englishStateText);
}

} // namespace vantrel
