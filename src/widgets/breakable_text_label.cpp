#include "widgets/breakable_text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextBoundaryFinder>

namespace vantrel {
namespace {

// A run longer than this is no word of any language a line could hold whole; shorter runs keep
// wrapping before the word, as text does.
constexpr qsizetype kLongestWord = 20;
constexpr QChar kBreak(0x200B);

// The grapheme boundaries inside `run` get a break opportunity, so a letter with its marks (or an
// emoji of several code points) stays whole.
void appendBreakable(QString& out, QStringView run) {
    if (run.size() <= kLongestWord) {
        out += run;
        return;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (start > 0) {
            out += kBreak;
        }
        out += run.mid(start, end - start);
        start = end;
    }
}

} // namespace

QString withBreakOpportunities(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    qsizetype runStart = 0;
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index == text.size() || text.at(index).isSpace()) {
            appendBreakable(out, QStringView(text).mid(runStart, index - runStart));
            if (index < text.size()) {
                out += text.at(index);
            }
            runStart = index + 1;
        }
    }
    return out;
}

BreakableTextLabel::BreakableTextLabel(QWidget* parent) : PlainTextLabel(parent) {
    setWordWrap(true);
}

void BreakableTextLabel::setFullText(const QString& text) {
    m_fullText = text;
    setText(withBreakOpportunities(text));
}

void BreakableTextLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        // The break opportunities were added for the layout; the copy is the text as it came.
        QGuiApplication::clipboard()->setText(selectedText().remove(kBreak));
        event->accept();
        return;
    }
    PlainTextLabel::keyPressEvent(event);
}

} // namespace vantrel
