#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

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

// `text` when it is at most `length` UTF-16 units long; else its first `length` units or fewer, cut
// where a character a reader sees as one ends and without the white space before the cut, followed by
// an ellipsis ("…").
QString cutWithEllipsis(const QString& text, qsizetype length);

} // namespace vantrel
