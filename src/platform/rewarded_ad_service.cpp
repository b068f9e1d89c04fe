/*
 * Shows a rewarded ad before every kShowEvery-th counted content view and keeps one ad loaded
 * ahead. maybeShowBeforeContent is the gate: it initializes, raises the stored view count and, on
 * a multiple, waits in showAndWaitDismissed until the ad is closed, refused or timed out. loadAd
 * fills m_cachedAd; a show moves that ad to m_showingAd, and ending the show disposes of it and
 * asks for the next. Provider callbacks, timers and the waiting coroutine share m_showing,
 * m_hadImpression and one completion result.
 */
#include "platform/rewarded_ad_service.h"

#include <charconv>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "platform/ad_native_bridge.h"
#include "platform/admob_event_reporter.h"
#include "platform/app_open_ad_service.h"
#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcRewardedAd, "vantrel.ads.rewarded")

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

AdEventOptions withMetadata(Json metadata) {
    AdEventOptions options;
    options.metadata = std::move(metadata);
    return options;
}

} // namespace

RewardedAdService::RewardedAdService(AdProvider& provider, AppOpenAdService& appOpen, AdEventTracker& reporter,
                                     AdNativeBridge& bridge, Clock& clock, std::string adUnitId,
                                     std::string temporaryFolder)
    : QObject(nullptr), m_provider(provider), m_appOpen(appOpen), m_reporter(reporter), m_bridge(bridge),
      m_clock(clock), m_adUnitId(std::move(adUnitId)), m_temporaryFolder(std::move(temporaryFolder)) {}

// Provider callbacks and the stuck timer test a guard taken from m_lifetime before they touch this
// object, so the lifetime ends before any member is destroyed.
RewardedAdService::~RewardedAdService() {
    m_lifetime.end();
}

// Support is checked only after the app-open service has initialized, so that wait comes first. On
// repeated calls the count is not read again, and loadAd returns early while an ad is loading,
// cached or showing.
OwnedTask<> RewardedAdService::ensureInitialized() {
    co_await m_appOpen.initialize();
    if (!m_appOpen.isSupported()) {
        co_return;
    }
    m_lifetime.start(m_reporter.warmUp());
    co_await contentViewCountLoaded();
    loadAd();
}

// The first caller starts the read and later ones wait on the same result, so a second read cannot
// overwrite a count raised in the meantime.
OwnedTask<> RewardedAdService::contentViewCountLoaded() {
    if (!m_countLoad) {
        m_countLoad = SharedResult<>::start([this]() { return loadContentViewCount(); });
    }
    const SharedResult<> load = *m_countLoad;
    co_await load.settled();
}

QString RewardedAdService::countFilePath() const {
    return QDir(QString::fromStdString(m_temporaryFolder)).filePath(QString::fromLatin1(kCountFileName));
}

QCoro::Task<> RewardedAdService::loadContentViewCount() {
    QFile file(countFilePath());
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll().trimmed();
        int value = 0;
        // "12" is taken; "12x" stops before the end, an overflowing number sets an error and "-3"
        // fails the sign check, so these are ignored.
        const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
        // Anything but a whole non-negative number leaves the count as it is.
        if (error == std::errc() && end == text.constData() + text.size() && !text.isEmpty() && value >= 0) {
            m_contentViewCount = value;
        }
    }
    m_countLoaded = true;
    co_return;
}

void RewardedAdService::persistContentViewCount() const {
    const QString path = countFilePath();
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QByteArray::number(m_contentViewCount)) < 0 || !file.flush()) {
        // The count in memory stays right for this run.
        qCInfo(lcRewardedAd) << "content view count not stored:" << file.errorString();
    }
}

std::optional<std::int64_t> RewardedAdService::latencyMsSinceLoadStart() const {
    if (!m_loadStartedAt) {
        return std::nullopt;
    }
    // The wall clock can be set back during a load, so a negative span is reported as 0; 1,234,567
    // microseconds give 1234 ms.
    const std::int64_t micros = m_clock.now().microsecondsSinceEpoch() - m_loadStartedAt->microsecondsSinceEpoch();
    return std::max<std::int64_t>(0, micros / 1000);
}

