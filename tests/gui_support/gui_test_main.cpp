// The main of the suites that build views: a QApplication on the offscreen platform unless the
// environment names another one. It takes the place of the QCoreApplication main of test_support.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/event_loop_drain.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vantrel::test::runAllTestsDrainingTheEventLoop();
}
