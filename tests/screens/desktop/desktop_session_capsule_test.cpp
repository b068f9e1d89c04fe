#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/web_transfer_glue.h"
#include "localization/language_options.h"
#include "models/appearance.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "screens/phone/phone_discovery_parts.h"
#include "screens/phone/phone_discovery_screen.h"
#include "state/state_services_fixture.h"
#include "web/web_transfer_session_service.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

class HomeNetwork final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {{"eth0", "192.168.1.20", 24}}; }
};

// The top bar over an AppState whose browser-transfer session serves on 127.0.0.1.
struct DesktopSessionCapsuleTest : ::testing::Test {
    DesktopSessionCapsuleTest() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        WebTransferConfig config;
        config.bindAddress = "127.0.0.1";
        config.preferredPort = 0;
        dependencies.webTransfer = std::make_unique<WebTransferSessionService>(
            WebTransferEnvironment{services.clock, network, {}}, config);
        state = std::make_unique<AppState>(std::move(dependencies));
    }
    ~DesktopSessionCapsuleTest() override { state->dispose(); }

    StateServicesFixture services;
    HomeNetwork network;
    std::unique_ptr<AppState> state;
};

TEST_F(DesktopSessionCapsuleTest, TheRunningSessionsCapsuleShowsItsWholeTextInEveryLanguageAndTheme) {
    // The bar finds the browser transfer's session through the application above it.
    AppScope window(*state, nullptr);
    DesktopTopBar bar(QStringLiteral("Search devices or files..."), std::nullopt, &window);
    bar.resize(1200, DesktopTopBar::kHeight);
    window.show();
    bar.present(state->facades()); // placed while no session runs: the globe alone
    ASSERT_TRUE(QCoro::waitFor(state->testAccess().webTransferGlue().startSession()));

    auto* stop = bar.findChild<QPushButton*>(QStringLiteral("webTransferStopButton"));
    auto* capsule = bar.findChild<QWidget*>(QStringLiteral("webTransferCapsule"));
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(capsule, nullptr);
    for (const ThemeMode theme : {ThemeMode::light, ThemeMode::dark}) {
        state->testAccess().settings().setThemeMode(theme);
        for (const std::string_view language : kLanguageCodes) {
            state->testAccess().settings().setLanguage(language);
            bar.present(state->facades());
            const std::string where = std::string(language) + (theme == ThemeMode::dark ? " dark" : " light");
            ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 2000)) << where;

            // The text fits the button's wish (bold 14 px and its padding), and the button gets its wish.
            QFont bold = stop->font();
            bold.setPixelSize(14);
            bold.setBold(true);
            EXPECT_GE(stop->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(stop->text()) + 12) << where;
            EXPECT_GE(stop->width(), stop->sizeHint().width()) << where << ": the capsule is cut";
            EXPECT_GE(stop->height(), 38) << where;
            // The whole capsule lies inside the bar.
            const QRect inBar(capsule->mapTo(&bar, QPoint(0, 0)), capsule->size());
            EXPECT_TRUE(bar.rect().contains(inBar)) << where;
            EXPECT_GE(capsule->width(), stop->width() + 38) << where << ": the stop text and the globe";
        }
    }
}

// The controls follow the facades they are given, wherever they stand: the capsule shows the session
// of those facades, and its stop ends that session at once.
TEST_F(DesktopSessionCapsuleTest, TheCapsuleFollowsTheGivenFacadesAndItsStopEndsTheSession) {
    DesktopTopBar bar(QStringLiteral("Search devices or files..."), std::nullopt);
    bar.resize(1200, DesktopTopBar::kHeight);
    bar.show();
    ASSERT_TRUE(QCoro::waitFor(state->testAccess().webTransferGlue().startSession()));
    bar.present(state->facades());
    auto* stop = bar.findChild<QPushButton*>(QStringLiteral("webTransferStopButton"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 2000));

    stop->click();
    EXPECT_FALSE(state->testAccess().webTransferGlue().active());
    bar.present(state->facades());
    EXPECT_FALSE(stop->isVisible());
}

// The phone's discovery tab does the same with its browser-transfer entry.
TEST_F(DesktopSessionCapsuleTest, ThePhoneEntryFollowsTheGivenFacadesAndItsStopEndsTheSession) {
    PhoneDiscoveryScreen screen;
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QCoro::waitFor(state->testAccess().webTransferGlue().startSession()));
    screen.present(state->facades());
    auto* entry = screen.findChild<PhoneWebTransferEntry*>(QStringLiteral("webTransferEntry"));
    ASSERT_NE(entry, nullptr);
    auto* stop = entry->findChild<QPushButton*>(QStringLiteral("stopWebTransfer"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(entry->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 2000));

    stop->click();
    EXPECT_FALSE(state->testAccess().webTransferGlue().active());
    screen.present(state->facades());
    EXPECT_FALSE(entry->isActive());
}

} // namespace
} // namespace vantrel
