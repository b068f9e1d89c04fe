#include "utils/text_rules.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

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

QString cutWithEllipsis(const QString& text, qsizetype length) {
    if (text.size() <= length) {
        return text;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(std::max<qsizetype>(length, 0));
    if (!characters.isAtBoundary()) {
        characters.toPreviousBoundary();
    }
    QString cut = text.left(std::max<qsizetype>(characters.position(), 0));
    while (!cut.isEmpty() && cut.back().isSpace()) {
        cut.chop(1);
    }
    return cut + QStringLiteral("\u2026");
}

} // namespace vantrel