void RewardedAdService::loadAd() {
    if (!m_appOpen.isSupported() || m_loading || m_cachedAd || m_showing) {
        return;
    }
    // Set before the provider is called, so the result of a callback that arrives during load() is
    // not overwritten afterwards.
    m_loading = true;
    const int retryIndex = m_loadRetryIndex;
    m_loadStartedAt = m_clock.now();
    const Json metadata = {{"provider_ad_unit_id", m_adUnitId}};
    AdEventOptions requested = withMetadata(metadata);
    requested.retryIndex = retryIndex;
    m_reporter.track("load_requested", requested);
    const TaskLifetime::Guard alive = m_lifetime.guard();
    m_provider.load(AdFormat::rewarded, m_adUnitId,
                    AdLoadCallbacks{[this, alive, retryIndex, metadata](AdId ad) {
                                        if (!alive) {
                                            return;
                                        }
                                        m_loading = false;
                                        m_cachedAd = ad;
                                        m_loadRetryIndex = 0;
                                        AdEventOptions succeeded = withMetadata(metadata);
                                        succeeded.latencyMs = latencyMsSinceLoadStart();
                                        succeeded.retryIndex = retryIndex;
                                        m_reporter.track("load_succeeded", succeeded);
                                    },
                                    [this, alive, retryIndex, metadata](const AdError& error) {
                                        if (!alive) {
                                            return;
                                        }
                                        // Not retried here: the next loadAd tries again.
                                        m_loading = false;
                                        m_cachedAd.reset();
                                        // If the attempt with index 2 fails, the next request
                                        // carries 3; a success returns the index to 0.
                                        m_loadRetryIndex = retryIndex + 1;
                                        AdEventOptions failed = withMetadata(metadata);
                                        failed.failure = AdMobEventReporter::failureFromAdError(error, "load");
                                        failed.latencyMs = latencyMsSinceLoadStart();
                                        failed.retryIndex = retryIndex;
                                        m_reporter.track("load_failed", failed);
                                    }});
}

OwnedTask<> RewardedAdService::maybeShowBeforeContent() {
    co_await ensureInitialized();
    if (!m_appOpen.isSupported() || m_gateBusy || m_showing || m_appOpen.isShowing()) {
        co_return;
    }
    // No await lies between the check and this line, so of two overlapping calls only one passes.
    // The other returns without counting a view.
    m_gateBusy = true;
    try {
        co_await contentViewCountLoaded();
        m_contentViewCount += 1;
        // Stored before the ad is shown, so a run that ends during the ad still keeps this view.
        persistContentViewCount();
        if (m_contentViewCount % kShowEvery == 0) {
            co_await showAndWaitDismissed();
        }
    } catch (...) {
        // Without this reset an exception would leave the gate closed and every later call would
        // return early.
        m_gateBusy = false;
        throw;
    }
    m_gateBusy = false;
}

