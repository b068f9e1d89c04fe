#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/facades/cold_start_ad.h"
#include "models/appearance.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

namespace vantrel {

class Clock;

// The start-up page: the animated logo, the product name and three pulsing dots, shown for at least
// the minimum display time and then replaced in place (with a cross-fade) by the home view, which
// stays the root page from then on. The minimum runs on the given clock from construction. A cold-start
// app-open ad gets its chance meanwhile (12 s to close once shown, 8 s for the whole ad path, then 30 s
// more for an ad still up); where the platform has no ads that answer comes at once.
class SplashScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashScreen)

public:
    using HomeFactory = std::function<QWidget*()>;

    static constexpr std::chrono::milliseconds kMinimumDisplay{700};
    static constexpr std::chrono::milliseconds kAnimationPeriod{1800};
    static constexpr std::chrono::milliseconds kCrossFade{360};
    static constexpr std::chrono::milliseconds kAdPathLimit{8000};
    static constexpr std::chrono::milliseconds kShownAdLimit{12000};
    static constexpr std::chrono::milliseconds kLingeringAdLimit{30000};

    SplashScreen(Clock& clock, ColdStartAd ad, HomeFactory home,
                 std::chrono::milliseconds minimumDisplay = kMinimumDisplay, QWidget* parent = nullptr);
    ~SplashScreen() override;

    // The look the backdrop is drawn in (light until told): the style sheet's palette of the views does
    // not carry it.
    void setBrightness(Brightness brightness);

    bool isDone() const { return m_home != nullptr; }
    // The home view once the splash is done, else nullptr.
    QWidget* home() const { return m_home.data(); }
    // The splash content while it shows (also while it fades out), else nullptr.
    QWidget* splashView() const { return m_splashView.data(); }
    const QVariantAnimation& animation() const { return m_animation; }
    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    void completed();

private:
    OwnedTask<> completeSplash(std::chrono::milliseconds minimumDisplay);
    OwnedTask<> completeSplashWithAds(std::chrono::milliseconds minimumDisplay);
    void complete();

    Clock& m_clock;
    ColdStartAd m_ad;
    HomeFactory m_homeFactory;
    QVariantAnimation m_animation;
    QPointer<QWidget> m_splashView;
    QPointer<QWidget> m_home;
    // The two waits of the splash, ended by its destructor too, so a splash that goes (the window
    // closed early) leaves no task waiting for a timer.
    SharedResult<> m_adPathEnded;
    SharedResult<> m_minimumShown;
    TaskLifetime m_lifetime; // last: its tasks use everything above
};

} // namespace vantrel
