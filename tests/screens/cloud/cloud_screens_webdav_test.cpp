// The cloud screens against a real WebDAV server (nginx on 127.0.0.1): adding an account on the
// add-account page, browsing into a folder, downloading into the media library, uploading, making a
// folder and the transfer page, all through the controls and the screens' commands.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtesttouch.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/webdav_server.h"
#include "media/media_library_service.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_account_picker.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The texts of the notices shown in the window of `widget`.
QStringList notices(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->window()->findChildren<QLabel*>(QStringLiteral("notice"))) {
        texts << label->text();
    }
    return texts;
}

template <class T> T* named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Runs what is queued now, the deferred rebuilds and deletions included.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class CloudScreensWebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        QDir().mkpath(QString::fromStdString(server.root() + "/Pictures"));
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString(server.root() + "/Pictures/sunset.png"));
        writeFile(server.root() + "/notes.txt", "hello");
        scope.resize(1000, 720);
        scope.show();
        hub->present(state->facades().cloud);
        ASSERT_TRUE(waitUntil([this] { return !hub->isLoading(); }));
    }

    CloudPageStack* pages() { return CloudPageStack::find(hub); }
    template <class T> T* top() { return pages() != nullptr ? qobject_cast<T*>(pages()->top()) : nullptr; }

    // Fills the WebDAV form with the server's settings and `password`, and saves.
    void saveWebDavForm(AddCloudAccountPage& page, const QString& password) {
        const QString base = QString::fromStdString(server.baseUrl());
        const QUrl url(base);
        named<QComboBox>(&page, "webDavProtocol")->setCurrentText(QStringLiteral("http"));
        named<QLineEdit>(&page, "webDavHost")->setText(url.host());
        named<QLineEdit>(&page, "webDavPort")->setText(QString::number(url.port()));
        named<QLineEdit>(&page, "webDavRootPath")->setText(QStringLiteral("/dav"));
        named<QLineEdit>(&page, "webDavUsername")->setText(QString::fromLatin1(WebDavServer::kUser));
        named<QLineEdit>(&page, "webDavPassword")->setText(password);
        named<QPushButton>(&page, "webDavSave")->click();
    }

    // The state with its secrets in memory, where the test can read them.
    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        auto store = std::make_unique<MemorySecretStore>();
        secrets = store.get();
        dependencies.cloud.secrets = std::move(store);
        return std::make_unique<AppState>(std::move(dependencies));
    }

    WebDavServer server;
    StateServicesFixture services;
    MemorySecretStore* secrets = nullptr;
    std::unique_ptr<AppState> state = makeState();
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub};
};

