#include "utils/text_rules.h"

#include <QString>

#include "utils/text_and_path.h"

namespace vantrel {

std::string trimmedText(std::string_view text) {
    return toQString(text).trimmed().toStdString();
}

bool isBlankText(std::string_view text) {
    return toQString(text).trimmed().isEmpty();
}

std::string lowerCaseText(std::string_view text) {
    return toQString(text).toLower().toStdString();
}

bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace vantrel
