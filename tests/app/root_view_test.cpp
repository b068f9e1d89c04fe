/*
 * Follows a RootView from its start screen through the building of one AppState to the splash and
 * the home shell, then checks how it reacts to theme, language, desktop scheme, application state
 * and its own destruction. Tests that need the state show the view and run the event loop until
 * buildCount reaches 1. They then change a setting and wait for the state's changed signal, since
 * views are told later and not inside the setter. The last tests start engines through the entry
 * point registry and look at which root each one built.
 */
#include "screens/root_view.h"

#include <memory>

#include <QAction>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_entry_points.h"
#include "app/app_state_test_access.h"
#include "screens/app_entry_views.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "media/playback_port.h"
#include "platform/media_player_window_service.h"
#include "screens/home_shell.h"
#include "screens/splash_screen.h"
#include "state/state_services_fixture.h"
#include "theme/app_colors.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

// A root view on a fresh engine whose AppState is built from fakes: the link on 127.0.0.1 and
// discovery off, so nothing reaches a network.
struct RootViewFixture : ::testing::Test {
    // Declared before root because the factory below reads services and factoryCalls through this;
    // reverse destruction order lets the view go first.
    StateServicesFixture services;
    // The registry is empty because the fixture builds the view itself and runs no entry point.
    engine::Engine engine{engine::EntryPointRegistry{}};
    int factoryCalls = 0;
    // The factory is only stored here. The view calls it when it builds the state, and the counter
    // shows how often that happened.
    std::unique_ptr<RootView> root = std::make_unique<RootView>(engine, [this](engine::Engine&) {
        ++factoryCalls;
        return loopbackDependencies(services);
    });

