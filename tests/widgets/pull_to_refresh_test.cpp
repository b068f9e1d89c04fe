#include "widgets/pull_to_refresh.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/qtestmouse.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QVBoxLayout>
#include <QtTest/qtesttouch.h>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

QPointingDevice& touchScreen() {
    static QPointingDevice* const device = QTest::createTouchDevice();
    return *device;
}

// A refresh the test ends by emitting `done` on the gate.
class Gate final : public QObject {
    Q_OBJECT

public:
    int started = 0;
    OwnedTask<> refresh() {
        ++started;
        co_await qCoro(this, &Gate::done);
    }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    void done();

private:
    TaskLifetime m_tasks;
};

class PullToRefreshTest : public ::testing::Test {
protected:
    PullToRefreshTest() {
        touchScreen();
        auto* content = new QWidget;
        content->setMinimumHeight(2000);
        list->setWidget(content);
        list->resize(300, 400);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    // One finger from `from` (in the list) down by `travel` pixels in steps, then lifted.
    void pull(QPoint from, int travel, bool lift = true) {
        QWidget& window = *list->window();
        const QPoint start = list->viewport()->mapTo(&window, from);
        QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &touchScreen(), false);
        finger.press(0, start, &window).commit();
        for (int step = 1; step <= 5; ++step) {
            finger.move(0, start + QPoint(0, travel * step / 5), &window).commit();
        }
        if (lift) {
            finger.release(0, start + QPoint(0, travel), &window).commit();
        }
    }

    Gate gate;
    std::unique_ptr<QScrollArea> list = std::make_unique<QScrollArea>();
    PullToRefresh* pulling = new PullToRefresh(*list, [this] { return gate.refresh(); });
};

TEST_F(PullToRefreshTest, APullPastTheDistanceFromTheTopRefreshesOnceUntilTheRefreshEnds) {
    pull(QPoint(150, 20), PullToRefresh::kTriggerDistance + 30);
    EXPECT_EQ(gate.started, 1);
    EXPECT_TRUE(pulling->isRefreshing());
    auto* ring = list->findChild<QWidget*>(QStringLiteral("pullToRefreshIndicator"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());

    // A second pull while it runs starts nothing.
    pull(QPoint(150, 20), PullToRefresh::kTriggerDistance + 30);
    EXPECT_EQ(gate.started, 1);

    Q_EMIT gate.done();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pulling->isRefreshing(); }, 3000));
    EXPECT_FALSE(ring->isVisible());
    pull(QPoint(150, 20), PullToRefresh::kTriggerDistance + 30);
    EXPECT_EQ(gate.started, 2);
    Q_EMIT gate.done();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pulling->isRefreshing(); }, 3000));
}

TEST_F(PullToRefreshTest, AShortPullAScrolledListOrAnUpwardDragRefreshNothing) {
    pull(QPoint(150, 20), PullToRefresh::kTriggerDistance - 10);
    pull(QPoint(150, 300), -(PullToRefresh::kTriggerDistance + 30));
    list->verticalScrollBar()->setValue(200);
    pull(QPoint(150, 20), PullToRefresh::kTriggerDistance + 30);
    EXPECT_EQ(gate.started, 0);
    EXPECT_FALSE(pulling->isRefreshing());
}

TEST_F(PullToRefreshTest, TheRingFollowsTheFingerAndGoesWhenItLiftsShort) {
    pull(QPoint(150, 20), 40, false);
    EXPECT_EQ(pulling->pulled(), 40);
    auto* ring = list->findChild<QWidget*>(QStringLiteral("pullToRefreshIndicator"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    QWidget& window = *list->window();
    QTest::touchEvent(&window, &touchScreen(), false)
        .release(0, list->viewport()->mapTo(&window, QPoint(150, 60)), &window)
        .commit();
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(gate.started, 0);
}

} // namespace
} // namespace vantrel

#include "pull_to_refresh_test.moc"