TEST_F(CloudScreensWebDavTest, AnAccountAddedOnThePageIsBrowsedDownloadedIntoTheLibraryAndWrittenTo) {
    EXPECT_EQ(named<QLabel>(hub, "cloudStatusTitle")->text(), QStringLiteral("已连接 0 个云盘账号"));
    EXPECT_EQ(named<QLabel>(hub, "cloudStatusSubtitle")->text(), QStringLiteral("0 个账号可浏览云端文件"));
    ASSERT_NE(named<QWidget>(hub, "cloudEmptyAccountsCard"), nullptr);
    ASSERT_NE(named<QWidget>(hub, "cloudRecentEmptyCard"), nullptr);

    // The add page: a wrong password stores nothing and says why, without the password.
    named<QPushButton>(hub, "cloudAddAccountEmpty")->click();
    AddCloudAccountPage* page = top<AddCloudAccountPage>();
    ASSERT_NE(page, nullptr);
    named<QPushButton>(page, "providerWebDav")->click();
    EXPECT_EQ(page->selectedProvider(), CloudProviderType::webdav);
    saveWebDavForm(*page, QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
    ASSERT_FALSE(notices(hub).isEmpty());
    EXPECT_TRUE(notices(hub).last().startsWith(QStringLiteral("连接失败："))) << notices(hub).last().toStdString();
    EXPECT_FALSE(notices(hub).last().contains(QStringLiteral("wrong")));
    EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
    EXPECT_EQ(named<QLineEdit>(page, "webDavHost")->text(), QStringLiteral("127.0.0.1")) << "the form keeps its values";

    saveWebDavForm(*page, QString::fromLatin1(WebDavServer::kPassword));
    ASSERT_TRUE(waitUntil([this] { return pages() == nullptr; }))
        << "the page closes with the new account: " << state->testAccess().cloud().drives().accounts().size()
        << " busy " << page->isBusy();
    ASSERT_EQ(state->testAccess().cloud().drives().accounts().size(), 1u);
    ASSERT_TRUE(waitUntil([this] { return named<QPushButton>(hub, "cloudAccountRow") != nullptr; }));
    EXPECT_EQ(named<QLabel>(hub, "cloudStatusTitle")->text(), QStringLiteral("已连接 1 个云盘账号"));

    // The browser lists the root, folders first, and enters a folder, which becomes a recent one.
    named<QPushButton>(hub, "cloudAccountRow")->click();
    CloudBrowserScreen* browser = top<CloudBrowserScreen>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading(); }));
    ASSERT_FALSE(browser->model().errorText()) << browser->model().errorText()->toStdString();
    ASSERT_EQ(browser->model().items().size(), 2u);
    EXPECT_EQ(browser->model().items()[0].name, "Pictures");
    EXPECT_EQ(browser->model().items()[1].name, "notes.txt");
    browser->listView().clickRow(0, false);
    ASSERT_TRUE(waitUntil([browser] { return browser->model().folderStack().size() == 2 && !browser->isLoading(); }));
    ASSERT_EQ(browser->model().items().size(), 1u);
    const CloudDriveItem picture = browser->model().items()[0];
    EXPECT_EQ(picture.name, "sunset.png");
    ASSERT_TRUE(waitUntil([this] { return !state->testAccess().cloud().drives().recentPaths().empty(); }));
    EXPECT_EQ(state->testAccess().cloud().drives().recentPaths().front().pathLabel, "根目录 / Pictures");

    // A queued download ends in the media library.
    QCoro::waitFor(browser->model().enqueueDownload(picture));
    ASSERT_TRUE(waitUntil([this] {
        const auto& files = state->testAccess().mediaLibrary().files();
        return std::ranges::any_of(files, [](const MediaFileRef& f) { return f.displayName == "sunset.png"; });
    })) << "the downloaded picture appears in the library";

    // An upload lands byte for byte in the shown folder, which lists it once it completed.
    const std::string local = services.folders.root() + "/track.bin";
    QByteArray bytes(300 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    writeFile(local, bytes);
    QCoro::waitFor(browser->model().uploadFiles({{local, bytes.size()}}));
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(QString::fromStdString(server.root() + "/Pictures/track.bin")); }));
    ASSERT_TRUE(waitUntil([browser] { return browser->model().items().size() == 2 && !browser->isLoading(); }))
        << "the completed upload refreshes the folder";
    EXPECT_EQ(readFile(server.root() + "/Pictures/track.bin"), bytes);

    // A new folder is made on the server and shows in the list.
    QCoro::waitFor(browser->model().createFolderNamed(QStringLiteral("Album 2024")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(server.root() + "/Pictures/Album 2024")).isDir());
    EXPECT_TRUE(std::ranges::any_of(browser->model().items(), [](const CloudDriveItem& i) {
        return i.name == "Album 2024" && i.isFolder;
    }));

    // The transfer page: nothing active, the two finished transfers in the history with its clear button.
    CloudTransferPage::open(browser, state->facades().cloud);
    auto* transfers = top<CloudTransferPage>();
    ASSERT_NE(transfers, nullptr);
    EXPECT_EQ(transfers->tabs().tabText(0), QStringLiteral("进行中（0）"));
    EXPECT_EQ(transfers->tabs().tabText(1), QStringLiteral("历史（2）"));
    EXPECT_FALSE(named<QWidget>(transfers, "transferClearHistory")->isHidden());
    transfers->tabs().setCurrentIndex(1);
    const auto statuses = transfers->findChildren<QLabel*>(QStringLiteral("transferStatus"));
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0]->text().left(9), QStringLiteral("上传 · 已完成"));
    EXPECT_EQ(statuses[1]->text().left(9), QStringLiteral("下载 · 已完成"));

    // Going back up from the start folder closes the browser.
    CloudPageStack::close(transfers);
    EXPECT_FALSE(browser->requestBack());
    ASSERT_TRUE(waitUntil([browser] { return browser->model().folderStack().size() == 1 && !browser->isLoading(); }));
    EXPECT_TRUE(browser->requestBack());
    EXPECT_TRUE(waitUntil([this] { return pages() == nullptr; }));
}

