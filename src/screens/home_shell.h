#pragma once

#include <QFrame>

namespace vantrel {

class AppStateBuilder;
class DesktopShell;

// The root page behind the splash screen. This build runs as a desktop application on every system,
// so it always shows the desktop shell, presented from the AppState of the scope above it at most once
// per frame (the builder coalesces the state's notifications).
class HomeShell final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeShell)

public:
    explicit HomeShell(QWidget* parent = nullptr);

    AppStateBuilder& content() const { return *m_builder; }
    // The shell, once the builder has found a state; nullptr before.
    DesktopShell* desktopShell() const;

private:
    AppStateBuilder* m_builder;
};

} // namespace vantrel
