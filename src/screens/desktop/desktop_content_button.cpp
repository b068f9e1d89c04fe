/*
 * Sizes a push button by the layout placed inside it, falling back to the push button's own hint
 * when there is none.
 */
#include "screens/desktop/desktop_content_button.h"

#include <QLayout>

namespace vantrel {

DesktopContentButton::DesktopContentButton(QWidget* parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DesktopContentButton::sizeHint() const {
    return layout() != nullptr ? layout()->sizeHint() : QPushButton::sizeHint();
}

QSize DesktopContentButton::minimumSizeHint() const {
    return sizeHint();
}

} // namespace vantrel
