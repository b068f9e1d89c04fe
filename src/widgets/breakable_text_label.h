#pragma once

#include <QString>

#include "widgets/plain_text_label.h"

namespace vantrel {

// `text` with a zero-width break opportunity between the characters of every run without spaces
// that is too long to be a word (a link, a path, a name, a message typed without spaces): a label
// that wraps at word boundaries then breaks such a run where the line ends, and shows all of it.
QString withBreakOpportunities(const QString& text);

// A label for outside text that must stay readable whole (a message, a path): it wraps, also inside a
// run without spaces, so its text is never wider than the room it is given. A selection copied from
// it reads as the text it was given.
class BreakableTextLabel final : public PlainTextLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BreakableTextLabel)

public:
    explicit BreakableTextLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_fullText;
};

} // namespace vantrel
