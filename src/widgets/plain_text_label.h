#pragma once

#include <QLabel>
#include <QString>

namespace vantrel {

// A label that shows its text exactly as written. A QLabel guesses whether its text is markup, so a
// name a peer, a file, a drive or a browser chose ("<b>..</b>", "<img src=...>") would be drawn as
// rich text, could load a local file or stall the layout. Every label of the views is one of these,
// except one that shows markup the view itself builds (a QLabel with Qt::RichText).
class PlainTextLabel : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainTextLabel)

public:
    explicit PlainTextLabel(QWidget* parent = nullptr);
    explicit PlainTextLabel(const QString& text, QWidget* parent = nullptr);
};

// A tooltip that shows `text` as written. Qt shows a tooltip as markup when its text looks like
// markup, so outside text goes into a tooltip escaped; empty stays empty (no tooltip).
QString plainTextToolTip(const QString& text);

} // namespace vantrel
