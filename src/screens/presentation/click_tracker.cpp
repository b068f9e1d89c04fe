#include "screens/presentation/click_tracker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "theme/app_colors.h"

namespace vantrel {

ClickTracker::ClickTracker(QWidget* target) : QObject(target), m_target(target) {
    target->installEventFilter(this);
}

QColor ClickTracker::highlight(float hoverAlpha, float pressedAlpha) const {
    if (!m_pressed && !m_target->underMouse()) {
        return {};
    }
    QColor fill = QColor::fromRgba(AppColors::kAccent);
    fill.setAlphaF(m_pressed ? pressedAlpha : hoverAlpha);
    return fill;
}

bool ClickTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        m_target->update();
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        const bool click = m_pressed && release->button() == Qt::LeftButton &&
                           m_target->rect().contains(release->position().toPoint());
        m_pressed = false;
        m_target->update();
        if (click) {
            Q_EMIT clicked();
        }
        event->accept();
        return true;
    }
    return false;
}

void paintHighlight(QWidget& widget, const QColor& fill, qreal radius) {
    if (!fill.isValid()) {
        return;
    }
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget.rect()), radius, radius);
}

} // namespace vantrel
