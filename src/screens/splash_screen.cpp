#include "screens/splash_screen.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "theme/app_colors.h"
#include "utils/clock.h"
#include "utils/shared_result.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"

Q_LOGGING_CATEGORY(lcSplash, "vantrel.screens.splash")

namespace vantrel {
namespace {

constexpr char kProductName[] = "Vantrel";

QColor accent(qreal opacity) {
    QColor color = QColor::fromRgba(AppColors::kAccent);
    color.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return color;
}

// The logo with its signal rings: three rings a third of a cycle apart grow from radius 54 to 112
// while they fade, and the logo breathes about its centre.
class SplashMark final : public QWidget {
public:
    static constexpr int kSide = 188;
    static constexpr int kLogoSide = 112;
    static constexpr qreal kLogoRadius = 32;

    explicit SplashMark(QWidget* parent) : QWidget(parent) {
        setObjectName("splashMark");
        setFixedSize(kSide, kSide);
    }

    void setPhase(qreal t) {
        if (t != m_t) {
            m_t = t;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 3; ++i) {
            const qreal phase = std::fmod(i / 3.0 + m_t, 1.0);
            const qreal radius = 54 + 58 * phase;
            painter.setPen(QPen(accent(0.22 * std::clamp(1 - phase, 0.0, 1.0)), 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, radius, radius);
        }
        const qreal scale = 1 + 0.018 * std::sin(2 * std::numbers::pi * m_t);
        painter.translate(centre);
        painter.scale(scale, scale);
        const QRectF logo(-kLogoSide / 2.0, -kLogoSide / 2.0, kLogoSide, kLogoSide);
        // A soft shadow below the tile, then the tile with the mark.
        painter.setPen(Qt::NoPen);
        for (int step = 6; step > 0; --step) {
            painter.setBrush(accent(0.28 / 6));
            const qreal grow = step * 2.5 - 12;
            painter.drawRoundedRect(logo.translated(0, 18).adjusted(-grow, -grow, grow, grow), kLogoRadius,
                                    kLogoRadius);
        }
        painter.setBrush(accent(1));
        painter.drawRoundedRect(logo, kLogoRadius, kLogoRadius);
        QPen stroke(Qt::white, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(stroke);
        const QPointF tips[] = {{-26, -22}, {0, 26}, {26, -22}};
        painter.drawPolyline(tips, 3);
    }

private:
    qreal m_t = 0;
};

// Three dots whose opacity pulses one after the other.
class LoadingDots final : public QWidget {
public:
    static constexpr int kDot = 7;
    static constexpr int kMargin = 5;

    explicit LoadingDots(QWidget* parent) : QWidget(parent) {
        setObjectName("splashLoadingDots");
        setFixedSize(3 * (kDot + 2 * kMargin), kDot);
    }

    void setPhase(qreal t) {
        if (t != m_t) {
            m_t = t;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            const qreal wave = std::sin(std::fmod(m_t + 0.18 * i, 1.0) * std::numbers::pi);
            painter.setBrush(accent(0.36 + 0.44 * std::clamp(wave, 0.0, 1.0)));
            painter.drawEllipse(QRectF(kMargin + i * (kDot + 2 * kMargin), 0, kDot, kDot));
        }
    }

private:
    qreal m_t = 0;
};

// The splash content: the soft blue backdrop of the look in force (its gradient, glows and sparkles),
// the mark, the name and the dots, centred.
class SplashView final : public QWidget {
public:
    SplashView(QVariantAnimation& animation, QWidget* parent) : QWidget(parent) {
        setObjectName("splash");
        auto* mark = new SplashMark(this);
        auto* dots = new LoadingDots(this);
        auto* name = new PlainTextLabel(kProductName, this);
        name->setObjectName("splashProductName");
        QFont font = name->font();
        font.setPixelSize(44);
        font.setWeight(QFont::ExtraBold);
        name->setFont(font);
        name->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(QColor::fromRgba(AppColors::kAccent).name()));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 0, 32, 0);
        layout->addStretch();
        layout->addWidget(mark, 0, Qt::AlignHCenter);
        layout->addSpacing(24);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        layout->addSpacing(26);
        layout->addWidget(dots, 0, Qt::AlignHCenter);
        layout->addStretch();
        connect(&animation, &QVariantAnimation::valueChanged, this, [mark, dots](const QVariant& value) {
            mark->setPhase(value.toReal());
            dots->setPhase(value.toReal());
        });
    }

