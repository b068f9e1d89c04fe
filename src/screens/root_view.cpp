#include "screens/root_view.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state_test_access.h"
#include "app/facades/settings_facade.h"
#include "engine/engine.h"
#include "localization/app_localizations.h"
#include "media/media_player.h"
#include "screens/home_shell.h"
#include "screens/media/player/media_player_overlays.h"
#include "screens/splash_screen.h"
#include "platform/appearance_service.h"
#include "platform/device_info_service.h"
#include "discovery/network_interface_lister.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/guarded_step.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"
#include "widgets/app_scope.h"
#include "widgets/app_theme_host.h"
#include "widgets/avatar_image_encoder.h"

namespace vantrel {
namespace {

// The plain start screen: the logo tile centred on the light background, whatever the theme.
class StartScreen final : public QWidget {
public:
    static constexpr QRgb kBackground = 0xFFF4F8FF;
    static constexpr int kLogoSide = 112;
    static constexpr qreal kLogoRadius = 32;

    explicit StartScreen(QWidget* parent) : QWidget(parent) { setObjectName("bootstrapApp"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor::fromRgba(kBackground));
        painter.translate(width() / 2.0, height() / 2.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(AppColors::kAccent));
        painter.drawRoundedRect(QRectF(-kLogoSide / 2.0, -kLogoSide / 2.0, kLogoSide, kLogoSide), kLogoRadius,
                                kLogoRadius);
        painter.setPen(QPen(Qt::white, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tips[] = {{-26, -22}, {0, 26}, {26, -22}};
        painter.drawPolyline(tips, 3);
    }
};

// The window system's application state in the terms the application's lifecycle uses.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        break;
    }
    return AppLifecycleState::paused;
}

template <class T, class... Args> T& findOrMake(engine::EngineContext& context, Args&&... args) {
    if (T* existing = context.find<T>()) {
        return *existing;
    }
    return context.set(std::make_unique<T>(std::forward<Args>(args)...));
}

} // namespace

AppStateDependencies RootView::systemDependencies(engine::Engine& engine) {
    engine::EngineContext& context = engine.context();
    Clock& clock = context.get<SystemClock>();
    PlatformFolders& folders = context.get<XdgPlatformFolders>();
    auto& transferLog = findOrMake<TransferDebugLog>(context, clock);
    auto& deviceInfo = findOrMake<DeviceInfoService>(context, engine.appMessenger(), clock);
    const auto& interfaces = context.get<SystemNetworkInterfaceLister>();
    AppStateDependencies dependencies{clock, folders, engine.appMessenger(), transferLog, deviceInfo, interfaces};
    dependencies.identity.avatarEncoder = encodeAvatarImage;
    dependencies.cloud.oauth = cloudOAuthConfigFromEnvironment();
    // The host installs its players in the engine it starts; an engine without them plays nothing.
    if (const MediaPlayerFactory* players = context.find<MediaPlayerFactory>()) {
        dependencies.mediaPlayers = *players;
    }
    dependencies.localizedTexts = [](std::string_view languageCode, std::string_view key) {
        return AppLocalizations::forLanguageCode(languageCode).text(key);
    };
    return dependencies;
}

RootView::RootView(engine::Engine& engine, DependencyFactory dependencies, QWidget* parent)
    : QWidget(parent), m_engine(engine),
      m_dependencies(dependencies ? std::move(dependencies) : DependencyFactory(&RootView::systemDependencies)) {
    setObjectName("rootView");
    setProperty(kThemeRoleProperty, "page");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_startScreen = new StartScreen(this);
    layout->addWidget(m_startScreen);
    // The desktop's scheme is asked for now, so it is known by the time the state exists.
    AppearanceService& appearance = findOrMake<AppearanceService>(m_engine.context(), m_engine.appMessenger());
    connect(&appearance, &AppearanceService::platformBrightnessChanged, this, &RootView::onPlatformBrightnessChanged);
    appearance.followPlatformBrightness();
}

RootView::~RootView() {
    if (m_state) {
        disconnect(m_state.get(), nullptr, this, nullptr);
        disconnect(&m_state->facades().settings, nullptr, this, nullptr);
    }
    // The views go before the state they read.
    delete m_scope.data();
    if (m_state) {
        m_state->dispose();
    }
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstFrameSeen) {
        return;
    }
    m_firstFrameSeen = true;
    // A zero timer runs once the frame of this show has been handled.
    QTimer::singleShot(0, this, [this] { m_tasks.start(runGuarded([this] { return initAppStateAsync(); })); });
}

