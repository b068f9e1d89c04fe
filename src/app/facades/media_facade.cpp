#include "app/facades/media_facade.h"

#include "app/app_state.h"

namespace vantrel {

MediaFacade::MediaFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &MediaFacade::changed);
}

} // namespace vantrel