    // Shows the view and runs the event loop until the application has been built around the state.
    void showAndWaitForState() {
        root->resize(480, 640);
        root->show();
        const QDeadlineTimer deadline(5000);
        // Each pass blocks for at most 50 ms, so the five second deadline is still checked when no
        // event arrives.
        while (root->buildCount() == 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_EQ(root->buildCount(), 1);
    }
};

TEST_F(RootViewFixture, ShowsTheStartScreenUntilTheFirstFrameThenCreatesOneStateInAScope) {
    // The start screen exists as soon as the view is constructed, before any show.
    ASSERT_NE(root->startScreen(), nullptr);
    EXPECT_EQ(root->appState(), nullptr);
    EXPECT_EQ(factoryCalls, 0) << "nothing is built before the first frame";

    showAndWaitForState();
    AppState* state = root->appState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(root->startScreen(), nullptr);
    ASSERT_NE(root->scope(), nullptr);
    EXPECT_EQ(&root->scope()->state(), state);
    ASSERT_NE(root->splash(), nullptr);
    // Looked up from a child widget, the way a view inside the scope finds the state.
    EXPECT_EQ(AppScope::find(root->splash()), state);

    // A second show (hidden and shown again) never makes another state.
    root->hide();
    root->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(root->appState(), state);
    EXPECT_EQ(factoryCalls, 1);
}

TEST_F(RootViewFixture, AViewHiddenBeforeTheDeviceInformationArrivesCreatesNoState) {
    root->show();
    // Hidden before any event is processed, so whatever show() has queued finds the view already
    // hidden.
    root->hide();
    QCoreApplication::processEvents();
    // A second round gives work queued during the first one a chance to run too.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->appState(), nullptr);
}

// The views hear of changes at the end of a frame: waits until the state has told them.
bool notified(AppState& state) {
    bool heard = false;
    // Connected before notifyListeners, so the signal cannot be missed however soon it comes.
    const QMetaObject::Connection connection = QObject::connect(&state, &AppState::changed, [&heard] { heard = true; });
    state.notifyListeners();
    const bool done = QTest::qWaitFor([&heard] { return heard; }, 5000);
    // The lambda refers to the local heard; left connected, a later signal would write to a
    // variable that is gone.
    QObject::disconnect(connection);
    return done;
}

TEST_F(RootViewFixture, RebuildsOnlyForThemeModeOrLanguageAndAppliesTheDarkLook) {
    showAndWaitForState();
    AppState& state = *root->appState();
    EXPECT_EQ(root->buildCount(), 1);
    auto& colors = engine.context().get<AppColors>();
    // The splash, still shown on the state's clock, draws its backdrop in the look in force.
    const auto splashLightness = [this] {
        // Samples one pixel near the top left corner, where only the backdrop is expected.
        // Lightness runs from 0 to 255, so the checks against 128 tell a light look from a dark
        // one.
        return root->splash()->splashView()->grab().toImage().pixelColor(2, 2).lightness();
    };
    EXPECT_GT(splashLightness(), 128);

    // Nothing was changed before this notification, so the count must stay at 1.
    ASSERT_TRUE(notified(state));
    EXPECT_EQ(root->buildCount(), 1) << "other changes reach the views through the scope";

    state.testAccess().settings().setThemeMode(ThemeMode::dark);
    ASSERT_TRUE(notified(state));
    EXPECT_EQ(root->buildCount(), 2);
    EXPECT_EQ(root->appliedBrightness(), Brightness::dark);
    EXPECT_TRUE(colors.isDark());
    EXPECT_LT(root->palette().color(QPalette::Window).lightness(), 128);
    EXPECT_LT(splashLightness(), 128);

    // The count goes from 2 to 3 here; setting the same language again below still notifies but
    // leaves it at 3.
    state.testAccess().settings().setLanguage("en");
    ASSERT_TRUE(notified(state));
    EXPECT_EQ(root->buildCount(), 3);
    state.testAccess().settings().setLanguage("en");
    ASSERT_TRUE(notified(state));
    EXPECT_EQ(root->buildCount(), 3);

    // Back to light, to show that the dark palette and colours are replaced and do not stick.
    state.testAccess().settings().setThemeMode(ThemeMode::light);
    ASSERT_TRUE(notified(state));
    EXPECT_EQ(root->appliedBrightness(), Brightness::light);
    EXPECT_FALSE(colors.isDark());
    EXPECT_GT(splashLightness(), 128);
}

TEST(RootViewDesktopSchemeTest, TheSystemThemeFollowsTheDesktopSchemeAndSoDoesTheTitleBar) {
    StateServicesFixture services;
    engine::Engine engine{engine::EntryPointRegistry{}};
    // Both variables are captured by reference in the handler: desktop is what the host answers
    // when asked, titleBar collects what the view tells it.
    std::string desktop = "dark";
    std::vector<std::string> titleBar;
    // Set up before the view exists, so that its first question about the brightness is already
    // answered with "dark".
    engine::MethodChannel(engine.hostMessenger(), "tessary/appearance")
        .setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method == "getPlatformBrightness") {
                result->success(engine::EncodableValue(desktop));
                return;
            }
            // Any other call on this channel is taken to carry a "brightness" argument; one
            // without it would break this line.
            titleBar.push_back(*call.arguments.find("brightness")->asString());
            result->success();
        });
    // Plays the host's part when the desktop scheme changes. The answer is updated first, so a
    // view that asks again during the call gets the same scheme as the one announced.
    const auto announce = [&](std::string scheme) {
        desktop = scheme;
        engine::EncodableMap arguments;
        arguments.emplace_back(engine::EncodableValue(std::string("brightness")), engine::EncodableValue(scheme));
        QCoro::waitFor(engine::MethodChannel(engine.hostMessenger(), "tessary/appearance")
                           .invokeMethod("platformBrightnessChanged", engine::EncodableValue(std::move(arguments))));
    };
    RootView root(engine, [&](engine::Engine&) { return loopbackDependencies(services); });
    root.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.buildCount() == 1; }, 5000));
    EXPECT_EQ(root.appState()->testAccess().settings().themeMode(), ThemeMode::system);
    EXPECT_EQ(root.appliedBrightness(), Brightness::dark);
    EXPECT_LT(root.palette().color(QPalette::Window).lightness(), 128);

    int presentations = 0;
    // Connected only after the first build, so that just the presentation caused by the
    // announcement is counted.
    QObject::connect(root.appState(), &AppState::changed, [&] { ++presentations; });
    announce("light");
    EXPECT_EQ(root.appliedBrightness(), Brightness::light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presentations == 1; }, 5000))
        << "the views are presented again in the new look";
    EXPECT_GT(root.palette().color(QPalette::Window).lightness(), 128);
    // The first entry comes from the start under the dark desktop, the second from the
    // announcement.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titleBar.size() == 2; }, 2000));
    EXPECT_EQ(titleBar, (std::vector<std::string>{"dark", "light"}));

    root.appState()->testAccess().settings().setThemeMode(ThemeMode::light);
    ASSERT_TRUE(notified(*root.appState()));
    // Read after the mode change has been delivered, because that change may rebuild by itself;
    // only the announcement below must not.
    const int builds = root.buildCount();
    announce("dark");
    // Lets a pending rebuild happen before the counts are compared; without this wait an unwanted
    // one could go unseen.
    ASSERT_TRUE(notified(*root.appState()));
    EXPECT_EQ(root.appliedBrightness(), Brightness::light) << "a chosen theme mode stays";
    EXPECT_EQ(root.buildCount(), builds);
}

