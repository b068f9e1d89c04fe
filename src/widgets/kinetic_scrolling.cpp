#include "widgets/kinetic_scrolling.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollPrepareEvent>
#include <QStyleHints>

#include <utility>

namespace vantrel {
namespace {

constexpr char kCancellerName[] = "dragPressCanceller";
constexpr char kWatchName[] = "kineticScrollingWatch";

// Watches the viewport for where a scroll starts and, once that press becomes a drag, ends the press
// of the widget under it with a release far outside every widget, so nothing counts it as a tap. A
// list that takes the viewport's own mouse events would still get the rest of that press (its moves
// and the release where the finger lifts): those belong to the scroll and are held back.
class DragPressCanceller final : public QObject {
public:
    DragPressCanceller(QWidget& viewport, QScroller& scroller) : QObject(&viewport), m_viewport(viewport) {
        setObjectName(kCancellerName);
        viewport.installEventFilter(this);
        connect(&scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
            if (state == QScroller::Dragging) {
                cancelPress();
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_viewport) {
            return false;
        }
        switch (event->type()) {
        case QEvent::ScrollPrepare: {
            const QPoint start = static_cast<QScrollPrepareEvent*>(event)->startPos().toPoint();
            QWidget* under = m_viewport.childAt(start);
            m_pressed = under != nullptr ? under : &m_viewport;
            m_scrolled = false;
            break;
        }
        case QEvent::MouseButtonPress:
            m_scrolled = false;
            break;
        case QEvent::MouseMove:
            return m_scrolled;
        case QEvent::MouseButtonRelease:
            return std::exchange(m_scrolled, false);
        default:
            break;
        }
        return false;
    }

private:
    void cancelPress() {
        if (!m_pressed) {
            return;
        }
        const QPointF farAway(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
        QMouseEvent release(QEvent::MouseButtonRelease, farAway, farAway, farAway, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
        QApplication::sendEvent(m_pressed, &release);
        m_pressed = nullptr;
        m_scrolled = true;
    }

    QWidget& m_viewport;
    QPointer<QWidget> m_pressed;
    bool m_scrolled = false; // the press under way became a scroll
};

// Gives the scroll areas under its root their scroller: those there when it starts, and each that is
// polished later, which every widget is before it is first shown, once it is fully built (its type
// is known then). Polishing is seen where every event passes, before the widget gets it.
class KineticScrollingWatch final : public QObject {
public:
    explicit KineticScrollingWatch(QWidget& root) : QObject(&root), m_root(root) {
        setObjectName(kWatchName);
        for (QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>()) {
            enableOn(area);
        }
        qApp->installEventFilter(this);
    }
    ~KineticScrollingWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            enableOn(qobject_cast<QAbstractScrollArea*>(watched));
        }
        return false;
    }

private:
    void enableOn(QAbstractScrollArea* area) {
        const bool scrolls =
            qobject_cast<QScrollArea*>(area) != nullptr || qobject_cast<QAbstractItemView*>(area) != nullptr;
        if (scrolls && m_root.isAncestorOf(area) && !QScroller::hasScroller(area->viewport())) {
            enableKineticScrolling(*area);
        }
    }

    QWidget& m_root;
};

} // namespace

QScroller::ScrollerGestureType phoneScrollGesture() {
    for (const QInputDevice* device : QInputDevice::devices()) {
        if (device->type() == QInputDevice::DeviceType::TouchScreen) {
            return QScroller::TouchGesture;
        }
    }
    return QScroller::LeftMouseButtonGesture;
}

void enableKineticScrolling(QAbstractScrollArea& area, QScroller::ScrollerGestureType gesture) {
    QWidget& viewport = *area.viewport();
    QScroller::grabGesture(&viewport, gesture);
    QScroller* scroller = QScroller::scroller(&viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    // Half Qt's default of 5 mm: a finger that has clearly left its place starts the scroll at once.
    properties.setScrollMetric(QScrollerProperties::DragStartDistance, 0.0025);
    // The content stops at its ends instead of being pulled past them.
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);
    // A mouse drag must not get the extra release: the mouse gesture would take it as the drag's end.
    delete viewport.findChild<QObject*>(QString::fromLatin1(kCancellerName), Qt::FindDirectChildrenOnly);
    if (gesture == QScroller::TouchGesture) {
        new DragPressCanceller(viewport, *scroller);
    }
}

void enableKineticScrollingWithin(QWidget& root) {
    if (root.findChild<QObject*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly) == nullptr) {
        new KineticScrollingWatch(root);
    }
}

bool movedBeyondTap(const QPointF& pressedAt, const QPointF& now) {
    return (now - pressedAt).manhattanLength() > QGuiApplication::styleHints()->startDragDistance();
}

} // namespace vantrel
