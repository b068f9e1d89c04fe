// The application's main window driven by a script of user actions (see ui_script.h), for the
// end-to-end runs and the screenshots of the two-host demo. It is the same window, engine and native
// channels as the Vantrel executable; only the script is added.
//
// Usage: vantrel_ui_driver SCRIPT.json [--no-player-window]
// --no-player-window: the host makes no detached player windows, so the player opens as the panel in
// the main window. Exits 0 when every step passed and the window closed, 1 when a step failed, 2 on
// bad arguments.
#include <cstdio>
#include <fstream>
#include <string_view>

#include <QApplication>

#include <nlohmann/json.hpp>

#include "host/app_view_window.h"
#include "host/native_channels.h"
#include "ui_script.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    const bool playerWindows = argc == 2;
    if (argc != 2 && (argc != 3 || std::string_view(argv[2]) != "--no-player-window")) {
        std::fputs("usage: vantrel_ui_driver SCRIPT.json [--no-player-window]\n", stderr);
        return 2;
    }
    nlohmann::json steps;
    try {
        std::ifstream file(argv[1]);
        steps = nlohmann::json::parse(file);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_ui_driver: unreadable script: %s\n", error.what());
        return 2;
    }

    vantrel::NativePlatform platform = vantrel::linuxNativePlatform();
    if (!playerWindows) {
        platform.playerWindows.reset();
    }
    auto window = std::make_unique<vantrel::AppViewWindow>(platform, std::vector<std::string>{});
    vantrel::e2e::UiScript script(*window, std::move(steps));
    bool passed = false;
    QObject::connect(&script, &vantrel::e2e::UiScript::finished, &application,
                     [&passed, &window](bool ok, const QString& reason) {
                         passed = ok;
                         std::printf("script %s%s\n", ok ? "passed" : "FAILED: ", qPrintable(reason));
                         std::fflush(stdout);
                         window->close();
                     });
    QObject::connect(window.get(), &vantrel::AppViewWindow::firstFramePainted, &script,
                     &vantrel::e2e::UiScript::start);
    if (!window->openWindow()) {
        return 1;
    }
    QApplication::exec();
    window.reset();
    return passed ? 0 : 1;
}
