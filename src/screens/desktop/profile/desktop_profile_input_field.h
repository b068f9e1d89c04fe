#pragma once

#include <QFrame>
#include <QString>

#include "models/appearance.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vantrel {

// A text field of the profile dialog: a filled box with rounded corners holding its label over the
// editor, outlined in the accent colour while the editor has the focus. One line (QLineEdit) or a
// few lines that take line breaks (QPlainTextEdit).
class DesktopProfileInputField final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileInputField)

public:
    // `visibleLines` 1 makes a one-line field; more makes a multi-line one that shows that many lines.
    DesktopProfileInputField(const QString& label, int visibleLines, Brightness brightness, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The editor: a QLineEdit or a QPlainTextEdit.
    QWidget& editor() const { return *m_editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle(bool focused);

    Brightness m_brightness;
    QLabel* m_label;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_lines = nullptr;
    QWidget* m_editor;
};

} // namespace vantrel
