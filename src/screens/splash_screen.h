#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace vantrel {

class Clock;
class TimerHandle;

// The start-up page: the animated logo, the product name and three pulsing dots, shown for at least
// the minimum display time and then replaced in place (with a cross-fade) by the home view, which
// stays the root page from then on. The minimum runs on the given clock from construction.
class SplashScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashScreen)

public:
    using HomeFactory = std::function<QWidget*()>;

    static constexpr std::chrono::milliseconds kMinimumDisplay{700};
    static constexpr std::chrono::milliseconds kAnimationPeriod{1800};
    static constexpr std::chrono::milliseconds kCrossFade{360};

    SplashScreen(Clock& clock, HomeFactory home, std::chrono::milliseconds minimumDisplay = kMinimumDisplay,
                 QWidget* parent = nullptr);
    ~SplashScreen() override;

    bool isDone() const { return m_home != nullptr; }
    // The home view once the splash is done, else nullptr.
    QWidget* home() const { return m_home.data(); }
    // The splash content while it shows (also while it fades out), else nullptr.
    QWidget* splashView() const { return m_splashView.data(); }
    const QVariantAnimation& animation() const { return m_animation; }

Q_SIGNALS:
    void completed();

private:
    void complete();

    HomeFactory m_homeFactory;
    QVariantAnimation m_animation;
    std::unique_ptr<TimerHandle> m_minimumTimer;
    QPointer<QWidget> m_splashView;
    QPointer<QWidget> m_home;
};

} // namespace vantrel
