// The cloud screens against a drive server that takes a request and never answers it: every wait of a
// screen ends once the drives' silence limit has passed, with the catalogue's "stopped answering" text,
// and every busy state clears (the add page's "Test and save" and its browser sign-in, the browser's
// new folder, opening a file, and opening or refreshing a folder).
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/facades/cloud_facade.h"
#include "cloud/answering_authenticator.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/local_http_server.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/presentation/icon_button.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;

// Short for a test, long enough that the stand-in's own answers on a loaded machine never reach it.
constexpr std::chrono::milliseconds kSilenceLimit{500};
const QString kNotAnswering = QStringLiteral("服务器已停止响应，请稍后重试");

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

// The visible top-level window named `name`, if one is shown.
QWidget* shownWindow(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == QLatin1String(name)) {
            return window;
        }
    }
    return nullptr;
}

QByteArray davEntry(const QByteArray& href, bool folder) {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
           (folder ? QByteArray("<d:collection/>") : QByteArray()) +
           "</d:resourcetype><d:getcontentlength>5</d:getcontentlength></d:prop>"
           "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// A WebDAV drive with the folder "Stuck" and the file "notes.txt" at its root. It answers the root's
// listing while `rootAnswers` holds and nothing else: a listing of "Stuck", a new folder, a file's
// bytes and a token request are taken and never answered.
class CloudScreensSilentServerTest : public ::testing::Test {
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
        dependencies.cloud.oauth.dropboxAppKey = "k3v9q7mz1xw4t8p";
        dependencies.cloud.oauth.dropboxApiHost = server.url();
        // The browser calls back at once; the code exchange that follows is what hangs.
        auto web = std::make_unique<AnsweringAuthenticator>();
        web->answer = [](const QUrlQuery& page) {
            return "orvane://oauth-callback?code=granted&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
        };
        dependencies.cloud.webAuthenticator = std::move(web);
        return std::make_unique<AppState>(std::move(dependencies));
    }

    HttpResponse answer(const HttpRequest& request) const {
        if (request.method == "PROPFIND" && request.path == "/" && rootAnswers) {
            const QByteArray listing = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + davEntry("/", true) +
                                       davEntry("/Stuck/", true) + davEntry("/notes.txt", false) +
                                       "</d:multistatus>";
            return HttpResponse{207, listing, "application/xml"};
        }
        HttpResponse silence{200, "never sent", "text/plain"};
        silence.delivery = HttpResponse::Delivery::nothing;
        return silence;
    }

    bool asked(const QByteArray& method, const QByteArray& path) const {
        return std::ranges::any_of(server.requests(), [&](const HttpRequest& request) {
            return request.method == method && request.path == path;
        });
    }

    CloudPageStack* pages() { return CloudPageStack::find(hub); }
    template <class T> T* top() { return pages() != nullptr ? qobject_cast<T*>(pages()->top()) : nullptr; }

    QString lastNotice() const {
        const QList<QLabel*> labels = scope.window()->findChildren<QLabel*>(QStringLiteral("notice"));
        return labels.isEmpty() ? QString() : labels.last()->text();
    }

    // Whether a notice shown starts with `text` (an earlier one may still be up beside it).
    bool noticeShown(const QString& text) const {
        const QList<QLabel*> labels = scope.window()->findChildren<QLabel*>(QStringLiteral("notice"));
        return std::ranges::any_of(labels, [&text](const QLabel* label) { return label->text().startsWith(text); });
    }

    // A browser on a stored account of the drive, its root listed.
    CloudBrowserScreen* openBrowser() {
        const WebDavAccountConfig config{server.url(), "ann", "secret", "/", std::nullopt};
        const CloudResult<CloudAccount> added =
            QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
        EXPECT_TRUE(added) << added.message();
        if (!added) {
            return nullptr;
        }
        CloudBrowserScreen* browser =
            openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{added.value().id});
        EXPECT_TRUE(waitUntil([browser] { return !browser->isLoading() && browser->model().items().size() == 2; }));
        return browser;
    }

    // The browser's controls are usable again: nothing busy, its bar and list enabled.
    static void expectIdle(CloudBrowserScreen& browser) {
        EXPECT_FALSE(browser.model().isBusy());
        EXPECT_FALSE(named<QWidget>(&browser, "cloudBusyStatus")->isVisible());
        for (const char* control : {"cloudNewFolder", "cloudRefresh", "cloudOpenTransfers"}) {
            EXPECT_TRUE(named<QWidget>(&browser, control)->isEnabled()) << control;
        }
    }

    bool rootAnswers = true;
    test::LocalHttpServer server{[this](const HttpRequest& request) { return answer(request); }};
    StateServicesFixture services;
    std::unique_ptr<AppState> state = makeState();
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub};
};