// The page is the folder's bar, the banners, the status and the body: no search field, no path of
// folders to click. A file's menu opens or plays and downloads, and selects in the pick mode; nothing
// on it changes the drive.
TEST_F(CloudScreensWebDavTest, TheBrowserOffersNoSearchNoPathAndAFileMenuThatOnlyOpensDownloadsOrSelects) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added =
        QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    const std::pair<CloudBrowserMode, QStringList> modes[] = {
        {CloudBrowserMode::browse, {QStringLiteral("open"), QStringLiteral("download")}},
        {CloudBrowserMode::pickDownload,
         {QStringLiteral("open"), QStringLiteral("download"), QStringLiteral("select")}},
    };
    for (const auto& [mode, entries] : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        CloudBrowserScreen* browser =
            openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{added.value().id, mode});
        ASSERT_TRUE(
            waitUntil([browser] { return !browser->isLoading() && !browser->model().items().empty(); }));
        settle();
        EXPECT_TRUE(browser->findChildren<QLineEdit*>().isEmpty());
        EXPECT_EQ(browser->findChild<QWidget*>(QStringLiteral("cloudBreadcrumb")), nullptr);
        const auto& items = browser->model().items();
        const auto notes =
            std::ranges::find_if(items, [](const CloudDriveItem& i) { return i.name == "notes.txt"; });
        ASSERT_NE(notes, items.end());
        browser->showFileMenu(*notes, browser->mapToGlobal(browser->rect().center()));
        auto* menu = browser->findChild<QMenu*>(QStringLiteral("cloudFileMenu"));
        ASSERT_NE(menu, nullptr);
        QStringList offered;
        for (const QAction* action : menu->actions()) {
            offered << action->objectName();
        }
        EXPECT_EQ(offered, entries);
        menu->close();
        CloudPageStack::close(browser);
        ASSERT_TRUE(waitUntil([this] { return pages() == nullptr; }));
    }
}

// Escape and a phone's back key (each as the window gets it, at the focused widget) and the mouse's
// back button over the list are the browser's system back: in a folder they go up one folder and the
// page stays; at the start folder they close it with nothing.
TEST_F(CloudScreensWebDavTest, TheKeyboardsThePhonesAndTheMousesBackGoUpAFolderThenClose) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added =
        QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    struct Gesture {
        const char* name;
        std::function<void(CloudBrowserScreen&)> send;
    };
    const auto key = [](Qt::Key pressed) {
        return [pressed](CloudBrowserScreen& browser) {
            QTest::keyClick(browser.window()->windowHandle(), pressed);
        };
    };
    const Gesture gestures[] = {
        {"Escape", key(Qt::Key_Escape)},
        {"back key", key(Qt::Key_Back)},
        {"mouse back button",
         [](CloudBrowserScreen& browser) {
             QWidget* list = browser.listView().viewport();
             QTest::mouseClick(list, Qt::BackButton, {}, list->rect().center());
         }},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        CloudBrowserScreen* browser =
            openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{added.value().id});
        bool closed = false;
        CloudBrowserResult closedWith = std::vector<CloudPickedFile>{};
        QObject::connect(browser, &CloudBrowserScreen::closed, browser,
                         [&](const CloudBrowserResult& result) {
                             closed = true;
                             closedWith = result;
                         });
        ASSERT_TRUE(
            waitUntil([browser] { return !browser->isLoading() && !browser->model().items().empty(); }));
        const auto& items = browser->model().items();
        const auto pictures =
            std::ranges::find_if(items, [](const CloudDriveItem& i) { return i.name == "Pictures"; });
        ASSERT_NE(pictures, items.end());
        QCoro::waitFor(browser->model().openFolder(*pictures));
        ASSERT_EQ(browser->model().folderStack().size(), 2u);
        settle();

        gesture.send(*browser);
        ASSERT_TRUE(waitUntil(
            [browser] { return browser->model().folderStack().size() == 1 && !browser->isLoading(); }));
        settle();
        EXPECT_EQ(top<CloudBrowserScreen>(), browser) << "going up keeps the page";
        EXPECT_FALSE(closed);

        gesture.send(*browser);
        EXPECT_TRUE(waitUntil([this] { return pages() == nullptr; }));
        EXPECT_TRUE(closed);
        EXPECT_FALSE(closedWith.has_value()) << "going back closes with nothing";
    }
}

TEST_F(CloudScreensWebDavTest, AnUnknownAccountShowsTheErrorViewWithItsRetryButton) {
    CloudBrowserResult closedWith = std::vector<CloudPickedFile>{};
    CloudBrowserScreen* browser = openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{"no-such-account"});
    ASSERT_EQ(browser, top<CloudBrowserScreen>());
    QObject::connect(browser, &CloudBrowserScreen::closed, browser,
                     [&closedWith](const CloudBrowserResult& result) { closedWith = result; });
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading(); }));
    ASSERT_TRUE(browser->model().errorText());
    EXPECT_EQ(*browser->model().errorText(), QStringLiteral("账号不存在"));
    EXPECT_EQ(named<QPushButton>(browser, "cloudRetry")->text(), QStringLiteral("重试"));
    EXPECT_TRUE(browser->requestBack());
    EXPECT_FALSE(closedWith.has_value()) << "going back closes with nothing";
}

