/*
 * Draws a three-quarter ring that turns by itself. A timer advances the angle and asks for a
 * repaint; the show event starts it and the hide event stops it, so a hidden spinner causes no
 * wake-ups.
 */
#include "screens/phone/phone_spinner.h"

#include <QPainter>

namespace vantrel {
namespace {

constexpr int kFrameMs = 40;
constexpr int kStepDegrees = 24;

} // namespace

PhoneSpinner::PhoneSpinner(int side, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent), m_stroke(stroke), m_color(std::move(color)) {
    setObjectName("spinner");
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setInterval(kFrameMs);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        // One turn takes 360 / 24 = 15 ticks of 40 ms, or 600 ms.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void PhoneSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turn.start();
}

void PhoneSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turn.stop();
}

void PhoneSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = m_stroke / 2;
    // Qt counts arc angles counter-clockwise in sixteenths of a degree, so the minus sign makes
    // the ring turn clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

} // namespace vantrel
