#pragma once

#include <QFrame>

#include "platform/app_layout.h"

namespace vantrel {

class AppStateBuilder;
class DesktopShell;
class PhoneShell;

// The root page behind the splash screen. It shows the desktop shell or the phone layout, chosen once
// by the platform test (never by the window's size), presented from the application of the scope above
// it at most once per frame (the builder coalesces the state's notifications).
class HomeShell final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeShell)

public:
    // The layout of this process's environment.
    explicit HomeShell(QWidget* parent = nullptr);
    explicit HomeShell(AppLayout layout, QWidget* parent = nullptr);

    AppLayout layout() const { return m_layout; }
    AppStateBuilder& content() const { return *m_builder; }
    // The shell of the layout, once the builder has found a state; nullptr before and in the other
    // layout.
    DesktopShell* desktopShell() const;
    PhoneShell* phoneShell() const;

private:
    AppLayout m_layout;
    AppStateBuilder* m_builder;
};

} // namespace vantrel
