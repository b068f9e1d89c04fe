// Going back while "Test and save" waits for a server leaves the add-account page at once: the test of
// the connection is ended with it, and an answer the server sends afterwards stores nothing.
#include <chrono>
#include <functional>
#include <memory>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/local_http_server.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/presentation/icon_button.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;

// Longer than the test: only leaving the page can end the wait.
constexpr std::chrono::milliseconds kSilenceLimit = std::chrono::minutes(10);

bool waitUntil(const std::function<bool()>& done, int milliseconds = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

template <class T> T* named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// A WebDAV server that takes the listing of its root and holds the answer (a working connection)
// until the test releases it.
class AddCloudAccountLeaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope.resize(1000, 720);
        scope.show();
        hub->present(state->facades().cloud);
        ASSERT_TRUE(waitUntil([this] { return !hub->isLoading(); }));
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.requestSilenceLimit = kSilenceLimit;
        return std::make_unique<AppState>(std::move(dependencies));
    }

    static HttpResponse answer(const HttpRequest& request) {
        const QByteArray listing = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" +
                                   request.path + "</d:href></d:response></d:multistatus>";
        HttpResponse held{207, listing, "application/xml"};
        held.delivery = HttpResponse::Delivery::held;
        return held;
    }

    test::LocalHttpServer server{&answer};
    StateServicesFixture services;
    std::unique_ptr<AppState> state = makeState();
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub};
};

TEST_F(AddCloudAccountLeaveTest, GoingBackWhileTheConnectionIsTestedLeavesThePageAndStoresNothing) {
    named<QPushButton>(hub, "cloudAddAccountEmpty")->click();
    CloudPageStack* pages = CloudPageStack::find(hub);
    ASSERT_NE(pages, nullptr);
    QPointer<AddCloudAccountPage> page = qobject_cast<AddCloudAccountPage*>(pages->top());
    ASSERT_NE(page, nullptr);
    std::optional<std::optional<CloudAccount>> closedWith;
    QObject::connect(page, &AddCloudAccountPage::closed, hub,
                     [&closedWith](const std::optional<CloudAccount>& account) { closedWith = account; });
    named<QPushButton>(page, "providerWebDav")->click();
    const QUrl url(QString::fromStdString(server.url()));
    named<QComboBox>(page, "webDavProtocol")->setCurrentText(QStringLiteral("http"));
    named<QLineEdit>(page, "webDavHost")->setText(url.host());
    named<QLineEdit>(page, "webDavPort")->setText(QString::number(url.port()));
    named<QLineEdit>(page, "webDavUsername")->setText(QStringLiteral("ann"));
    named<QLineEdit>(page, "webDavPassword")->setText(QStringLiteral("secret"));
    named<QPushButton>(page, "webDavSave")->click();
    ASSERT_TRUE(waitUntil([this] { return !server.requests().empty(); }));
    ASSERT_TRUE(page->isBusy());

    QWidget* back = page->findChild<CloudPageBar*>()->backButton();
    ASSERT_TRUE(back->isEnabled()) << "the user cannot leave the wait";
    QTest::mouseClick(back, Qt::LeftButton);
    // The stack deletes a closed page later, which the application's event loop does and a bare
    // processEvents does not.
    ASSERT_TRUE(waitUntil([&page] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.isNull();
    })) << "the page stays";
    ASSERT_TRUE(closedWith.has_value());
    EXPECT_FALSE(closedWith->has_value());

    ASSERT_TRUE(waitUntil([this] { return server.closedConnections() > 0; })) << "the test went on after the user left";
    // The server's answer, had it still been awaited, says the connection works.
    server.releaseHeld();
    QCoro::waitFor(state->facades().cloud.loadAccounts());
    EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
}

} // namespace
} // namespace vantrel
