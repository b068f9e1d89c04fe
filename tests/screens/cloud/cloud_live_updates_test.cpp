// The transfer page and the hub while transfers run: the queue's frequent notices change the shown
// values in place, so a press on a row's button is released on that same button, and the hub's cards
// stay where they are. The hub's list loads again when a finger pulls it down, once it has loaded.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest/qtesttouch.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/cloud_browser_texts.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_transfer_queue.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/presentation/card_parts.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"
#include "widgets/pull_to_refresh.h"

namespace vantrel {
namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Runs what is queued now, the deferred deletions included.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

template <class T> T* named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

QPointingDevice& touchScreen() {
    static QPointingDevice* const device = QTest::createTouchDevice();
    return *device;
}

class CloudLiveUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        touchScreen();
        scope.resize(600, 800);
        scope.show();
        hub->present(state->facades().cloud);
        ASSERT_TRUE(waitUntil([this] { return !hub->isLoading(); }));
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.secrets = std::make_unique<MemorySecretStore>();
        return std::make_unique<AppState>(std::move(dependencies));
    }

    CloudTransferQueueService& queue() { return state->testAccess().cloud().queue(); }

    // A download of an account that does not exist: it fails at once and waits in the history.
    CloudTransferQueueService::Task failedDownload() {
        const auto task = QCoro::waitFor(queue().enqueueDownload("nobody", "a.txt", std::nullopt, "webdav", "/a.txt",
                                                                 "/a.txt", services.folders.root(), std::nullopt));
        EXPECT_TRUE(waitUntil([&task] { return task->status == CloudTransferStatus::failed; }));
        return task;
    }

    CloudTransferPage* openTransfers() {
        CloudTransferPage::open(hub, state->facades().cloud);
        auto* stack = CloudPageStack::find(hub);
        return stack != nullptr ? qobject_cast<CloudTransferPage*>(stack->top()) : nullptr;
    }

    StateServicesFixture services;
    std::unique_ptr<AppState> state = makeState();
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub};
};