QCoro::Task<> RootView::initAppStateAsync() {
    QPointer<RootView> self(this);
    AppStateDependencies dependencies = m_dependencies(m_engine);
    co_await dependencies.deviceInfo.initialize();
    if (self && self->isVisible() && !self->m_state) {
        self->initAppState(std::move(dependencies));
    }
}

void RootView::initAppState(AppStateDependencies dependencies) {
    if (!dependencies.platformBrightness) {
        dependencies.platformBrightness = [&appearance = m_engine.context().get<AppearanceService>()] {
            return appearance.platformBrightness();
        };
    }
    m_state = std::make_unique<AppState>(std::move(dependencies));
    auto& colors = m_engine.context().get<AppColors>();
    SettingsFacade& settings = m_state->facades().settings;
    connect(&settings, &SettingsFacade::paletteBrightness, this,
            [&colors](Brightness brightness) { colors.setBrightness(brightness); });
    connect(m_state.get(), &AppState::changed, this, &RootView::onAppStateChanged);
    // The player, keep-screen-on and the views follow the window's focus and visibility.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_state.get(),
            [state = m_state.get()](Qt::ApplicationState applicationState) {
                state->didChangeAppLifecycleState(lifecycleStateOf(applicationState));
            });

    // The start-up ad is composed here, with the splash that waits for it.
    m_splash = new SplashScreen(settings.clock(), m_state->coldStartAd(), [] { return new HomeShell; });
    m_scope = new AppScope(*m_state, m_splash, this);
    delete m_startScreen.data();
    layout()->addWidget(m_scope);
    // Inside the scope, so they go with the views before the state they read.
    installMediaPlayerOverlays(m_state->facades().media, m_scope);
    m_languageCode = settings.languageCode();
    m_themeMode = settings.themeMode();
    build();
}

// The host colours the title bar to match; it hears of changes only.
void RootView::syncWindowBrightness(Brightness brightness) {
    AppearanceService* appearance = &m_engine.context().get<AppearanceService>();
    m_tasks.start(runGuarded([appearance, brightness] { return appearance->syncWindowBrightness(brightness); }));
}

// A desktop that switches between light and dark restyles the window when its theme mode is system.
void RootView::onPlatformBrightnessChanged() {
    if (m_state && m_state->facades().settings.effectiveBrightness() != m_appliedBrightness) {
        build();
        // Views that paint their own surfaces take the colours of the new look when presented again;
        // nothing in the state changed, so they are told here.
        m_state->notifyListeners();
    }
}

void RootView::onAppStateChanged() {
    const SettingsFacade& settings = m_state->facades().settings;
    if (settings.languageCode() == m_languageCode && settings.themeMode() == m_themeMode) {
        return;
    }
    m_languageCode = settings.languageCode();
    m_themeMode = settings.themeMode();
    build();
}

// Applies the look of the stored theme mode at once and tells the palette which look is in force.
// Every view reads its own texts from the state's language code; Qt's texts follow it here.
void RootView::build() {
    const SettingsFacade& settings = m_state->facades().settings;
    m_qtTexts.apply(settings.languageCode());
    m_appliedBrightness = settings.effectiveBrightness();
    const AppTheme theme = buildAppTheme(m_appliedBrightness);
    m_engine.context().get<AppColors>().setBrightness(m_appliedBrightness);
    installAppTheme(*this, theme);
    if (m_splash) {
        m_splash->setBrightness(m_appliedBrightness);
    }
    syncWindowBrightness(m_appliedBrightness);
    ++m_buildCount;
    Q_EMIT built();
}

} // namespace vantrel
