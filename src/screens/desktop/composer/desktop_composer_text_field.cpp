/*
 * Makes a plain text field that asks for a send on Return, breaks the line on Shift+Return and
 * sizes itself to its text. Edits, a new width and a new font or style can change the wrapped line
 * count or the line height, so they lead to fitHeight(), which sets a fixed height. That resizes
 * the field and so runs fitHeight() again, until the height no longer changes.
 */
#include "screens/desktop/composer/desktop_composer_text_field.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace vantrel {

void desktopInsertNewline(QPlainTextEdit& field) {
    QTextCursor cursor = field.textCursor();
    // Inserting replaces the selection and leaves the cursor collapsed after the break.
    cursor.insertText(QStringLiteral("\n"));
    // textCursor() returns a copy, so the moved cursor must be set back on the field.
    field.setTextCursor(cursor);
}

DesktopComposerTextField::DesktopComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("composerTextField");
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &DesktopComposerTextField::fitHeight);
    fitHeight();
}

void DesktopComposerTextField::keyPressEvent(QKeyEvent* event) {
    // A held Return sends once, as its repeats do not enter this branch; the keypad's Enter is
    // another key and goes to the base class.
    if (event->key() == Qt::Key_Return && !event->isAutoRepeat()) {
        event->accept();
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            desktopInsertNewline(*this);
        } else {
            Q_EMIT sendRequested();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DesktopComposerTextField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void DesktopComposerTextField::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitHeight();
    }
}

// Grows with the wrapped lines of the text, from one line to kMaxLines, never above kMaxHeight; only a
// longer text scrolls.
void DesktopComposerTextField::fitHeight() {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block that is not laid out yet reports no lines and counts as one.
        lines += layout != nullptr && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    const int shownLines = std::clamp(lines, 1, kMaxLines);
    // Frame, style sheet padding and document margins: whatever the widget adds around its lines.
    const int chrome = std::max(0, height() - viewport()->height()) +
                       static_cast<int>(std::ceil(2 * document()->documentMargin()));
    // With three shown lines, a line spacing of 20 and a chrome of 10 this gives 70, unless
    // kMaxHeight is lower.
    const int height = std::min(kMaxHeight, shownLines * fontMetrics().lineSpacing() + chrome);
    setVerticalScrollBarPolicy(lines > shownLines || height == kMaxHeight ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
    // The height may already match without being fixed, so minimumHeight() is tested too. Skipping
    // an unchanged height is what ends the round of resize events.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

} // namespace vantrel
