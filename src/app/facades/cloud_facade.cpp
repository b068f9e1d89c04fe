#include "app/facades/cloud_facade.h"

#include "app/app_state.h"

namespace vantrel {

CloudFacade::CloudFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &CloudFacade::changed);
}

} // namespace vantrel
