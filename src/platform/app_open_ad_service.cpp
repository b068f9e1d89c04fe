/*
 * Loads one full-screen ad ahead of time, shows it during start-up and takes it off if it stays
 * too long. A cold start runs initialize, a load and a polled wait when the cache is empty, and
 * then the show. The ad moves from m_cachedAd to m_showingAd, and its end disposes of it and
 * starts the next load. The provider's callbacks, the watchdog and the waiting coroutines share
 * m_showing, which also blocks loading and a second show. Until initialize has found the provider
 * available, loading and showing do nothing.
 */
#include "platform/app_open_ad_service.h"

#include <QLoggingCategory>

#include "platform/ad_native_bridge.h"
#include "utils/clock.h"
#include "utils/shared_result.h"

Q_LOGGING_CATEGORY(lcAppOpenAd, "vantrel.ads.appopen")

namespace vantrel {

AppOpenAdService::AppOpenAdService(AdProvider& provider, AdNativeBridge& bridge, Clock& clock, std::string adUnitId)
    : QObject(nullptr), m_provider(provider), m_bridge(bridge), m_clock(clock), m_adUnitId(std::move(adUnitId)) {}

AppOpenAdService::~AppOpenAdService() {
    // Ended while the members still exist: the callbacks given to the provider and the clock test
    // a guard of this lifetime before touching them.
    m_lifetime.end();
}

OwnedTask<> AppOpenAdService::initialize() {
    if (!m_initialized) {
        m_initialized = true;
        m_supported = m_provider.available();
    }
    co_return;
}

void AppOpenAdService::loadAd() {
    if (!m_supported || m_loading || m_cachedAd || m_showing) {
        return;
    }
    // Set before the call, so that a callback running inside load() can clear it without being
    // overwritten afterwards.
    m_loading = true;
    const TaskLifetime::Guard alive = m_lifetime.guard();
    m_provider.load(AdFormat::appOpen, m_adUnitId,
                    AdLoadCallbacks{[this, alive](AdId ad) {
                                        if (!alive) {
                                            return;
                                        }
                                        m_cachedAd = ad;
                                        m_cachedAt = m_clock.now();
                                        m_loading = false;
                                    },
                                    [this, alive](const AdError& error) {
                                        if (!alive) {
                                            return;
                                        }
                                        // Not retried here: the next loadAd tries again.
                                        qCInfo(lcAppOpenAd) << "no ad loaded:" << error.code << error.message.c_str();
                                        m_loading = false;
                                        m_cachedAd.reset();
                                        m_cachedAt.reset();
                                    }});
}

OwnedTask<bool> AppOpenAdService::showColdStartAd() {
    if (!m_supported || m_showing) {
        co_return false;
    }
    // The limit is inclusive: an ad cached at 08:00 is still fresh at 12:00 and stale just after.
    const bool fresh = m_cachedAd && m_cachedAt &&
                       !(m_clock.now().addMilliseconds(-std::chrono::milliseconds(kMaxCachedAge).count()) > *m_cachedAt);
    if (!fresh) {
        // The old ad must leave the cache first, since loadAd returns early while one is cached.
        // This call does not wait for the new one.
        if (m_cachedAd) {
            m_provider.dispose(*m_cachedAd);
            m_cachedAd.reset();
            m_cachedAt.reset();
        }
        loadAd();
        co_return false;
    }
    SharedResult<bool> answer;
    const AdId ad = *m_cachedAd;
    // Set before show(), because its callbacks and the refusal path below clear this state.
    m_showing = true;
    m_showingAd = ad;
    m_cachedAd.reset();
    m_cachedAt.reset();
    const TaskLifetime::Guard alive = m_lifetime.guard();
    AdShowCallbacks callbacks;
    callbacks.shown = [this, alive, answer]() mutable {
        if (!alive) {
            return;
        }
        Q_EMIT adWillShow();
        m_impressionSeen = false;
        armWatchdog(kWatchdogBeforeImpression);
        answer.setValue(true);
    };
    callbacks.impression = [this, alive] {
        if (!alive) {
            return;
        }
        m_impressionSeen = true;
        armWatchdog(kWatchdogAfterImpression);
    };
    callbacks.failedToShow = [this, alive, answer, ad](const AdError& error) mutable {
        if (!alive) {
            return;
        }
        qCInfo(lcAppOpenAd) << "the ad failed to show:" << error.code << error.message.c_str();
        m_watchdog.reset();
        // Clearing comes before loadAd, which refuses to run while m_showing is true.
        clearShowingAd(ad);
        answer.setValue(false);
        loadAd();
        Q_EMIT adDismissed();
    };
    callbacks.dismissed = [this, alive, ad] {
        if (!alive) {
            return;
        }
        m_watchdog.reset();
        clearShowingAd(ad);
        loadAd();
        Q_EMIT adDismissed();
    };
    if (const std::optional<AdError> refused = m_provider.show(ad, std::move(callbacks))) {
        qCInfo(lcAppOpenAd) << "the ad could not be shown:" << refused->code << refused->message.c_str();
        clearShowingAd(ad);
        loadAd();
        co_return false;
    }
    // An SDK that never reports the ad as shown does not hold the start-up: after 5 s the answer is
    // whether the ad is showing by then.
    const auto limit = m_clock.startTimer(kShowAnswerLimit, false, [this, alive, answer]() mutable {
        answer.setValue(alive && m_showing);
    });
    const bool shown = co_await answer;
    co_return shown;
}

OwnedTask<bool> AppOpenAdService::showForColdStart() {
    co_await initialize();
    if (!m_supported) {
        co_return false;
    }
    if (!m_cachedAd) {
        loadAd();
        const std::int64_t started = m_clock.monotonicMilliseconds();
        // A failed load does not cut this wait short: polling goes on to the 5 s limit. A show
        // begun by another call meanwhile ends it with true.
        while (!m_cachedAd && m_clock.monotonicMilliseconds() - started < kColdStartLoadLimit.count()) {
            co_await m_clock.delay(kPollInterval);
            if (m_showing) {
                co_return true;
            }
        }
    }
    if (!m_cachedAd) {
        co_return false;
    }
    const bool shown = co_await showColdStartAd();
    co_return shown;
}

OwnedTask<> AppOpenAdService::waitUntilDismissed(std::chrono::milliseconds limit) {
    if (!m_showing) {
        co_return;
    }
    const std::int64_t started = m_clock.monotonicMilliseconds();
    // The limit is tested between polls, so the wait can overrun by about one interval: 500 ms
    // gives polls at about 200, 400 and 600 ms, then the ad is taken off. A limit of 0 takes it
    // off at once.
    while (m_showing && m_clock.monotonicMilliseconds() - started < limit.count()) {
        co_await m_clock.delay(kPollInterval);
    }
    if (m_showing) {
        qCInfo(lcAppOpenAd) << "the ad is still up after" << limit.count() << "ms: taken off";
        forceDismissShowingAd();
        Q_EMIT adDismissed();
    }
}

// Emits no adDismissed itself; the two callers here do so afterwards. The flags are cleared before
// loadAd, which would otherwise refuse, and the bridge is called even when no ad was recorded as
// showing.
void AppOpenAdService::forceDismissShowingAd() {
    m_watchdog.reset();
    const std::optional<AdId> ad = std::exchange(m_showingAd, std::nullopt);
    m_showing = false;
    m_impressionSeen = false;
    if (ad) {
        m_provider.dispose(*ad);
        loadAd();
    }
    m_lifetime.start(m_bridge.forceDismissFullscreen());
}

void AppOpenAdService::clearShowingAd(AdId ad) {
    if (m_showingAd == ad) {
        m_showingAd.reset();
    }
    m_showing = false;
    m_impressionSeen = false;
    m_provider.dispose(ad);
}

// Each call replaces the previous timer, so an impression starts a fresh 60 s in place of what was
// left of the 22 s.
void AppOpenAdService::armWatchdog(std::chrono::milliseconds wait) {
    m_watchdog.reset();
    const TaskLifetime::Guard alive = m_lifetime.guard();
    m_watchdog = m_clock.startTimer(wait, false, [this, alive] {
        if (!alive || !m_showing) {
            return;
        }
        qCInfo(lcAppOpenAd) << "the ad stayed up too long: taken off";
        forceDismissShowingAd();
        Q_EMIT adDismissed();
    });
}

} // namespace vantrel
