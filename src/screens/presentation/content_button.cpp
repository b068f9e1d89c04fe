#include "screens/presentation/content_button.h"

#include <QLayout>

namespace vantrel {

ContentButton::ContentButton(QWidget* parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ContentButton::sizeHint() const {
    return layout() != nullptr ? layout()->sizeHint() : QPushButton::sizeHint();
}

QSize ContentButton::minimumSizeHint() const {
    return sizeHint();
}

} // namespace vantrel
