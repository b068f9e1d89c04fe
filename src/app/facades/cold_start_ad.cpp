/*
 * Passes the splash screen's calls straight to the ad service, whose own tasks carry the showing
 * and the waiting.
 */
#include "app/facades/cold_start_ad.h"

#include "platform/app_open_ad_service.h"

namespace vantrel {

QCoro::Task<bool> ColdStartAd::show() const { return m_ads->showForColdStart(); }

QCoro::Task<> ColdStartAd::waitUntilDismissed(std::chrono::milliseconds limit) const {
    return m_ads->waitUntilDismissed(limit);
}

bool ColdStartAd::isShowing() const { return m_ads->isShowing(); }

} // namespace vantrel
