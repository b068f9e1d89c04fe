// The Vantrel executable: opens the main window on the application logic and runs until it closes. A
// SIGTERM or SIGINT closes the window as the user would, so the application stops the same way (its
// state disposed, the message store's last write done) and the process ends with status 0.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "host/app_view_window.h"
#include "host/native_channels.h"
#include "host/web_auth_handoff.h"
#include "platform/web_authentication.h"
#include "utils/stop_signals.h"

namespace {

// The command line without the program, as UTF-8 texts.
std::vector<std::string> launchArguments(const QStringList& arguments) {
    std::vector<std::string> texts;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        texts.push_back(arguments[i].toStdString());
    }
    return texts;
}

} // namespace

int main(int argc, char** argv) {
    // The browser's sign-in redirect starts a second process with the callback address: it hands the
    // address to the running instance and ends, without a window.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (const std::optional<QString> callback = vantrel::webAuthCallbackArgument(arguments)) {
        const QCoreApplication handOff(argc, argv);
        return vantrel::handOffWebAuthCallback(*callback, vantrel::webAuthenticationSocketPath());
    }
    // Before any thread exists, so that every thread inherits the blocked signals.
    vantrel::StopSignals stopSignals;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    vantrel::registerWebAuthCallbackScheme(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                                           QCoreApplication::applicationFilePath());

    vantrel::NativePlatform platform = vantrel::linuxNativePlatform();
    auto window = std::make_unique<vantrel::AppViewWindow>(platform, launchArguments(QApplication::arguments()));
    if (!window->openWindow()) {
        return 1;
    }
    if (!stopSignals.callOnSignal([&window] { window->close(); })) {
        qCritical("cannot watch for stop signals: %s", qPrintable(qt_error_string(errno)));
        return 1;
    }
    const int status = QApplication::exec();
    window.reset();
    return status;
}