// The texts of a text field's context menu without their mnemonics and shortcuts.
QStringList menuTexts(QLineEdit& field) {
    // Qt hands the menu over to the caller, so it is owned here. A new one is made on each call,
    // which is why the same field shows the texts of the language now in force.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // "Einf&ügen", "貼上(&P)": the mnemonic goes either way.
        static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
        // The shortcut follows a tab and is cut off first: "Einf&ügen\tCtrl+V" becomes
        // "Einf&ügen", then "Einfügen".
        texts.append(action->text().section(QLatin1Char('\t'), 0, 0).remove(mnemonic));
    }
    return texts;
}

TEST_F(RootViewFixture, QtsOwnTextsAndTheDefaultLocaleFollowTheChosenLanguage) {
    showAndWaitForState();
    AppState& state = *root->appState();
    QLineEdit field;

    state.testAccess().settings().setLanguage("de");
    ASSERT_TRUE(notified(state));
    EXPECT_TRUE(menuTexts(field).contains("Einfügen")) << menuTexts(field).join(", ").toStdString();
    EXPECT_EQ(QLocale().language(), QLocale::German);

    state.testAccess().settings().setLanguage("zh-Hant");
    ASSERT_TRUE(notified(state));
    EXPECT_TRUE(menuTexts(field).contains("貼上")) << menuTexts(field).join(", ").toStdString();
    // The script is checked because the language alone is Chinese for both Simplified and
    // Traditional.
    EXPECT_EQ(QLocale().script(), QLocale::TraditionalHanScript);

    state.testAccess().settings().setLanguage("en");
    ASSERT_TRUE(notified(state));
    EXPECT_TRUE(menuTexts(field).contains("Paste"));
    root.reset();
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), "&Paste") << "no translator is left behind";
}

TEST_F(RootViewFixture, TheSplashGivesWayToTheHomeShellOnTheStateClock) {
    showAndWaitForState();
    SplashScreen& splash = *root->splash();
    // Time is moved by hand on the fixture's clock, so nothing really waits. One millisecond short
    // of the minimum the splash must still be there; at exactly the minimum it must be done.
    services.clock.advance(SplashScreen::kMinimumDisplay - std::chrono::milliseconds(1));
    EXPECT_FALSE(splash.isDone());
    services.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(splash.isDone());
    EXPECT_NE(qobject_cast<HomeShell*>(splash.home()), nullptr);
}

TEST_F(RootViewFixture, DestroyingTheViewDisposesTheState) {
    showAndWaitForState();
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching the freed state.
    QPointer<AppState> state = root->appState();
    ASSERT_FALSE(state.isNull());
    root.reset();
    EXPECT_TRUE(state.isNull());
}

