#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "utils/owned_task.h"

class QAbstractScrollArea;
class QWindow;

namespace vantrel {

class PullIndicator;

// Refreshes a list when a finger pulls it down from its top: a ring above the list fills as the finger
// goes down, and letting go past kTriggerDistance runs the refresh, while the ring spins until it
// ends. Only a touch screen's finger pulls (a mouse drag selects or scrolls as before); the touch is
// watched on its way to the list, never taken from it, so taps and kinetic scrolling work as they did.
// A pull while a refresh runs starts no second one. The helper is a child of the list.
class PullToRefresh final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PullToRefresh)

public:
    // How far the finger goes down, in pixels, before letting go refreshes.
    static constexpr int kTriggerDistance = 64;
    using Refresh = std::function<OwnedTask<>()>;

    PullToRefresh(QAbstractScrollArea& list, Refresh refresh);
    ~PullToRefresh() override;

    bool isRefreshing() const { return m_refreshing; }
    // The pull of the finger now down, 0 without one.
    int pulled() const { return m_pulled; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    bool landsOnList(QPoint inWindow) const;
    void follow(int pulled);
    void release();
    void finish();

    QAbstractScrollArea& m_list;
    Refresh m_refresh;
    PullIndicator* m_indicator;
    bool m_tracking = false;
    int m_startY = 0;
    int m_pulled = 0;
    bool m_refreshing = false;
    TaskLifetime m_tasks;
};

} // namespace vantrel
