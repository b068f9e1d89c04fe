// The Vantrel executable: opens the main window on the application logic and runs until it closes.
#include <string>
#include <vector>

#include <QApplication>
#include <QLoggingCategory>

#include "host/app_view_window.h"
#include "host/native_channels.h"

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
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));

    vantrel::NativePlatform platform = vantrel::linuxNativePlatform();
    auto window = std::make_unique<vantrel::AppViewWindow>(platform, launchArguments(QApplication::arguments()));
    if (!window->openWindow()) {
        return 1;
    }
    const int status = QApplication::exec();
    window.reset();
    return status;
}
