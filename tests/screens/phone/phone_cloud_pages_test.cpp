// The cloud pages as the phone layout opens them (the cloud tab's hub, then an account's row or the
// hub's cards, or a conversation's drive button), under a finger and a mouse: their lists scroll by
// finger; a tap opens the row it began on, and a press that moves (a scroll, a pull, a mouse dragged to
// another row) opens nothing; a held press on a file opens its menu.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/webdav_server.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/phone/phone_attachment_panel.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_composer.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-peer01";

// A finger put down on `widget` at `at` and lifted there.
void fingerTap(QWidget& widget, QPoint at) {
    fingerDrag(widget, at, QPoint(), 0);
}

void fingerTap(QWidget& widget) {
    fingerTap(widget, widget.rect().center());
}

// A finger held on `widget` at `at` until `done` holds (or the wait ends), then lifted there; whether
// `done` held.
bool fingerHold(QWidget& widget, QPoint at, const std::function<bool()>& done) {
    QWidget& window = *widget.window();
    const QPoint point = widget.mapTo(&window, at);
    QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &phoneTouchScreen(), false);
    finger.press(0, point, &window).commit();
    const bool held = waitUntil(done);
    finger.release(0, point, &window).commit();
    return held;
}

// The left mouse button pressed on `widget` at `from`, moved to `to` in `steps` and let go there.
void mouseDrag(QWidget& widget, QPoint from, QPoint to, int steps) {
    const auto send = [&widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= steps; ++step) {
        send(QEvent::MouseMove, from + (to - from) * step / steps, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The object names of a menu's entries, in order.
QStringList actionNames(const QMenu& menu) {
    QStringList names;
    for (const QAction* action : menu.actions()) {
        names << action->objectName();
    }
    return names;
}

// Runs what is queued now, the deferred rebuilds and deletions included.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The phone layout with one WebDAV account on a real server (nginx on 127.0.0.1).
struct PhoneCloudPagesTest : PhoneStateFixture {
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        const auto added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(
            WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", std::nullopt}));
        ASSERT_TRUE(added.ok()) << added.message();
        accountId = added.value().id;
    }

    void addFolders(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server.root() + "/" + name)));
        }
    }

    // The phone layout's cloud tab, chosen by finger, once its hub lists the account.
    CloudHubScreen& openCloudTab() {
        PhoneShell& shell = showPhoneShell();
        fingerTap(child<QWidget>(shell.tabBar(), QStringLiteral("cloudTab")));
        auto& hub = static_cast<CloudHubScreen&>(
            static_cast<PhoneHostedPage*>(shell.tabRoot(PhoneTabIndex::cloud))->screen());
        if (!waitUntil([&hub] {
                return hub.isVisible() && !hub.isLoading() &&
                       hub.findChild<QPushButton*>(QStringLiteral("cloudAccountRow")) != nullptr;
            })) {
            throw std::runtime_error("the cloud tab shows no account");
        }
        settle();
        return hub;
    }

    template <class Page> Page* topPage(CloudHubScreen& hub) {
        CloudPageStack* pages = CloudPageStack::find(&hub);
        return pages != nullptr ? qobject_cast<Page*>(pages->top()) : nullptr;
    }

    // The account's browser, opened by a finger on its row in the cloud tab and listed.
    CloudBrowserScreen& browseAccount() {
        CloudHubScreen& hub = openCloudTab();
        fingerTap(child<QPushButton>(hub, QStringLiteral("cloudAccountRow")));
        CloudBrowserScreen* browser = topPage<CloudBrowserScreen>(hub);
        if (browser == nullptr || !waitUntil([browser] { return !browser->isLoading(); })) {
            throw std::runtime_error("the account's row opened no browser");
        }
        if (browser->model().errorText()) {
            throw std::runtime_error(browser->model().errorText()->toStdString());
        }
        settle();
        return *browser;
    }

    // The point in the middle of the row showing `name` (before its "more" end), in the list's viewport.
    static QPoint rowPoint(CloudItemListView& list, const std::string& name) {
        const auto& items = static_cast<const CloudItemModel*>(list.model())->items();
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row].name == name) {
                const QRect box = list.visualRect(list.model()->index(static_cast<int>(row), 0));
                return {box.left() + box.width() / 3, box.center().y()};
            }
        }
        throw std::runtime_error("no row shows " + name);
    }

    static std::string shownFolder(const CloudBrowserScreen& browser) {
        return browser.model().folderStack().back().name;
    }

    WebDavServer server;
    std::string accountId;
};