TEST_F(CloudScreensWebDavTest, ThePickerWithoutAnAccountAnswersWithTheOneAddedOnTheAddPage) {
    std::optional<std::optional<std::string>> answer;
    TaskLifetime tasks;
    tasks.start(pickCloudAccountId(hub, state->facades().cloud), [&answer](std::optional<std::string> id) { answer = std::move(id); });
    QPushButton* toAdd = nullptr;
    ASSERT_TRUE(waitUntil([&toAdd] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == QStringLiteral("尚未连接云盘")) {
                toAdd = window->findChild<QPushButton*>(QStringLiteral("dialogConfirm"));
            }
        }
        return toAdd != nullptr;
    }));
    toAdd->click();
    ASSERT_TRUE(waitUntil([this] { return top<AddCloudAccountPage>() != nullptr; }));
    AddCloudAccountPage* page = top<AddCloudAccountPage>();
    named<QPushButton>(page, "providerWebDav")->click();
    saveWebDavForm(*page, QString::fromLatin1(WebDavServer::kPassword));
    ASSERT_TRUE(waitUntil([&answer] { return answer.has_value(); }));
    ASSERT_EQ(state->testAccess().cloud().drives().accounts().size(), 1u);
    EXPECT_EQ(*answer, state->testAccess().cloud().drives().accounts().front().id);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->isVisible() && window->windowTitle() == QStringLiteral("选择云盘账号"))
            << "one account: no list";
    }
}

// The transfer page's row buttons are the queue's commands: a download that failed because its file
// was missing, retried from the page once the file is there, completes.
TEST_F(CloudScreensWebDavTest, RetryOnTheTransferPageRunsAFailedDownloadAgain) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    const std::string accountId = added.value().id;
    const CloudResult<CloudFolderListing> root =
        QCoro::waitFor(state->testAccess().cloud().drives().listFolderCached(accountId, std::nullopt));
    ASSERT_TRUE(root) << root.message();
    const auto notes = std::ranges::find_if(root.value().items,
                                            [](const CloudDriveItem& item) { return item.name == "notes.txt"; });
    ASSERT_NE(notes, root.value().items.end());
    std::string lateId = notes->id;
    lateId.replace(lateId.rfind("notes.txt"), std::string("notes.txt").size(), "late.txt");
    const auto task = QCoro::waitFor(state->testAccess().cloud().queue().enqueueDownload(
        accountId, "late.txt", std::nullopt, "webdav", lateId, lateId, state->testAccess().cloud().downloadDirectory(), 4));
    ASSERT_TRUE(waitUntil([&task] { return task->status == CloudTransferStatus::failed; }))
        << static_cast<int>(task->status);

    writeFile(server.root() + "/late.txt", "late");
    CloudTransferPage::open(hub, state->facades().cloud);
    auto* transfers = top<CloudTransferPage>();
    ASSERT_NE(transfers, nullptr);
    transfers->tabs().setCurrentIndex(1);
    auto* retry = named<QAbstractButton>(transfers->tabs().currentWidget(), "transferRetry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_TRUE(waitUntil([&task] { return task->status == CloudTransferStatus::completed; }))
        << task->errorMessage.value_or("");
    ASSERT_TRUE(task->localPath);
    EXPECT_EQ(readFile(*task->localPath), QByteArray("late"));
}

// Each queued download's notice offers "查看": pressed on three of them, it opens the transfer page
// over the browser once, and one step back shows the browser again.
TEST_F(CloudScreensWebDavTest, ViewOnSeveralQueuedNoticesOpensOneTransferPage) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    CloudBrowserScreen* browser = openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{added.value().id});
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading() && !browser->model().items().empty(); }));
    const auto& items = browser->model().items();
    const auto notes = std::ranges::find_if(items, [](const CloudDriveItem& i) { return i.name == "notes.txt"; });
    ASSERT_NE(notes, items.end());
    const CloudDriveItem file = *notes;
    for (int download = 0; download < 3; ++download) {
        QCoro::waitFor(browser->model().enqueueDownload(file));
    }
    ASSERT_EQ(pages()->depth(), 1);

    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        QPushButton* view = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto* notice = scope.findChild<QLabel*>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly);
            view = notice != nullptr ? notice->findChild<QPushButton*>(QStringLiteral("noticeAction")) : nullptr;
            return view != nullptr && view->text() == QStringLiteral("查看");
        }));
        view->click();
        settle();
        EXPECT_NE(top<CloudTransferPage>(), nullptr);
    }
    EXPECT_EQ(pages()->depth(), 2) << "the browser and one transfer page";
    CloudPageStack::close(top<CloudTransferPage>());
    EXPECT_EQ(top<CloudBrowserScreen>(), browser);
}

