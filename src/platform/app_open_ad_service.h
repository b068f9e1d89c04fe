#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "platform/ad_provider.h"
#include "utils/date_time.h"
#include "utils/owned_task.h"

namespace vantrel {

class AdNativeBridge;
class Clock;
class TimerHandle;

// One full-screen ad while the application starts, where the platform has a mobile-ads SDK. A stuck ad
// never keeps the user from the application: without an impression it is taken off after 22 s, after
// its impression after 60 s, and a caller's wait limit takes it off too. Without an SDK the service is
// unsupported: nothing loads or shows, and every call returns at once.
//
// Only the cold-start show exists, so no test of whether an ad may start now is needed; the playback
// follows the ad through adWillShow and adDismissed.
class AppOpenAdService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::hours kMaxCachedAge{4};
    static constexpr std::chrono::milliseconds kShowAnswerLimit{5000};
    static constexpr std::chrono::milliseconds kColdStartLoadLimit{5000};
    static constexpr std::chrono::milliseconds kPollInterval{200};
    static constexpr std::chrono::milliseconds kWatchdogBeforeImpression{22000};
    static constexpr std::chrono::milliseconds kWatchdogAfterImpression{60000};

    AppOpenAdService(AdProvider& provider, AdNativeBridge& bridge, Clock& clock, std::string adUnitId);
    ~AppOpenAdService() override;
    AppOpenAdService(const AppOpenAdService&) = delete;
    AppOpenAdService& operator=(const AppOpenAdService&) = delete;

    // The first call decides whether the platform is supported; later calls do nothing.
    OwnedTask<> initialize();
    // True when an ad was shown at start-up; waits up to 5 s for one to load.
    OwnedTask<bool> showForColdStart();
    // Waits at most `limit` for a showing ad to close, then takes it off.
    OwnedTask<> waitUntilDismissed(std::chrono::milliseconds limit);
    void forceDismissShowingAd();
    void loadAd();

    bool isSupported() const { return m_supported; }
    bool isShowing() const { return m_showing; }
    bool hasCachedAd() const { return m_cachedAd.has_value(); }

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    void adWillShow();
    void adDismissed();

private:
    OwnedTask<bool> showColdStartAd();
    void clearShowingAd(AdId ad);
    // A showing ad still up when it fires is taken off.
    void armWatchdog(std::chrono::milliseconds wait);

    AdProvider& m_provider;
    AdNativeBridge& m_bridge;
    Clock& m_clock;
    std::string m_adUnitId;
    std::optional<AdId> m_cachedAd;
    std::optional<DateTime> m_cachedAt;
    std::optional<AdId> m_showingAd;
    bool m_showing = false;
    bool m_loading = false;
    bool m_initialized = false;
    bool m_supported = false;
    bool m_impressionSeen = false;
    std::unique_ptr<TimerHandle> m_watchdog;
    TaskLifetime m_lifetime; // last: its tasks use everything above
};

} // namespace vantrel
