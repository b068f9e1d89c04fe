/*
 * Draws a three-quarter arc that turns clockwise once every 900 ms. An endless animation supplies
 * the angle and requests the repaints; showing the widget starts it and hiding stops it, so a
 * hidden ring costs no timer work.
 */
#include "screens/desktop/profile/desktop_avatar_busy_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vantrel {
namespace {

constexpr int kTurnMilliseconds = 900;
constexpr int kArcSpanDegrees = 270;

} // namespace

DesktopAvatarBusyRing::DesktopAvatarBusyRing(int side, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent), m_stroke(stroke), m_color(std::move(color)), m_spin(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(kTurnMilliseconds);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void DesktopAvatarBusyRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Half the stroke lies outside the arc's path, so the inset keeps it within the widget.
    const qreal inset = m_stroke / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes it
    // clockwise, so 90 becomes -1440.
    const int start = -m_spin->currentValue().toInt() * 16;
    painter.drawArc(box, start, kArcSpanDegrees * 16);
}

void DesktopAvatarBusyRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_spin->start();
}

void DesktopAvatarBusyRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace vantrel