// A finger pulling the browser's list down lists the folder again, with what the drive holds now; the
// loaded hub under the browser is not pulled with it.
TEST_F(CloudScreensWebDavTest, PullingTheBrowsersListDownListsTheFolderAgainAndLeavesTheHubUnder) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    CloudBrowserScreen* browser = openCloudBrowser(hub, state->facades().cloud, CloudBrowserOptions{added.value().id});
    ASSERT_TRUE(waitUntil([browser] { return !browser->isLoading() && !browser->model().items().empty(); }));
    const auto listed = [browser](const std::string& name) {
        return std::ranges::any_of(browser->model().items(), [&name](const CloudDriveItem& i) { return i.name == name; });
    };
    ASSERT_FALSE(listed("fresh.txt"));
    writeFile(server.root() + "/fresh.txt", "new");
    // The hub's rebuilds after the new account and the browser's recorded folder have run.
    ASSERT_TRUE(waitUntil([this] { return named<QWidget>(hub, "cloudRecentRow") != nullptr; }));
    settle();
    QPointer<QWidget> hubList = named<QWidget>(hub, "cloudHubList");
    ASSERT_NE(hubList, nullptr);

    static QPointingDevice* const touchScreen = QTest::createTouchDevice();
    QWidget& window = *browser->window();
    QWidget& list = *browser->listView().viewport();
    const QPoint start = list.mapTo(&window, QPoint(list.width() / 2, 10));
    QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, touchScreen, false);
    finger.press(0, start, &window).commit();
    for (int step = 1; step <= 6; ++step) {
        finger.move(0, start + QPoint(0, 25 * step), &window).commit();
    }
    finger.release(0, start + QPoint(0, 150), &window).commit();
    EXPECT_TRUE(waitUntil([&] { return !browser->isLoading() && listed("fresh.txt"); }));
    settle();
    EXPECT_FALSE(hubList.isNull()) << "the pull on the browser loaded the hub under it again";
}

TEST_F(CloudScreensWebDavTest, RemovingAnAccountRemovesItsSecret) {
    WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
    CloudResult<CloudAccount> added =
        QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
    ASSERT_TRUE(added) << added.message();
    const std::string key = "cloud_secret_" + added.value().id;
    ASSERT_TRUE(secrets->entries().contains(key));
    ASSERT_TRUE(waitUntil([this] { return named<QAbstractButton>(hub, "cloudAccountMenu") != nullptr; }));

    // The hub asks first; only "删除" removes the account and its secret.
    const auto dialogMessage = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* label = window->findChild<QLabel*>(QStringLiteral("dialogMessage")); label && window->isVisible()) {
                return label;
            }
        }
        return static_cast<QLabel*>(nullptr);
    };
    for (const char* answer : {"dialogCancel", "dialogConfirm"}) {
        OwnedTask<> deleting = hub->deleteAccount(added.value());
        ASSERT_TRUE(waitUntil([&] { return dialogMessage() != nullptr; }));
        EXPECT_EQ(dialogMessage()->text(), QStringLiteral("确定删除「WebDAV」吗？本地凭据将被清除。"));
        named<QPushButton>(dialogMessage()->window(), answer)->click();
        ASSERT_TRUE(waitUntil([&deleting] { return deleting.isReady(); })) << answer;
        const bool confirmed = QLatin1String(answer) == QLatin1String("dialogConfirm");
        EXPECT_EQ(state->testAccess().cloud().drives().accounts().empty(), confirmed) << answer;
        EXPECT_EQ(secrets->entries().contains(key), !confirmed) << answer;
        // The next round must find its own dialog, not this one while it is still closing.
        ASSERT_TRUE(waitUntil([&] { return dialogMessage() == nullptr; })) << answer;
    }
    EXPECT_TRUE(waitUntil([this] { return named<QWidget>(hub, "cloudEmptyAccountsCard") != nullptr; }));
}

} // namespace
} // namespace vantrel
