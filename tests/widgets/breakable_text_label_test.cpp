#include "widgets/breakable_text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A message typed without spaces, a path, and text in a script without spaces between its words.
TEST(BreakableTextLabel, ARunWithoutSpacesWrapsAtTheLabelsWidthAndIsCopiedAsItCame) {
    const QString unbroken = QString(247, QLatin1Char('W'));
    const QString path = QStringLiteral("/home/user/") + QString(120, QLatin1Char('D')) + QStringLiteral("/file.txt");
    const QString words = QStringLiteral("short words stay whole on their lines");
    for (const QString& text : {unbroken, path, words}) {
        BreakableTextLabel label;
        label.setStyleSheet(QStringLiteral("font-size: 15px;"));
        label.setFullText(text);
        label.ensurePolished();
        EXPECT_EQ(label.fullText(), text);
        // Its longest run that cannot break is a letter (or, for words, the longest word): it fits 200 px.
        EXPECT_LT(label.minimumSizeHint().width(), 200) << text.toStdString();
        label.resize(200, label.heightForWidth(200));
        EXPECT_GE(label.heightForWidth(200), label.fontMetrics().height());

        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label.setSelection(0, int(label.text().size()));
        QApplication::clipboard()->clear();
        QTest::keySequence(&label, QKeySequence::Copy);
        EXPECT_EQ(QApplication::clipboard()->text(), text);
    }
    // Words of ordinary length keep wrapping before the word: no break is added inside them.
    EXPECT_EQ(withBreakOpportunities(words), words);
    EXPECT_NE(withBreakOpportunities(unbroken), unbroken);
}

} // namespace
} // namespace vantrel