// The player hears of the window's focus and visibility through the state, in the lifecycle's terms.
TEST(RootViewLifecycleTest, TheApplicationStateReachesTheStateAsItsLifecycle) {
    // Writes into a vector owned by the test, because the object itself is given away to the
    // state's dependencies. QCoro tasks start running at the call and this one never suspends, so
    // the entry is there when the call returns.
    class RecordingPlayback final : public PlaybackPort {
    public:
        explicit RecordingPlayback(std::vector<AppLifecycleState>& heard) : m_heard(heard) {}
        QCoro::Task<> handleAppLifecycle(AppLifecycleState state) override {
            m_heard.push_back(state);
            co_return;
        }

    private:
        std::vector<AppLifecycleState>& m_heard;
    };
    StateServicesFixture services;
    engine::Engine engine{engine::EntryPointRegistry{}};
    // Declared before root, which owns the recorder that refers to it.
    std::vector<AppLifecycleState> heard;
    RootView root(engine, [&](engine::Engine&) {
        AppStateDependencies dependencies = loopbackDependencies(services);
        // Only the playback port is replaced; the other dependencies stay the loopback ones.
        dependencies.playback = std::make_unique<RecordingPlayback>(heard);
        return dependencies;
    });
    root.resize(480, 640);
    root.show();
    const QDeadlineTimer deadline(5000);
    while (root.buildCount() == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_NE(root.appState(), nullptr);

    const std::vector<std::pair<Qt::ApplicationState, AppLifecycleState>> cases = {
        {Qt::ApplicationInactive, AppLifecycleState::inactive},
        {Qt::ApplicationHidden, AppLifecycleState::hidden},
        {Qt::ApplicationSuspended, AppLifecycleState::paused},
        {Qt::ApplicationActive, AppLifecycleState::resumed},
    };
    for (const auto& [applicationState, lifecycle] : cases) {
        // Drops what was heard during the start or the previous case, so exactly one entry is
        // expected for each signal.
        heard.clear();
        // Emitted by hand, so the test does not depend on the window system. Delivery is checked
        // at once, without running the event loop.
        Q_EMIT qGuiApp->applicationStateChanged(applicationState);
        EXPECT_EQ(heard, std::vector<AppLifecycleState>{lifecycle}) << applicationState;
    }
    // A disposed state hears nothing more.
    root.appState()->dispose();
    heard.clear();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(heard.empty());
}

// The root view of "main" is never shown here: showing it would start the real state hub.
TEST(AppEntryPointsRootTest, MainBuildsTheRootViewForTheHost) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, appEntryViews());
    engine::Engine engine(registry);
    // The root view appears only once the entry point has run.
    EXPECT_EQ(rootViewOf(engine), nullptr);
    ASSERT_TRUE(engine.run("main", {"--ignored"}));
    RootView* root = rootViewOf(engine);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->startScreen(), nullptr);
    // Running "main" builds the view but no state, since that waits for the view to be shown.
    EXPECT_EQ(root->appState(), nullptr);
    EXPECT_EQ(playerWindowRootOf(engine), nullptr);
}

TEST(AppEntryPointsRootTest, PlayerWindowTakesItsPayloadOrAnEmptyObject) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, appEntryViews());
    // Without arguments the payload falls back to "{}"; a given one must come through unchanged.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "{}"},
        {{R"({"sessionId":"s1"})"}, R"({"sessionId":"s1"})"},
    };
    for (const auto& [arguments, payload] : cases) {
        // A fresh engine for each case, so no payload or root from the previous run can satisfy
        // the checks.
        engine::Engine engine(registry);
        ASSERT_TRUE(engine.run("mediaPlayerWindowMain", arguments));
        EXPECT_EQ(playerWindowPayloadOf(engine), payload);
        ASSERT_NE(playerWindowRootOf(engine), nullptr);
        EXPECT_EQ(rootViewOf(engine), nullptr) << "no state hub in the player window";
    }
}

// The window's engine reads no settings: the payload carries the language the application shows, and
// the window shows it whatever the system's locale is.
TEST(AppEntryPointsRootTest, PlayerWindowShowsTheLanguageItsPayloadCarries) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, appEntryViews());
    MediaFileRef song;
    song.id = "a";
    song.displayName = "a.mp3";
    song.kind = MediaFileKind::audio;
    song.localPath = "/music/a.mp3";
    // At most one of these codes can match the system's language, so the others pass only if the
    // payload decides.
    for (const char* code : {"de", "en", "ja"}) {
        engine::Engine engine(registry);
        ASSERT_TRUE(engine.run("mediaPlayerWindowMain", {player_window_payload::write(song, {}, code)}));
        auto* root = qobject_cast<QWidget*>(playerWindowRootOf(engine));
        ASSERT_NE(root, nullptr);
        // Found by its object name, which the player view has to keep. Its tooltip is compared
        // with the catalogue's own text, so a reworded translation does not break the test.
        auto* close = root->findChild<QWidget*>("playerClose");
        ASSERT_NE(close, nullptr) << code;
        EXPECT_EQ(close->toolTip().toStdString(), AppLocalizations::forLanguageCode(code).text(TextKey::close))
            << code;
    }
}

} // namespace
} // namespace vantrel
