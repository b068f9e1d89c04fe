// The phone layout's system back over the cloud browser opened from its cloud tab: the back key the
// phone sends reaches the window's focused widget and goes through the browser's own back, one folder
// up and then closed, never straight out of a folder.
#include <memory>
#include <string>

#include <QtTest/qtestkeyboard.h>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "cloud/answering_authenticator.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/fake_drive_api.h"
#include "cloud/fake_google_sign_in_client.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_shell.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

struct PhoneCloudBrowserBackTest : ::testing::Test {
    PhoneCloudBrowserBackTest() {
        phoneTouchScreen();
        state->testAccess().settings().setLanguage("en");
    }
    ~PhoneCloudBrowserBackTest() override {
        scope.reset();
        state->dispose();
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.googleSignIn = std::make_unique<FakeGoogleSignInClient>();
        dependencies.cloud.webAuthenticator = std::make_unique<AnsweringAuthenticator>();
        GoogleOAuthConfig& google = dependencies.cloud.oauth.google;
        google.apiHost = google.oauthPageHost = google.tokenHost = drive.url();
        return std::make_unique<AppState>(std::move(dependencies));
    }

    StateServicesFixture services;
    FakeDriveApi drive;
    std::unique_ptr<AppState> state = makeState();
    std::unique_ptr<AppScope> scope;
};

TEST_F(PhoneCloudBrowserBackTest, ThePhonesBackGoesUpAFolderThenClosesTheBrowser) {
    drive.addFolder("Music");
    const CloudResult<std::optional<CloudAccount>> connected =
        QCoro::waitFor(state->testAccess().cloud().drives().connectGoogleDrive());
    ASSERT_TRUE(connected && connected.value()) << (connected ? "no account" : connected.message());

    auto* home = new HomeShell(AppLayout::phone);
    scope = std::make_unique<AppScope>(*state, home);
    scope->resize(kPhoneWindow);
    scope->show();
    ASSERT_TRUE(waitUntil([home] { return home->phoneShell() != nullptr; }));
    PhoneShell& shell = *home->phoneShell();
    Q_EMIT shell.tabBar().tabTapped(static_cast<int>(PhoneTabIndex::cloud));
    auto& hub = static_cast<CloudHubScreen&>(
        static_cast<PhoneHostedPage*>(shell.tabRoot(PhoneTabIndex::cloud))->screen());
    ASSERT_TRUE(waitUntil([&hub] { return hub.isVisible() && !hub.isLoading(); }));

    hub.openAccount(*connected.value());
    CloudPageStack* pages = CloudPageStack::find(&hub);
    ASSERT_NE(pages, nullptr);
    auto* browser = qobject_cast<CloudBrowserScreen*>(pages->top());
    ASSERT_NE(browser, nullptr);
    bool closed = false;
    QObject::connect(browser, &CloudBrowserScreen::closed, browser, [&closed] { closed = true; });
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading(); }, 10000));
    ASSERT_EQ(browser->model().items().size(), 1u);
    QCoro::waitFor(browser->model().openFolder(browser->model().items().front()));
    ASSERT_EQ(browser->model().folderStack().size(), 2u);

    QWindow* window = scope->windowHandle();
    QTest::keyClick(window, Qt::Key_Back);
    ASSERT_TRUE(
        waitUntil([browser] { return browser->model().folderStack().size() == 1 && !browser->isLoading(); }));
    EXPECT_EQ(CloudPageStack::find(&hub), pages);
    EXPECT_EQ(pages->top(), browser) << "going up keeps the browser";
    EXPECT_FALSE(closed);

    QTest::keyClick(window, Qt::Key_Back);
    EXPECT_TRUE(waitUntil([&hub] { return CloudPageStack::find(&hub) == nullptr; }));
    EXPECT_TRUE(closed);
}

} // namespace
} // namespace vantrel