    void setBrightness(Brightness brightness) {
        m_brightness = brightness;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintSoftBlueBackground(painter, rect(), m_brightness);
    }

private:
    Brightness m_brightness = Brightness::light;
};

// An opacity animation of `view` over the cross-fade's duration, on an effect the view owns.
QPropertyAnimation* fade(QWidget& view, double from, double to, QEasingCurve::Type curve) {
    auto* effect = new QGraphicsOpacityEffect(&view);
    effect->setOpacity(from);
    view.setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(static_cast<int>(SplashScreen::kCrossFade.count()));
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

SplashScreen::SplashScreen(Clock& clock, ColdStartAd ad, HomeFactory home, std::chrono::milliseconds minimumDisplay,
                           QWidget* parent)
    : QWidget(parent), m_clock(clock), m_ad(ad), m_homeFactory(std::move(home)) {
    setObjectName("splashScreen");
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(static_cast<int>(kAnimationPeriod.count()));
    m_animation.setLoopCount(-1);
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splashView = new SplashView(m_animation, this);
    layout->addWidget(m_splashView);
    m_animation.start();
    m_lifetime.start(completeSplash(minimumDisplay));
}

void SplashScreen::setBrightness(Brightness brightness) {
    if (auto* view = static_cast<SplashView*>(m_splashView.data())) {
        view->setBrightness(brightness);
    }
}

SplashScreen::~SplashScreen() {
    m_lifetime.end();
    // Each waiting task resumes, sees its owner gone and stops, freeing its timer.
    m_minimumShown.setValue();
    m_adPathEnded.setValue();
}

OwnedTask<> SplashScreen::completeSplash(std::chrono::milliseconds minimumDisplay) {
    m_lifetime.start(completeSplashWithAds(minimumDisplay),
                     [adPathEnded = m_adPathEnded]() mutable { adPathEnded.setValue(); });
    // Whatever the ad path does, the home comes after 8 s at most. The limit's timer goes with this
    // wait, so a splash done early leaves nothing waiting for the limit.
    const std::unique_ptr<TimerHandle> limit = m_clock.startTimer(
        kAdPathLimit, false, [adPathEnded = m_adPathEnded]() mutable { adPathEnded.setValue(); });
    co_await m_adPathEnded;
    if (m_ad.isShowing()) {
        co_await m_ad.waitUntilDismissed(kLingeringAdLimit);
    }
    complete();
}

OwnedTask<> SplashScreen::completeSplashWithAds(std::chrono::milliseconds minimumDisplay) {
    // Started first, so an ad's time counts towards the minimum.
    const std::unique_ptr<TimerHandle> minimum = m_clock.startTimer(
        minimumDisplay, false, [minimumShown = m_minimumShown]() mutable { minimumShown.setValue(); });
    try {
        const bool shown = co_await m_ad.show();
        if (shown) {
            co_await m_ad.waitUntilDismissed(kShownAdLimit);
        }
    } catch (const TaskStopped&) {
        throw;
    } catch (const std::exception& error) {
        // A failed ad path ends the wait at once: the home comes without waiting for any limit.
        qCWarning(lcSplash) << "the cold-start ad failed:" << error.what();
        co_return;
    }
    co_await m_minimumShown;
}

void SplashScreen::complete() {
    m_animation.stop();
    m_home = m_homeFactory();
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    // Both views show while they cross-fade: the home comes in on top, the splash goes out below it.
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->addWidget(m_home);
    layout->setCurrentWidget(m_home);
    auto* fadeIn = fade(*m_home, 0.0, 1.0, QEasingCurve::OutCubic);
    auto* fadeOut = fade(*m_splashView, 1.0, 0.0, QEasingCurve::InCubic);
    auto* crossFade = new QParallelAnimationGroup(this);
    crossFade->addAnimation(fadeIn);
    crossFade->addAnimation(fadeOut);
    // Afterwards the splash goes and the home paints directly, without an effect.
    connect(crossFade, &QAbstractAnimation::finished, this, [this, layout] {
        delete m_splashView.data();
        layout->setStackingMode(QStackedLayout::StackOne);
        m_home->setGraphicsEffect(nullptr);
    });
    crossFade->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT completed();
}

} // namespace vantrel
