#include "app/facades/conversations_facade.h"

#include "app/app_state.h"

namespace vantrel {

ConversationsFacade::ConversationsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &ConversationsFacade::changed);
}

} // namespace vantrel
