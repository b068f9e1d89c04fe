#include "app/facades/browser_transfer_facade.h"

#include "app/app_state.h"

namespace vantrel {

BrowserTransferFacade::BrowserTransferFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &BrowserTransferFacade::changed);
}

} // namespace vantrel
