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
#include "utils/shared_result.h"

namespace vantrel {

class AdEventTracker;
class AdNativeBridge;
class AppOpenAdService;
class Clock;
class TimerHandle;

// A full-screen rewarded ad in front of every third opening of media content, where the platform has a
// mobile-ads SDK (the app-open ad service's supported flag). The gate never refuses the content; it
// only delays it while an ad is up, and takes off an ad that shows no impression within 22 s or is
// still up after 90 s. The count of openings survives restarts in a small file; every step is
// reported to the ad-event reporter. The playback follows the ad through adWillShow and adDismissed.
class RewardedAdService : public QObject {
    Q_OBJECT

public:
    static constexpr int kShowEvery = 3;
    static constexpr std::chrono::milliseconds kPollInterval{200};
    static constexpr std::chrono::milliseconds kLoadWaitLimit{3000};
    static constexpr std::chrono::milliseconds kStuckLimit{22000};
    static constexpr std::chrono::milliseconds kDismissLimit{90000};
    static constexpr const char* kCountFileName = "pellix_rewarded_content_view_count.txt";

    RewardedAdService(AdProvider& provider, AppOpenAdService& appOpen, AdEventTracker& reporter,
                      AdNativeBridge& bridge, Clock& clock, std::string adUnitId, std::string temporaryFolder);
    ~RewardedAdService() override;

    OwnedTask<> ensureInitialized();
    // Runs before media content opens; see the class comment.
    OwnedTask<> maybeShowBeforeContent();
    void loadAd();

    bool isShowing() const { return m_showing; }
    bool hasCachedAd() const { return m_cachedAd.has_value(); }
    int contentViewCount() const { return m_contentViewCount; }

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    void adWillShow();
    void adDismissed();

private:
    OwnedTask<> contentViewCountLoaded();
    QCoro::Task<> loadContentViewCount();
    void persistContentViewCount() const;
    OwnedTask<> showAndWaitDismissed();
    void finishShow(AdId ad);
    void forceDismissShowingAd();
    std::optional<std::int64_t> latencyMsSinceLoadStart() const;
    QString countFilePath() const;

    AdProvider& m_provider;
    AppOpenAdService& m_appOpen;
    AdEventTracker& m_reporter;
    AdNativeBridge& m_bridge;
    Clock& m_clock;
    std::string m_adUnitId;
    std::string m_temporaryFolder;
    std::optional<AdId> m_cachedAd;
    std::optional<AdId> m_showingAd;
    bool m_loading = false;
    bool m_showing = false;
    bool m_gateBusy = false;
    bool m_hadImpression = false;
    int m_contentViewCount = 0;
    bool m_countLoaded = false;
    std::optional<SharedResult<>> m_countLoad;
    std::optional<DateTime> m_loadStartedAt;
    int m_loadRetryIndex = 0;
    std::unique_ptr<TimerHandle> m_stuckTimer;
    TaskLifetime m_lifetime; // last: its tasks use everything above
};

} // namespace vantrel
