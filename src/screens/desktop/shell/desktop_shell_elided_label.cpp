#include "screens/desktop/shell/desktop_shell_elided_label.h"

#include <QChar>
#include <QEvent>
#include <QRegularExpression>

namespace vantrel {

DesktopShellElidedLabel::DesktopShellElidedLabel(QWidget* parent) : PlainTextLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void DesktopShellElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText) {
        return;
    }
    m_fullText = text;
    updateGeometry();
    elide();
}

// The hints hold the label's margins (a style sheet's margin or padding): a line lower than its
// margins and text would be cut at the bottom.
QSize DesktopShellElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize DesktopShellElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(firstLine()) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QString DesktopShellElidedLabel::firstLine() const {
    static const QRegularExpression kLineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    const qsizetype lineEnd = m_fullText.indexOf(kLineBreak);
    // A text that goes on past its first line ends with an ellipsis, like one cut for width.
    return lineEnd < 0 ? m_fullText : m_fullText.left(lineEnd) + QChar(0x2026);
}

void DesktopShellElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void DesktopShellElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void DesktopShellElidedLabel::elide() {
    setText(fontMetrics().elidedText(firstLine(), Qt::ElideRight, contentsRect().width()));
}

} // namespace vantrel