TEST_F(CloudScreensSilentServerTest, TestAndSaveEndsWithTheFailureAndLeavesThePageUsable) {
    rootAnswers = false;
    named<QPushButton>(hub, "cloudAddAccountEmpty")->click();
    AddCloudAccountPage* page = top<AddCloudAccountPage>();
    ASSERT_NE(page, nullptr);
    named<QPushButton>(page, "providerWebDav")->click();
    const QUrl url(QString::fromStdString(server.url()));
    named<QComboBox>(page, "webDavProtocol")->setCurrentText(QStringLiteral("http"));
    named<QLineEdit>(page, "webDavHost")->setText(url.host());
    named<QLineEdit>(page, "webDavPort")->setText(QString::number(url.port()));
    named<QLineEdit>(page, "webDavUsername")->setText(QStringLiteral("ann"));
    named<QLineEdit>(page, "webDavPassword")->setText(QStringLiteral("secret"));
    named<QPushButton>(page, "webDavSave")->click();
    ASSERT_TRUE(waitUntil([this] { return asked("PROPFIND", "/"); }));
    EXPECT_TRUE(page->isBusy());

    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); })) << "the test of the connection never ended";
    EXPECT_EQ(lastNotice(), QStringLiteral("连接失败：") + kNotAnswering);
    EXPECT_TRUE(page->findChild<CloudPageBar*>()->backButton()->isEnabled());
    EXPECT_TRUE(named<QPushButton>(page, "webDavSave")->isVisible()) << "the form is back, with its values";
    EXPECT_EQ(named<QLineEdit>(page, "webDavUsername")->text(), QStringLiteral("ann"));
    EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
}

TEST_F(CloudScreensSilentServerTest, ANewFolderEndsWithTheFailureAndFreesTheBrowser) {
    CloudBrowserScreen* browser = openBrowser();
    ASSERT_NE(browser, nullptr);
    named<QAbstractButton>(browser, "cloudNewFolder")->click();
    QWidget* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&dialog] { return (dialog = shownWindow("cloudNewFolderDialog")) != nullptr; }));
    named<QLineEdit>(dialog, "cloudNameField")->setText(QStringLiteral("Album"));
    named<QPushButton>(dialog, "cloudNameConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return asked("MKCOL", "/Album/"); }));
    EXPECT_TRUE(browser->model().isBusy());
    EXPECT_FALSE(browser->requestBack()) << "the browser holds while the folder is made";

    ASSERT_TRUE(waitUntil([browser] { return !browser->model().isBusy(); })) << "the new folder never ended";
    EXPECT_EQ(lastNotice(), QStringLiteral("创建失败：") + kNotAnswering);
    expectIdle(*browser);
    EXPECT_TRUE(browser->requestBack()) << "back leaves the browser again";
}