TEST_F(PhoneCloudPagesTest, AFingerDragScrollsTheFileListAndOpensNothingWhileATapOpensTheRowUnderIt) {
    for (int index = 0; index < 30; ++index) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server.root() + "/Folder " + std::to_string(100 + index))));
    }
    CloudBrowserScreen& browser = browseAccount();
    ASSERT_EQ(browser.model().items().size(), 30u);
    CloudItemListView& list = browser.listView();
    QWidget& viewport = *list.viewport();
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 300; })) << bar.maximum();
    ASSERT_EQ(bar.value(), 0);

    fingerDrag(viewport, QPoint(viewport.width() / 3, viewport.height() - 100), QPoint(0, -300), 12);
    EXPECT_TRUE(waitUntil([&] { return bar.value() > 100; })) << "the list did not follow the finger: " << bar.value();
    ASSERT_TRUE(waitUntil([&] { return QScroller::scroller(&viewport)->state() == QScroller::Inactive; }));
    settle();
    EXPECT_EQ(browser.model().folderStack().size(), 1u) << "the drag opened " << shownFolder(browser);

    // A finger that wobbles a little on a row is a tap: that row's folder opens.
    const QPoint at(viewport.width() / 3, viewport.height() / 2);
    const QModelIndex row = list.indexAt(at);
    ASSERT_TRUE(row.isValid());
    const std::string tapped = row.data().toString().toStdString();
    fingerDrag(viewport, at, QPoint(2, 1), 1);
    ASSERT_TRUE(waitUntil([&] { return browser.model().folderStack().size() == 2 && !browser.isLoading(); }));
    EXPECT_EQ(shownFolder(browser), tapped);
}

// The pull the offline banner asks for lists the folder again and enters no folder, neither the one
// where the finger went down nor the one where it lifts.
TEST_F(PhoneCloudPagesTest, PullingTheFileListDownListsTheFolderAgainAndOpensNoFolder) {
    addFolders({"Alpha", "Beta", "Gamma"});
    CloudBrowserScreen& browser = browseAccount();
    ASSERT_EQ(browser.model().items().size(), 3u);
    addFolders({"Delta"});
    QWidget& viewport = *browser.listView().viewport();
    fingerDrag(viewport, rowPoint(browser.listView(), "Alpha") - QPoint(0, 20), QPoint(0, 100), 6);
    ASSERT_TRUE(waitUntil([&] {
        return !browser.isLoading() &&
               (browser.model().folderStack().size() > 1 || browser.model().items().size() == 4);
    })) << "the pull did not list the folder again";
    settle();
    EXPECT_EQ(browser.model().folderStack().size(), 1u) << "the pull opened " << shownFolder(browser);
    EXPECT_EQ(browser.model().items().size(), 4u) << "the pull did not list the folder again";
}

// With a mouse, a press let go on another row opens neither row; a click opens its row.
TEST_F(PhoneCloudPagesTest, AMousePressDraggedToAnotherRowOpensNothing) {
    addFolders({"Alpha", "Beta", "Gamma"});
    CloudBrowserScreen& browser = browseAccount();
    CloudItemListView& list = browser.listView();
    QWidget& viewport = *list.viewport();
    mouseDrag(viewport, rowPoint(list, "Alpha"), rowPoint(list, "Beta"), 6);
    settle();
    EXPECT_EQ(browser.model().folderStack().size(), 1u) << "the drag opened " << shownFolder(browser);

    mouseDrag(viewport, rowPoint(list, "Beta"), rowPoint(list, "Beta"), 1);
    ASSERT_TRUE(waitUntil([&] { return browser.model().folderStack().size() == 2 && !browser.isLoading(); }));
    EXPECT_EQ(shownFolder(browser), "Beta");
}

