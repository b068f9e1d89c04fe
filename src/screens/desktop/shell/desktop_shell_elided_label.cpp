#include "screens/desktop/shell/desktop_shell_elided_label.h"

#include <QEvent>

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

QSize DesktopShellElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize DesktopShellElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_fullText), fontMetrics().height()};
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
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, width()));
}

} // namespace vantrel
