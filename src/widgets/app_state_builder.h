#pragma once

#include <chrono>
#include <functional>

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/app_state.h"

namespace vantrel {

// A view that rebuilds its content from the AppState of the scope above it whenever the state
// notifies. Notifications can come thousands of times a second during a transfer: they only mark the
// view dirty, and it rebuilds at most once per frame.
class AppStateBuilder final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppStateBuilder)

public:
    // Gives the content for the state: `previous` updated in place and returned, or a new widget (the
    // previous one is then deleted).
    using Builder = std::function<QWidget*(AppState& state, QWidget* previous)>;
    // The same for a view that works with the facades only.
    using FacadesBuilder = std::function<QWidget*(const AppFacades& facades, QWidget* previous)>;

    static constexpr std::chrono::milliseconds kFrameInterval{16};

    explicit AppStateBuilder(Builder builder, QWidget* parent = nullptr);
    explicit AppStateBuilder(FacadesBuilder builder, QWidget* parent = nullptr);

    // Looks the state up again (the view may have come under another scope) and rebuilds when it
    // changed. Runs on a change of parent and when shown; a new AppScope calls it for the builders below.
    void followScope();

    // The state followed now, or nullptr outside any scope.
    AppState* followedState() const { return m_state.data(); }
    int buildCount() const { return m_buildCount; }
    QWidget* content() const { return m_content.data(); }

protected:
    bool event(QEvent* event) override;

private:
    void markDirty();
    void rebuild();

    Builder m_builder;
    QPointer<AppState> m_state;
    QMetaObject::Connection m_changedConnection;
    QPointer<QWidget> m_content;
    QTimer m_frameTimer;
    int m_buildCount = 0;
};

} // namespace vantrel
