#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace vantrel::test {

// After each test, lets the event loop carry out what the test left queued: deferred deletions, and
// the resumptions of tasks whose waits ended as the test's objects went (a wait on a dialog that was
// destroyed ends from the event loop). The application's own loop runs them; a test process that
// ended without them would hold those tasks for ever.
class EventLoopDrain final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};

// Runs the tests with the drain after each.
inline int runAllTestsDrainingTheEventLoop() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EventLoopDrain);
    return RUN_ALL_TESTS();
}

} // namespace vantrel::test
