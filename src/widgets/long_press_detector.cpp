#include "widgets/long_press_detector.h"

namespace vantrel {

LongPressDetector::LongPressDetector(QObject* parent) : QObject(parent) {
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHold);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_fired = true;
        Q_EMIT longPressed();
    });
}

void LongPressDetector::press(bool armed) {
    m_fired = false;
    if (armed) {
        m_hold.start();
    } else {
        m_hold.stop();
    }
}

void LongPressDetector::cancel() { m_hold.stop(); }

bool LongPressDetector::release() {
    m_hold.stop();
    const bool wasLong = m_fired;
    m_fired = false;
    return wasLong;
}

} // namespace vantrel