TEST_F(CloudScreensSilentServerTest, OpeningAFileEndsWithTheFailureAndFreesTheBrowser) {
    CloudBrowserScreen* browser = openBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->model().items()[1].name, "notes.txt");
    browser->listView().clickRow(1, false);
    ASSERT_TRUE(waitUntil([this] { return asked("GET", "/notes.txt"); }));
    EXPECT_TRUE(browser->model().isBusy());

    ASSERT_TRUE(waitUntil([browser] { return !browser->model().isBusy(); })) << "opening the file never ended";
    EXPECT_EQ(lastNotice(), QStringLiteral("打开失败：") + kNotAnswering);
    expectIdle(*browser);
}

TEST_F(CloudScreensSilentServerTest, OpeningOrRefreshingAFolderEndsWithWhatCouldBeShown) {
    CloudBrowserScreen* browser = openBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->model().items()[0].name, "Stuck");

    // A folder never listed before: its failure, and again after "retry".
    browser->listView().clickRow(0, false);
    ASSERT_TRUE(waitUntil([this] { return asked("PROPFIND", "/Stuck/"); }));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(browser->isLoading());
        ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading(); })) << "the listing never ended";
        ASSERT_TRUE(browser->model().errorText());
        EXPECT_EQ(*browser->model().errorText(), kNotAnswering);
        EXPECT_TRUE(named<QLabel>(browser, "cloudErrorText")->isVisible());
        EXPECT_EQ(named<QLabel>(browser, "cloudErrorText")->text(), kNotAnswering);
        expectIdle(*browser);
        if (attempt == 0) {
            named<QPushButton>(browser, "cloudRetry")->click();
        }
    }

    // The root, listed before, refreshed while the server holds its listing: the stored listing with the
    // offline banner, never "loading" for good.
    EXPECT_FALSE(browser->requestBack());
    ASSERT_TRUE(waitUntil([browser] { return browser->model().folderStack().size() == 1 && !browser->isLoading(); }));
    rootAnswers = false;
    named<QAbstractButton>(browser, "cloudRefresh")->click();
    EXPECT_TRUE(browser->isLoading());
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading(); })) << "the refresh never ended";
    EXPECT_TRUE(browser->model().isOffline());
    EXPECT_TRUE(named<QWidget>(browser, "cloudOfflineBanner")->isVisible());
    EXPECT_TRUE(browser->listView().isVisible());
    EXPECT_EQ(browser->model().items().size(), 2u);
    expectIdle(*browser);
}

// After the browser has called back, the code exchange hangs: the page's cancel ends it (only a cancel
// says "cancelled"), and left alone it ends by the silence limit; either way with its text, the page
// usable and no account stored.
TEST_F(CloudScreensSilentServerTest, AHangingCodeExchangeIsCancelledOrEndsWithTheFailure) {
    struct Case {
        const char* name;
        bool cancel;
        QString notice;
    };
    const Case cases[] = {
        {"cancelled", true, QStringLiteral("授权失败：授权已取消。")},
        {"left alone", false, QStringLiteral("授权失败：") + kNotAnswering},
    };
    named<QPushButton>(hub, "cloudAddAccountEmpty")->click();
    AddCloudAccountPage* page = top<AddCloudAccountPage>();
    ASSERT_NE(page, nullptr);
    named<QPushButton>(page, "providerDropbox")->click();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        named<QPushButton>(page, "startAuthorization")->click();
        ASSERT_TRUE(waitUntil([this] { return asked("POST", "/oauth2/token"); }));
        EXPECT_TRUE(page->isBusy());
        auto* cancel = named<QPushButton>(page, "cancelAuthorization");
        ASSERT_TRUE(cancel->isVisible()) << "the wait can be ended from the page";
        if (row.cancel) {
            cancel->click();
        }
        ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); })) << "the sign-in never ended";
        // The notice of the round before may still stand in front of it.
        EXPECT_TRUE(waitUntil([&] { return noticeShown(row.notice); })) << lastNotice().toStdString();
        EXPECT_TRUE(named<QPushButton>(page, "startAuthorization")->isVisible());
        EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
    }
}

} // namespace
} // namespace vantrel
