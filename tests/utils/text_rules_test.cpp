#include "utils/text_rules.h"

#include <QString>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A cut keeps whole what a reader sees as one character (an emoji of two UTF-16 units, a letter with
// its combining mark) and drops the white space before the ellipsis.
TEST(TextRules, CutWithEllipsisKeepsTheTextThatFitsAndWholeCharacters) {
    const struct {
        QString text;
        qsizetype length;
        QString expected;
    } cases[] = {
        {QStringLiteral("a.txt, b.txt"), 12, QStringLiteral("a.txt, b.txt")},
        {QStringLiteral("a.txt, b.txt"), 11, QStringLiteral("a.txt, b.tx\u2026")},
        {QStringLiteral("a.txt, b.txt"), 7, QStringLiteral("a.txt,\u2026")},
        {QStringLiteral("a.txt, b.txt"), 0, QStringLiteral("\u2026")},
        {QStringLiteral("ab\U0001F600cd"), 3, QStringLiteral("ab\u2026")},
        {QStringLiteral("ab\U0001F600cd"), 4, QStringLiteral("ab\U0001F600\u2026")},
        {QStringLiteral("ne\u0301e"), 2, QStringLiteral("n\u2026")},
        {QString(), 0, QString()},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(cutWithEllipsis(row.text, row.length), row.expected)
            << row.text.toStdString() << " to " << row.length;
    }
}

} // namespace
} // namespace vantrel
