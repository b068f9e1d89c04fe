#pragma once

#include <QString>

#include "widgets/plain_text_label.h"

namespace vantrel {

// A one-line label that cuts its text with an ellipsis to the width it is given; a text of several
// lines shows its first line with an ellipsis. `fullText` keeps the whole text.
class DesktopShellElidedLabel final : public PlainTextLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopShellElidedLabel)

public:
    explicit DesktopShellElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text up to its first line break, marked as cut when more follows.
    QString firstLine() const;
    void elide();

    QString m_fullText;
};

} // namespace vantrel
