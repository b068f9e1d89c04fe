#include "screens/media/soft_blue_background.h"

#include <QPainter>

#include "widgets/phone_look.h"

namespace vantrel {

SoftBlueBackground::SoftBlueBackground(QWidget* parent) : QWidget(parent) {
    setObjectName("softBlueBackground");
}

void SoftBlueBackground::setDark(bool dark) {
    if (dark == m_dark) {
        return;
    }
    m_dark = dark;
    update();
}

void SoftBlueBackground::paintEvent(QPaintEvent*) {
    // The same backdrop as the phone layout's screens: one painting of it for both.
    QPainter painter(this);
    paintSoftBlueBackground(painter, rect(), m_dark ? Brightness::dark : Brightness::light);
}

} // namespace vantrel
