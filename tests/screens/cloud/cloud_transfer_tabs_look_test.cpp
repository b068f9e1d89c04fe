// The transfer page's tabs in either look: beside and under them lie only the page's own colours (its
// background and the divider under the tabs), never a base line in the platform's light colours.
#include <memory>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "state/state_services_fixture.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_scope.h"
#include "widgets/app_theme_host.h"
#include "widgets/drawn_colours.h"

namespace vantrel {
namespace {

struct CloudTransferTabsLookTest : ::testing::Test {
    CloudTransferTabsLookTest() { state.testAccess().settings().setLanguage("en"); }
    ~CloudTransferTabsLookTest() override { state.dispose(); }

    StateServicesFixture services;
    AppState state{loopbackDependencies(services)};
};

TEST_F(CloudTransferTabsLookTest, UnderTheTabsLieOnlyThePagesBackgroundAndItsDivider) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        state.testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                  : ThemeMode::light);
        auto* hub = new CloudHubScreen;
        AppScope scope(state, hub);
        installAppTheme(scope, buildAppTheme(brightness));
        scope.resize(900, 640);
        scope.show();
        hub->present(state.facades().cloud);
        ASSERT_TRUE(QTest::qWaitFor([hub] { return !hub->isLoading(); }));
        hub->findChild<QAbstractButton*>(QStringLiteral("cloudTransferCard"))->click();
        CloudTransferPage* page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            CloudPageStack* pages = CloudPageStack::find(hub);
            page = pages != nullptr ? qobject_cast<CloudTransferPage*>(pages->top()) : nullptr;
            return page != nullptr && page->isVisible();
        }));

        // The strip beside the tabs, right of the last one, from the tab bar's top edge to just below it:
        // the selected tab's accent underline lies outside it, a base line along the bar inside.
        const QTabBar& bar = *page->tabs().tabBar();
        const QRect lastTab = bar.tabRect(bar.count() - 1);
        const QPoint barOrigin = bar.mapTo(page, QPoint(0, 0));
        const QRect strip(barOrigin.x() + lastTab.right() + 8, barOrigin.y(),
                          page->width() - (barOrigin.x() + lastTab.right() + 8), bar.height() + 3);
        ASSERT_GT(strip.width(), 40);
        const QImage drawn = page->grab().toImage().copy(strip);
        const AppColorSet& colors = AppColors::colorSet(brightness);
        const QColor background = QColor::fromRgba(colors.background);
        const QColor divider = QColor::fromRgba(colors.divider);
        std::set<std::string> strangers;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (!sameRgb(pixel, background, 2) && !sameRgb(pixel, divider, 2)) {
                    strangers.insert(pixel.name().toStdString() + " at row " + std::to_string(strip.y() + y));
                }
            }
        }
        EXPECT_TRUE(strangers.empty()) << "not the page's colours (background " << background.name().toStdString()
                                       << ", divider " << divider.name().toStdString() << "): " << *strangers.begin();
    }
}

} // namespace
} // namespace vantrel