TEST_F(CloudLiveUpdatesTest, TheQueuesNoticesKeepTheRowsAndTheirButtons) {
    const auto task = failedDownload();
    CloudTransferPage* page = openTransfers();
    ASSERT_NE(page, nullptr);
    page->tabs().setCurrentIndex(1);
    QPointer<QWidget> row = named<QWidget>(page->tabs().currentWidget(), "transferRow");
    QPointer<QAbstractButton> retry = named<QAbstractButton>(page->tabs().currentWidget(), "transferRetry");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(retry, nullptr);
    auto* error = named<ElidedText>(row, "transferError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("云盘账号不存在或凭据失效")) << "no \"Bad state: \"";

    // A running task's progress notices: the same row and button, showing the current values.
    task->speedBytesPerSec = 2048;
    for (int notice = 0; notice < 3; ++notice) {
        Q_EMIT queue().changed();
        settle();
    }
    ASSERT_FALSE(row.isNull());
    ASSERT_FALSE(retry.isNull());
    EXPECT_TRUE(named<QLabel>(row, "transferStatus")->text().endsWith(QStringLiteral("2.0 KB/s")));

    // A press that spans a notice is a click on the button pressed.
    bool retried = false;
    QObject::connect(&queue(), &CloudTransferQueueService::changed, page, [&task, &retried] {
        retried = retried || task->status == CloudTransferStatus::queued || task->status == CloudTransferStatus::running;
    });
    const QPoint centre = retry->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, retry->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(retry, &press);
    Q_EMIT queue().changed();
    settle();
    ASSERT_FALSE(retry.isNull()) << "the button was made again under the pointer";
    QMouseEvent release(QEvent::MouseButtonRelease, centre, retry->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(retry, &release);
    EXPECT_TRUE(waitUntil([&retried] { return retried; }));
}

TEST_F(CloudLiveUpdatesTest, TheHubKeepsItsCardsWhileTransfersNotifyAndUpdatesItsTransferLine) {
    const auto transferLine = [this] {
        return QPointer<ElidedText>(named<ElidedText>(named<QWidget>(hub, "cloudTransferCard"), "rowSubtitle"));
    };
    ASSERT_NE(transferLine(), nullptr);
    EXPECT_EQ(transferLine()->text(), QStringLiteral("暂无进行中的上传、下载任务"));
    EXPECT_EQ(transferLine()->maxLines(), 2);

    // Looking for the missing account may change the account list, which rebuilds the cards; the
    // transfer notices after it must not.
    const auto task = failedDownload();
    settle();
    QPointer<QWidget> status = named<QWidget>(hub, "cloudStatusCard");
    ASSERT_NE(status, nullptr);
    QPointer<ElidedText> line = transferLine();
    ASSERT_NE(line, nullptr);
    task->status = CloudTransferStatus::paused; // as a paused task reads
    Q_EMIT queue().changed();
    settle();
    ASSERT_FALSE(status.isNull()) << "a transfer notice rebuilt the cards";
    EXPECT_EQ(line->text(), QStringLiteral("1 已暂停"));
    task->status = CloudTransferStatus::failed;
}

// The pull of a hub that has loaded and made its list: with both services loaded the refresh ends
// within the touch's own handler, and the list it replaces (with the pull and its ring) must outlive
// that handler.
TEST_F(CloudLiveUpdatesTest, PullingTheLoadedHubDownLoadsItAgainAfterTheTouch) {
    settle(); // every rebuild the loading scheduled has run: the list pulled is the one the user sees
    QPointer<QScrollArea> list = named<QScrollArea>(hub, "cloudHubList");
    ASSERT_NE(list, nullptr);
    QPointer<PullToRefresh> pull = list->findChild<PullToRefresh*>();
    ASSERT_NE(pull, nullptr);
    QSignalSpy loaded(&state->facades().cloud, &CloudFacade::accountsChanged);
    QWidget& window = *hub->window();
    const QPoint start = list->mapTo(&window, QPoint(list->width() / 2, 40));
    QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &touchScreen(), false);
    finger.press(0, start, &window).commit();
    for (int step = 1; step <= 6; ++step) {
        finger.move(0, start + QPoint(0, 25 * step), &window).commit();
    }
    // Sent without running the queued events afterwards: what the release itself did is what is seen.
    finger.release(0, start + QPoint(0, 150), &window).commit(false);
    ASSERT_FALSE(pull.isNull()) << "the refresh deleted the list under the touch that ran it";
    EXPECT_TRUE(waitUntil([&loaded] { return loaded.count() >= 1; })) << "the pull loaded the accounts again";
    // The loading ends in a new list.
    EXPECT_TRUE(waitUntil([&list] { return list.isNull(); }));
    EXPECT_NE(named<QScrollArea>(hub, "cloudHubList"), nullptr);
}

// A row is as tall as its texts: a title in a large font is not cut at the row's 60 pixels.
TEST(CloudListRowTest, ARowGrowsWithItsTexts) {
    QWidget card;
    auto* row = cloudListRow(QStringLiteral("cloud"), QStringLiteral("Dropbox"), QStringLiteral("Synology"), &card);
    QFont big = row->findChild<QLabel*>(QStringLiteral("rowTitle"))->font();
    big.setPixelSize(48);
    row->findChild<QLabel*>(QStringLiteral("rowTitle"))->setFont(big);
    const int needed = row->findChild<QLabel*>(QStringLiteral("rowTitle"))->sizeHint().height() +
                       row->findChild<ElidedText*>(QStringLiteral("rowSubtitle"))->sizeHint().height() + 16;
    EXPECT_GE(row->sizeHint().height(), needed);
    EXPECT_GE(row->minimumSizeHint().height(), needed);
    EXPECT_GE(row->heightForWidth(300), needed);
}

// A browser row's name takes two lines at most; the second is cut at its end with an ellipsis.
TEST(CloudItemRowTest, ANameTakesTwoLinesCutAtTheEnd) {
    QFont font;
    font.setPixelSize(15);
    const QString shortName = QStringLiteral("notes.txt");
    EXPECT_EQ(CloudItemDelegate::titleLinesFor(shortName, font, 300), QStringList{shortName});
    const QString longName = QStringLiteral("Holiday photos from the mountain trip with everyone in the summer of 2024 "
                                            "and the autumn after it.jpg");
    const QStringList lines = CloudItemDelegate::titleLinesFor(longName, font, 160);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(longName.startsWith(lines[0].trimmed()));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
}

} // namespace
} // namespace vantrel
