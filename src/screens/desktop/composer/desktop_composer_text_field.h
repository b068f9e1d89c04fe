#pragma once

#include <QPlainTextEdit>

namespace vantrel {

// Replaces the selection (or inserts at the caret) with one line break and leaves the caret, collapsed,
// right after it.
void desktopInsertNewline(QPlainTextEdit& field);

// The composer's input: one to four lines high (at most 88 px). The main Enter key is the composer's:
// without Shift it asks to send, with Shift it inserts a line break; the field itself inserts nothing
// for it. Repeats of a held key and every other key reach the field as usual.
class DesktopComposerTextField final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopComposerTextField)

public:
    static constexpr int kMaxLines = 4;
    static constexpr int kMaxHeight = 88;

    explicit DesktopComposerTextField(QWidget* parent = nullptr);

Q_SIGNALS:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};

} // namespace vantrel
