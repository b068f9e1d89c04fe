#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

namespace vantrel {

class AppOpenAdService;

// The app-open ad a cold start gives its chance, as the splash screen sees it. A light handle that
// keeps no state: the ad service it names must outlive it.
class ColdStartAd {
public:
    explicit ColdStartAd(AppOpenAdService& ads) : m_ads(&ads) {}

    // Shows the cold-start ad where one is ready: true when it showed.
    QCoro::Task<bool> show() const;
    // Waits until the ad on screen is closed, at most `limit`.
    QCoro::Task<> waitUntilDismissed(std::chrono::milliseconds limit) const;
    bool isShowing() const;

private:
    AppOpenAdService* m_ads;
};

} // namespace vantrel
