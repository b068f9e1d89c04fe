#pragma once

#include <QObject>

namespace vantrel {

class AppState;

// What the views see of the settings: language, theme and brightness, diagnostics, and the commands that
// change them.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class SettingsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsFacade)

public:
    explicit SettingsFacade(AppState& state, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
