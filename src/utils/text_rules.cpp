#include "utils/text_rules.h"

#include <QString>

namespace vantrel {

namespace {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string trimmedText(std::string_view text) {
    return qText(text).trimmed().toStdString();
}

bool isBlankText(std::string_view text) {
    return qText(text).trimmed().isEmpty();
}

std::string lowerCaseText(std::string_view text) {
    return qText(text).toLower().toStdString();
}

bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace vantrel
