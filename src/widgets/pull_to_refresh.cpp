#include "widgets/pull_to_refresh.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include "theme/app_colors.h"

namespace vantrel {
namespace {

// The refresh awaited to its end; one that stopped with its owner ends the pull all the same.
QCoro::Task<> awaitRefresh(OwnedTask<> refresh) {
    try {
        co_await std::move(refresh);
    } catch (const TaskStopped&) {
    }
}

} // namespace

// The ring over the list's top edge: an arc that grows with the pull, a turning one while refreshing.
class PullIndicator final : public QWidget {
public:
    static constexpr int kSide = 36;

    explicit PullIndicator(QWidget* parent) : QWidget(parent), m_spin(this) {
        setObjectName(QStringLiteral("pullToRefreshIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kSide, kSide);
        hide();
        m_spin.setInterval(16);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 8) % 360;
            QWidget::update();
        });
    }

    void showPull(double fraction, int top) {
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        place(top);
    }
    void spin(int top) {
        m_fraction = 0.75;
        place(top);
        m_spin.start();
    }
    void stop() {
        m_spin.stop();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
        QPen pen(QColor::fromRgba(AppColors::kAccent), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF ring = QRectF(rect()).adjusted(9, 9, -9, -9);
        painter.drawArc(ring, (90 - m_angle) * 16, -static_cast<int>(m_fraction * 360 * 16));
    }

private:
    void place(int top) {
        move((parentWidget()->width() - width()) / 2, top);
        raise();
        show();
        QWidget::update();
    }

    QTimer m_spin;
    double m_fraction = 0;
    int m_angle = 0;
};

PullToRefresh::PullToRefresh(QAbstractScrollArea& list, Refresh refresh)
    : QObject(&list), m_list(list), m_refresh(std::move(refresh)), m_indicator(new PullIndicator(&list)) {
    setObjectName(QStringLiteral("pullToRefresh"));
    // The touches are watched where they reach the window, before any widget (or the list's
    // scroller) decides what they are.
    qApp->installEventFilter(this);
}

PullToRefresh::~PullToRefresh() {
    qApp->removeEventFilter(this);
}

bool PullToRefresh::atTop() const {
    const QScrollBar* bar = m_list.verticalScrollBar();
    return bar == nullptr || bar->value() <= bar->minimum();
}

// A page laid over the list (the browser over the hub) takes the touches within its bounds: a finger
// that pulls that page must not pull this list too.
bool PullToRefresh::landsOnList(QPoint inWindow) const {
    const QWidget* hit = m_list.window()->childAt(inWindow);
    return hit != nullptr && (hit == m_list.viewport() || m_list.viewport()->isAncestorOf(hit));
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel) {
        return false;
    }
    QWidget* window = m_list.window();
    if (watched != window->windowHandle()) {
        return false;
    }
    const auto* touch = static_cast<const QTouchEvent*>(event);
    if (type == QEvent::TouchCancel || touch->points().size() != 1) {
        m_tracking = false;
        follow(0);
        return false;
    }
    const QPoint inWindow = touch->points().front().position().toPoint();
    const QPoint at = m_list.viewport()->mapFrom(window, inWindow);
    if (type == QEvent::TouchBegin) {
        m_tracking = !m_refreshing && m_list.isVisible() && landsOnList(inWindow) && atTop();
        m_startY = at.y();
        return false;
    }
    if (!m_tracking) {
        return false;
    }
    if (type == QEvent::TouchUpdate) {
        // A list that scrolled meanwhile is no pull: the finger went up first.
        if (!atTop()) {
            m_tracking = false;
            follow(0);
            return false;
        }
        follow(std::max(0, at.y() - m_startY));
        return false;
    }
    follow(std::max(0, at.y() - m_startY));
    m_tracking = false;
    release();
    return false;
}

void PullToRefresh::follow(int pulled) {
    m_pulled = pulled;
    if (m_refreshing) {
        return;
    }
    if (pulled <= 0) {
        m_indicator->stop();
        return;
    }
    const int travel = std::min(pulled, kTriggerDistance * 2) / 2;
    m_indicator->showPull(static_cast<double>(pulled) / kTriggerDistance, travel - PullIndicator::kSide / 2);
}

void PullToRefresh::release() {
    const bool far = m_pulled >= kTriggerDistance;
    m_pulled = 0;
    if (!far || m_refreshing) {
        follow(0);
        return;
    }
    m_refreshing = true;
    m_indicator->spin(kTriggerDistance / 2 - PullIndicator::kSide / 2);
    m_tasks.start(awaitRefresh(m_refresh()), [this] { finish(); });
}

void PullToRefresh::finish() {
    m_refreshing = false;
    m_indicator->stop();
}

} // namespace vantrel
