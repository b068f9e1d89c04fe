#include "widgets/kinetic_scrolling.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollPrepareEvent>
#include <QStyleHints>
#include <QTextEdit>

#include <utility>

namespace vantrel {
namespace {

constexpr char kCancellerName[] = "dragPressCanceller";
constexpr char kEverywhereName[] = "kineticScrollingEverywhere";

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
        // Only the pressed widget may see it: a widget that ignores it (a button no longer down) would pass
        // it to its parents, and a sheet there would take a release far outside for a tap beside it.
        const bool propagated = !m_pressed->testAttribute(Qt::WA_NoMousePropagation);
        m_pressed->setAttribute(Qt::WA_NoMousePropagation);
        QApplication::sendEvent(m_pressed, &release);
        if (m_pressed && propagated) {
            m_pressed->setAttribute(Qt::WA_NoMousePropagation, false);
        }
        m_pressed = nullptr;
        m_scrolled = true;
    }

    QWidget& m_viewport;
    QPointer<QWidget> m_pressed;
    bool m_scrolled = false; // the press under way became a scroll
};

// Whether `area` is a list or a scrolling page that a finger should scroll: item views, scroll areas
// and read-only text (a preview), never a text field (its drag selects) nor a pop-up's list (a window of
// its own, as a combo box's, whose drag chooses).
bool scrollsByDragging(const QAbstractScrollArea& area) {
    if (area.window()->windowType() == Qt::Popup) {
        return false;
    }
    if (qobject_cast<const QScrollArea*>(&area) != nullptr || qobject_cast<const QAbstractItemView*>(&area) != nullptr) {
        return true;
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(&area)) {
        return text->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(&area)) {
        return text->isReadOnly();
    }
    return false;
}

// Gives every scroll area of the application its scroller as it is polished (which every widget is,
// fully built, before it is first shown) or shown, wherever it was built and however it came on
// screen: a tab, a page pushed, a sheet, a dialog. Those already there when it starts get theirs at
// once. Seen where every event passes, before the widget gets it.
class KineticScrollingEverywhere final : public QObject {
public:
    explicit KineticScrollingEverywhere(QObject& owner) : QObject(&owner) {
        setObjectName(kEverywhereName);
        for (QWidget* widget : QApplication::allWidgets()) {
            enableOn(qobject_cast<QAbstractScrollArea*>(widget));
        }
        qApp->installEventFilter(this);
    }
    ~KineticScrollingEverywhere() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
            enableOn(qobject_cast<QAbstractScrollArea*>(watched));
        }
        return false;
    }

private:
    static void enableOn(QAbstractScrollArea* area) {
        if (area != nullptr && !QScroller::hasScroller(area->viewport()) && scrollsByDragging(*area)) {
            enableKineticScrolling(*area);
        }
    }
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

void enableKineticScrollingEverywhere(QObject& owner) {
    if (owner.findChild<QObject*>(QString::fromLatin1(kEverywhereName), Qt::FindDirectChildrenOnly) == nullptr) {
        new KineticScrollingEverywhere(owner);
    }
}

QScroller* dragScrollerOf(const QWidget& widget) {
    for (const QWidget* inside = &widget; inside->parentWidget() != nullptr; inside = inside->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(inside->parentWidget()->parentWidget());
        if (area != nullptr && area->viewport() == inside->parentWidget()) {
            return QScroller::hasScroller(area->viewport()) ? QScroller::scroller(area->viewport()) : nullptr;
        }
    }
    return nullptr;
}

bool movedBeyondTap(const QPointF& pressedAt, const QPointF& now) {
    return (now - pressedAt).manhattanLength() > QGuiApplication::styleHints()->startDragDistance();
}

} // namespace vantrel
