#pragma once

#include <QPointer>
#include <QWidget>

#include "app/app_state.h"

namespace vantrel {

// Publishes the one AppState to the whole view tree below it. Views find it with AppScope::of; views
// that follow its changes use AppStateBuilder.
class AppScope final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppScope)

public:
    // `child` becomes the scope's only child and fills it.
    AppScope(AppState& state, QWidget* child, QWidget* parent = nullptr);

    AppState& state() const { return *m_state; }

    // The state of the nearest scope above `widget` (or `widget` itself). A view without a scope above
    // it is a programming error: fatal.
    static AppState& of(const QWidget* widget);
    // The same, or nullptr when there is no scope above `widget`.
    static AppState* find(const QWidget* widget);
    // The facades of the nearest scope above `widget`: what a view works with.
    static const AppFacades& facadesOf(const QWidget* widget);
    // The same, or nullptr when there is no scope above `widget`.
    static const AppFacades* findFacades(const QWidget* widget);

private:
    QPointer<AppState> m_state;
};

} // namespace vantrel
