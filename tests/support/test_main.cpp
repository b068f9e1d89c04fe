/*
 * Runs the GoogleTest tests while a QCoreApplication, which Qt's event loop needs, exists.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/event_loop_drain.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return vantrel::test::runAllTestsDrainingTheEventLoop();
}
