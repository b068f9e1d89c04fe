#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Text rules of UTF-8 texts that people and peers typed: white space and letter case by the Unicode
// rules (a non-breaking or ideographic space is white space too, "Ä" lower-cases to "ä").

// The text without white space at either end.
std::string trimmedText(std::string_view text);
// True when nothing but white space is left: empty after trimming.
bool isBlankText(std::string_view text);
// The text in lower case.
std::string lowerCaseText(std::string_view text);
// True when there is a text and it is not empty (white space counts as text).
bool isNonEmpty(const std::optional<std::string>& text);

} // namespace vantrel
