#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

namespace vantrel::engine {
class Engine;
}

namespace vantrel {

class NativeChannels;
struct NativePlatform;

// The main window: it starts one engine on the application's "main" entry point, puts the engine's
// root view over its whole area, serves the native channels on that engine and becomes visible with
// the first frame. Closing it shuts the engine down (the application state is disposed and saved).
class AppViewWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppViewWindow)

public:
    AppViewWindow(NativePlatform& platform, std::vector<std::string> launchArguments, QWidget* parent = nullptr);
    ~AppViewWindow() override;

    // Starts the engine, sizes the window and shows it. False when the engine gave no root view; the
    // window then stays closed.
    bool openWindow();

    engine::Engine* engine() const { return m_engine.get(); }

Q_SIGNALS:
    // The first frame of the window has been painted.
    void firstFramePainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void shutDownEngine();

    NativePlatform& m_platform;
    std::vector<std::string> m_launchArguments;
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<NativeChannels> m_channels;
    bool m_firstFramePainted = false;
};

} // namespace vantrel