OwnedTask<> RewardedAdService::showAndWaitDismissed() {
    if (m_showing) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    if (!m_cachedAd) {
        loadAd();
        // The wait uses the monotonic clock, so a change of the system time neither shortens nor
        // extends it.
        const std::int64_t started = m_clock.monotonicMilliseconds();
        while (!m_cachedAd && m_clock.monotonicMilliseconds() - started < kLoadWaitLimit.count()) {
            co_await m_clock.delay(kPollInterval);
        }
        if (!m_cachedAd) {
            const Json waited = {{"waited_for_load", true}};
            m_reporter.track("show_requested", withMetadata(waited));
            AdEventOptions failed = withMetadata(waited);
            failed.failure = AdMobEventFailure{"show", "ad_not_ready"};
            m_reporter.track("show_failed", failed);
            co_return;
        }
    }
    // Copies of this result go into the callbacks and timers; whichever ends the show first sets
    // it and releases the wait below.
    SharedResult<> completion;
    const AdId ad = *m_cachedAd;
    m_showingAd = ad;
    // The ad leaves the cache as it goes on show, because loadAd would not fetch a successor while
    // one is cached.
    m_cachedAd.reset();
    m_showing = true;
    m_hadImpression = false;
    m_stuckTimer.reset();
    m_reporter.track("show_requested");

    AdShowCallbacks callbacks;
    callbacks.shown = [this, alive] {
        if (!alive) {
            return;
        }
        Q_EMIT adWillShow();
        m_reporter.track("show_succeeded");
    };
    callbacks.impression = [this, alive] {
        if (!alive) {
            return;
        }
        m_hadImpression = true;
        m_stuckTimer.reset();
        m_reporter.track("impression");
    };
    callbacks.failedToShow = [this, alive, ad, completion](const AdError& error) mutable {
        if (!alive) {
            return;
        }
        m_stuckTimer.reset();
        AdEventOptions failed;
        failed.failure = AdMobEventReporter::failureFromAdError(error, "show");
        m_reporter.track("show_failed", failed);
        // The show state is cleared before the waiter is released, so resumed code does not find
        // this show still marked as running.
        finishShow(ad);
        completion.setValue();
        Q_EMIT adDismissed();
    };
    callbacks.dismissed = [this, alive, ad, completion]() mutable {
        if (!alive) {
            return;
        }
        m_stuckTimer.reset();
        m_reporter.track("closed");
        finishShow(ad);
        completion.setValue();
        Q_EMIT adDismissed();
    };
    callbacks.reward = [this, alive](const AdReward& reward) {
        if (!alive) {
            return;
        }
        m_reporter.track("reward_earned", withMetadata({{"reward_type", reward.type}, {"reward_amount", reward.amount}}));
    };
    // A refusal comes back as the return value, so the show is ended here and the completion is
    // never awaited.
    if (const std::optional<AdError> refused = m_provider.show(ad, std::move(callbacks))) {
        m_stuckTimer.reset();
        AdEventOptions failed;
        failed.failure = AdMobEventFailure{"show", "sdk_show_error", "admob", std::nullopt, refused->message};
        m_reporter.track("show_failed", failed);
        finishShow(ad);
        Q_EMIT adDismissed();
        co_return;
    }
    // An impression or dismissal delivered inside show() comes before this timer exists and cannot
    // stop it, so the conditions are tested again when it fires.
    m_stuckTimer = m_clock.startTimer(kStuckLimit, false, [this, alive, completion]() mutable {
        if (!alive || m_hadImpression || completion.isReady() || !m_showing) {
            return;
        }
        m_reporter.track("closed", withMetadata({{"reason", "stuck_loading_no_impression"},
                                                 {"timeout_sec", kStuckLimit.count() / 1000}}));
        forceDismissShowingAd();
        completion.setValue();
        Q_EMIT adDismissed();
    });
    // Tells the last resort from the other endings: after a normal close or the stuck timer it
    // stays false, so the clean-up and adDismissed do not run twice.
    auto timedOut = std::make_shared<bool>(false);
    const auto limit = m_clock.startTimer(kDismissLimit, false, [timedOut, completion]() mutable {
        if (!completion.isReady()) {
            *timedOut = true;
            completion.setValue();
        }
    });
    co_await completion;
    if (*timedOut) {
        m_reporter.track("closed", withMetadata({{"reason", "dismiss_timeout"},
                                                 {"timeout_sec", kDismissLimit.count() / 1000},
                                                 {"had_impression", m_hadImpression}}));
        forceDismissShowingAd();
        Q_EMIT adDismissed();
    }
    m_stuckTimer.reset();
}

void RewardedAdService::finishShow(AdId ad) {
    if (m_showingAd == ad) {
        m_showingAd.reset();
    }
    // m_showing must be false before loadAd, which does nothing during a show.
    m_showing = false;
    m_provider.dispose(ad);
    loadAd();
}

void RewardedAdService::forceDismissShowingAd() {
    // The ad is taken out of m_showingAd first, so a second call finds none and neither disposes
    // nor loads again. The bridge request is started without waiting for it.
    const std::optional<AdId> ad = std::exchange(m_showingAd, std::nullopt);
    m_showing = false;
    if (ad) {
        m_provider.dispose(*ad);
        loadAd();
    }
    m_lifetime.start(m_bridge.forceDismissFullscreen());
}

} // namespace vantrel
