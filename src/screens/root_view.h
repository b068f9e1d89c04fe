#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "screens/qt_text_translation.h"
#include "screens/splash_screen.h"
#include "app/app_state.h"
#include "utils/task_lifetime.h"
#include "widgets/app_scope.h"

namespace vantrel::engine {
class Engine;
}

namespace vantrel {

// The root view of the main window. It shows a plain start screen until, after its first frame, it
// has waited for the device information and created the one AppState; from then on it shows the
// application (the splash screen, then the home shell) inside an AppScope, and re-applies the theme
// when the AppState's language or theme mode changes, or the desktop's scheme while the mode is system. It disposes the AppState when destroyed.
class RootView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    // What the AppState is built from; called once, after the first frame.
    using DependencyFactory = std::function<AppStateDependencies(engine::Engine&)>;

    // The application's real dependencies, from the engine's context (the device information, the
    // clock, the folders, the transfer log) and the system's network interfaces.
    static AppStateDependencies systemDependencies(engine::Engine& engine);

    explicit RootView(engine::Engine& engine, DependencyFactory dependencies = {}, QWidget* parent = nullptr);
    ~RootView() override;

    // Null until created.
    AppState* appState() const { return m_state.get(); }
    AppScope* scope() const { return m_scope.data(); }
    SplashScreen* splash() const { return m_splash.data(); }
    // The plain start screen while no AppState exists, else nullptr.
    QWidget* startScreen() const { return m_startScreen.data(); }
    // How often the application was rebuilt for a language or theme mode (the first build counts).
    int buildCount() const { return m_buildCount; }
    Brightness appliedBrightness() const { return m_appliedBrightness; }

Q_SIGNALS:
    // After every build of the application around the AppState.
    void built();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> initAppStateAsync();
    void initAppState(AppStateDependencies dependencies);
    void onAppStateChanged();
    void onPlatformBrightnessChanged();
    void build();
    void syncWindowBrightness(Brightness brightness);

    engine::Engine& m_engine;
    DependencyFactory m_dependencies;
    QtTextTranslation m_qtTexts;
    std::unique_ptr<AppState> m_state;
    QPointer<QWidget> m_startScreen;
    QPointer<AppScope> m_scope;
    QPointer<SplashScreen> m_splash;
    std::string m_languageCode;
    ThemeMode m_themeMode = ThemeMode::system;
    Brightness m_appliedBrightness = Brightness::light;
    bool m_firstFrameSeen = false;
    int m_buildCount = 0;
    TaskLifetime m_tasks;
};

} // namespace vantrel
