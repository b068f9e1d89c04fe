#include "widgets/app_scope.h"

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QtCore/qtestsupport_core.h>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "state/state_services_fixture.h"
#include "widgets/app_state_builder.h"

namespace vantrel {
namespace {

// The frame timer of the builder is a real timer: a build is waited for, however slow the machine.
constexpr int kBuildWaitMs = 5000;

// Runs the event loop for `milliseconds` of real time, to see that nothing is built meanwhile.
void runEventLoopFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

class AppScopeTest : public ::testing::Test {
protected:
    std::unique_ptr<AppState> makeState(StateServicesFixture& fixture) {
        return std::make_unique<AppState>(loopbackDependencies(fixture));
    }

    StateServicesFixture m_firstFixture;
    StateServicesFixture m_secondFixture;
};

TEST_F(AppScopeTest, ViewsFindTheStateOfTheNearestScope) {
    auto state = makeState(m_firstFixture);
    auto* leaf = new QLabel;
    auto* middle = new QWidget;
    (new QVBoxLayout(middle))->addWidget(leaf);
    AppScope scope(*state, middle);

    EXPECT_EQ(&AppScope::of(leaf), state.get());
    EXPECT_EQ(AppScope::find(&scope), state.get());
    QWidget outside;
    EXPECT_EQ(AppScope::find(&outside), nullptr);
}

TEST_F(AppScopeTest, BuilderRebuildsAtMostOncePerFrameHoweverOftenTheStateNotifies) {
    auto state = makeState(m_firstFixture);
    int builds = 0;
    auto* builder = new AppStateBuilder([&builds](AppState&, QWidget* previous) -> QWidget* {
        ++builds;
        return previous != nullptr ? previous : new QLabel(QStringLiteral("content"));
    });
    AppScope scope(*state, builder);
    // Built once when it found its scope.
    ASSERT_EQ(builds, 1);
    ASSERT_EQ(builder->followedState(), state.get());

    for (int i = 0; i < 1000; ++i) {
        state->notifyListeners();
    }
    EXPECT_EQ(builds, 1) << "notifications only mark the view dirty";
    ASSERT_TRUE(QTest::qWaitFor([&builds] { return builds >= 2; }, kBuildWaitMs));
    runEventLoopFor(3 * AppStateBuilder::kFrameInterval.count());
    EXPECT_EQ(builds, 2) << "a burst of notifications gives one rebuild";
    EXPECT_NE(builder->content(), nullptr);
}

TEST_F(AppScopeTest, BuilderFollowsTheScopeItIsMovedUnderAndReplacesItsContent) {
    auto first = makeState(m_firstFixture);
    auto second = makeState(m_secondFixture);
    AppState* builtFor = nullptr;
    auto* builder = new AppStateBuilder([&builtFor](AppState& state, QWidget*) -> QWidget* {
        builtFor = &state;
        return new QLabel;
    });
    auto* firstHolder = new QWidget;
    (new QVBoxLayout(firstHolder))->addWidget(builder);
    AppScope firstScope(*first, firstHolder);
    ASSERT_EQ(builtFor, first.get());

    auto* secondHolder = new QWidget;
    auto* secondLayout = new QVBoxLayout(secondHolder);
    AppScope secondScope(*second, secondHolder);
    secondLayout->addWidget(builder); // reparents the builder under the second scope
    EXPECT_EQ(builder->followedState(), second.get());
    EXPECT_EQ(builtFor, second.get());

    const int builds = builder->buildCount();
    first->notifyListeners();
    runEventLoopFor(3 * AppStateBuilder::kFrameInterval.count());
    EXPECT_EQ(builder->buildCount(), builds) << "the old state no longer rebuilds it";
    second->notifyListeners();
    EXPECT_TRUE(QTest::qWaitFor([&] { return builder->buildCount() == builds + 1; }, kBuildWaitMs));
}

} // namespace
} // namespace vantrel