// The transfer page and the add-account form, opened from the hub's cards, stand outside the cloud
// tab as the browser does; in a window too short for them they scroll by finger too.
TEST_F(PhoneCloudPagesTest, TheTransferPageAndTheAddAccountFormScrollByFinger) {
    for (int index = 0; index < 8; ++index) {
        const std::string name = "missing " + std::to_string(index) + ".txt";
        QCoro::waitFor(state->testAccess().cloud().queue().enqueueDownload(
            accountId, name, std::nullopt, "webdav", "/dav/" + name, "/dav/" + name,
            state->testAccess().cloud().downloadDirectory(), 4));
    }
    ASSERT_TRUE(waitUntil([this] { return state->testAccess().cloud().queue().activeTasks().empty(); }));
    CloudHubScreen& hub = openCloudTab();
    scope->resize(kPhoneWindow.width(), 420);
    settle();

    struct Page {
        const char* name;
        std::function<QAbstractScrollArea*()> open;
    };
    const Page pages[] = {
        {"add-account form",
         [&]() -> QAbstractScrollArea* {
             fingerTap(child<QPushButton>(hub, QStringLiteral("cloudAddAccount")));
             auto* page = topPage<AddCloudAccountPage>(hub);
             if (page == nullptr) {
                 return nullptr;
             }
             settle();
             fingerTap(child<QPushButton>(*page, QStringLiteral("providerWebDav")));
             return page->selectedProvider() == CloudProviderType::webdav ? page->findChild<QScrollArea*>() : nullptr;
         }},
        {"transfer page",
         [&]() -> QAbstractScrollArea* {
             fingerTap(child<QWidget>(hub, QStringLiteral("cloudTransferCard")));
             auto* page = topPage<CloudTransferPage>(hub);
             if (page == nullptr) {
                 return nullptr;
             }
             page->tabs().setCurrentIndex(1);
             return qobject_cast<QScrollArea*>(page->tabs().currentWidget());
         }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        QAbstractScrollArea* area = page.open();
        ASSERT_NE(area, nullptr) << "not opened";
        QScrollBar& bar = *area->verticalScrollBar();
        ASSERT_TRUE(waitUntil([&] { return area->isVisible() && bar.maximum() > 60; })) << bar.maximum();
        QWidget& viewport = *area->viewport();
        // From the page's margin, beside the fields and buttons.
        fingerDrag(viewport, QPoint(8, viewport.height() - 20), QPoint(0, -150), 10);
        EXPECT_TRUE(waitUntil([&] { return bar.value() > 30; }))
            << "the page did not follow the finger: " << bar.value();
        ASSERT_TRUE(waitUntil([&] { return QScroller::scroller(&viewport)->state() == QScroller::Inactive; }));
        CloudPageStack::close(CloudPageStack::find(&hub)->top());
        ASSERT_TRUE(waitUntil([&] { return CloudPageStack::find(&hub) == nullptr; }));
        settle();
    }
}

// A finger held on a file in the pick mode (a conversation's drive button) opens the file's menu, as
// a right click does, with "open" and "download to device"; lifting it chooses nothing, and the menu's
// download queues that file.
TEST_F(PhoneCloudPagesTest, AFingerHeldOnAFileInThePickModeOpensItsMenu) {
    std::ofstream(server.root() + "/notes.txt") << "hello";
    std::ofstream(server.root() + "/report.txt") << "figures";
    PhoneShell& shell = showPhoneShell();
    state->testAccess().conversations().addConversationContact(kPeer);
    addPeer(kPeer, "Pixel", PeerLinkState::disconnected);
    shell.navigator().push(new PhoneChatScreen(kPeer));
    auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([chat] { return chat->isVisible(); }));
    tap(chat->composer().panelToggle());
    PhoneTransferAction* drive = chat->composer().panel().cloudDriveAction();
    ASSERT_NE(drive, nullptr);
    tap(*drive);
    CloudBrowserScreen* browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        CloudPageStack* pages = CloudPageStack::find(chat);
        browser = pages != nullptr ? qobject_cast<CloudBrowserScreen*>(pages->top()) : nullptr;
        return browser != nullptr && !browser->isLoading() && browser->model().items().size() == 2;
    }));
    ASSERT_EQ(browser->options().mode, CloudBrowserMode::pickDownload);
    settle();

    CloudItemListView& list = browser->listView();
    QMenu* menu = nullptr;
    const bool opened = fingerHold(*list.viewport(), rowPoint(list, "notes.txt"), [&] {
        menu = browser->findChild<QMenu*>(QStringLiteral("cloudFileMenu"));
        return menu != nullptr && menu->isVisible();
    });
    ASSERT_TRUE(opened) << "no menu for the held finger";
    settle();
    ASSERT_TRUE(menu->isVisible()) << "lifting the finger closed the menu";
    EXPECT_EQ(actionNames(*menu), (QStringList{"open", "download", "select"}));
    EXPECT_TRUE(browser->model().selection().empty()) << "the held finger also chose the file";

    QAction* download = menu->findChild<QAction*>(QStringLiteral("download"));
    ASSERT_NE(download, nullptr);
    fingerTap(*menu, menu->actionGeometry(download).center());
    // Waited to its end, so no download is cut when the test ends.
    const auto& tasks = state->testAccess().cloud().queue().tasks();
    EXPECT_TRUE(waitUntil([&tasks] {
        return std::ranges::any_of(tasks, [](const auto& task) {
            return task->displayName == "notes.txt" && task->status == CloudTransferStatus::completed;
        });
    })) << "the menu's download did not download the held file";
    EXPECT_TRUE(browser->model().selection().empty());
}

// The mouse's button held on a file in the cloud tab's browser opens the same menu; letting it go
// opens nothing.
TEST_F(PhoneCloudPagesTest, AMouseButtonHeldOnAFileOpensItsMenu) {
    std::ofstream(server.root() + "/report.txt") << "figures";
    CloudBrowserScreen& browser = browseAccount();
    CloudItemListView& list = browser.listView();
    int activated = 0;
    QObject::connect(&list, &CloudItemListView::itemActivated, [&activated] { ++activated; });
    QWidget& viewport = *list.viewport();
    const QPointF at(rowPoint(list, "report.txt"));
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&viewport, &press);
    QMenu* menu = nullptr;
    const bool opened = waitUntil([&] {
        menu = browser.findChild<QMenu*>(QStringLiteral("cloudFileMenu"));
        return menu != nullptr && menu->isVisible();
    });
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&viewport, &release);
    ASSERT_TRUE(opened) << "no menu for the held button";
    settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(activated, 0) << "the release also opened the file";
    EXPECT_EQ(actionNames(*menu), (QStringList{"open", "download"}));
    menu->close();
}

} // namespace
} // namespace vantrel
