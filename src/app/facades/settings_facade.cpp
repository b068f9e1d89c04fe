#include "app/facades/settings_facade.h"

#include "app/app_state.h"

namespace vantrel {

SettingsFacade::SettingsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &SettingsFacade::changed);
}

} // namespace vantrel
