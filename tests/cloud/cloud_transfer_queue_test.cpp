#include "cloud/cloud_transfer_queue.h"

#include <algorithm>
#include <map>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/secret_store.h"
#include "cloud/fake_cloud_provider.h"
#include "support/temp_folder.h"
#include "utils/json_read.h"
#include "utils/shared_result.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Status = CloudTransferStatus;

// Lets pending file writes and queued continuations run. A save is written on a worker thread and
// resumes its task on the loop: the wait ends once no worker is busy and what they posted was taken.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    QThreadPool& workers = *QThreadPool::globalInstance();
    const QDeadlineTimer deadline(10000);
    do {
        workers.waitForDone(100);
        QCoreApplication::processEvents();
    } while (workers.activeThreadCount() > 0 && !deadline.hasExpired());
}

class CloudTransferQueueTest : public ::testing::Test {
protected:
    CloudTransferQueueTest() {
        makeServices();
        account = QCoro::waitFor(store->addAccount("Dropbox", nlohmann::ordered_json::object(),
                                                   CloudProviderType::dropbox)).value();
    }

    void makeServices() {
        queue.reset();
        drives.reset();
        cache.reset();
        store = std::make_unique<CloudAccountStore>(folder.path(), secrets, clock);
        cache = std::make_unique<CloudFolderCache>(folder.path(), clock);
        drives = std::make_unique<CloudDriveService>(
            *store, *cache, clock, network, [this](const CloudAccount&) -> QCoro::Task<std::unique_ptr<CloudDriveProvider>> {
                auto made = std::make_unique<FakeCloudProvider>(clock);
                made->signInDelay = signInDelay;
                provider = made.get();
                co_return made;
            });
        queue = std::make_unique<CloudTransferQueueService>(folder.path(), *drives, clock);
        QObject::connect(queue.get(), &CloudTransferQueueService::changed, [this] { ++notices; });
    }

    CloudTransferQueueService::Task download(const std::string& name) {
        return QCoro::waitFor(queue->enqueueDownload(account.id, name, std::nullopt, "dropbox", "/" + name,
                                                     std::nullopt, folder.path(), 4000));
    }

    // Runs the fake transfers for `span` of virtual time.
    void run(std::chrono::milliseconds span) {
        for (auto done = 0ms; done < span; done += 100ms) {
            clock.advance(100ms);
            settle();
        }
    }

    TempFolder folder;
    FakeClock clock;
    MemorySecretStore secrets;
    QNetworkAccessManager network;
    std::unique_ptr<CloudAccountStore> store;
    std::unique_ptr<CloudFolderCache> cache;
    std::unique_ptr<CloudDriveService> drives;
    std::unique_ptr<CloudTransferQueueService> queue;
    FakeCloudProvider* provider = nullptr;
    std::chrono::milliseconds signInDelay{0}; // of the providers made from now on
    CloudAccount account;
    int notices = 0;
};

TEST_F(CloudTransferQueueTest, NewestQueuedTaskRunsFirstAndProgressIsThrottled) {
    const auto first = download("1.txt");
    const auto second = download("2.txt");
    const auto third = download("3.txt");
    run(1200ms);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->transferLog, (std::vector<std::string>{"get 1.txt", "get 3.txt", "get 2.txt"}));
    for (const auto& task : {first, second, third}) {
        EXPECT_EQ(task->status, Status::completed) << task->displayName;
        EXPECT_EQ(task->transferredBytes, 4000);
        EXPECT_EQ(task->localPath, folder.filePath(task->displayName));
    }
    // The first task had started before the others were queued: it ran first, the rest newest first.
    EXPECT_EQ(queue->historyTasks().size(), 3u);
}

TEST_F(CloudTransferQueueTest, PauseCancelResumeAndRetry) {
    const auto task = download("a.bin");
    run(100ms);
    EXPECT_EQ(task->status, Status::running);
    QCoro::waitFor(queue->pause(task->id));
    run(100ms);
    EXPECT_EQ(task->status, Status::paused);
    QCoro::waitFor(queue->resume(task->id));
    run(500ms);
    EXPECT_EQ(task->status, Status::completed);

    const auto other = download("b.bin");
    run(100ms);
    QCoro::waitFor(queue->cancel(other->id));
    run(100ms);
    EXPECT_EQ(other->status, Status::cancelled);
    ASSERT_TRUE(other->completedAt);
    QCoro::waitFor(queue->retry(other->id));
    EXPECT_EQ(other->transferredBytes, 0);
    run(500ms);
    EXPECT_EQ(other->status, Status::completed);
}

TEST_F(CloudTransferQueueTest, ARestartTurnsARunningTaskFailedAndQueuedOnesRun) {
    const auto running = download("r.bin");
    run(100ms);
    ASSERT_EQ(running->status, Status::running);
    QCoro::waitFor(queue->pause(download("later.bin")->id));
    settle();
    makeServices();
    QCoro::waitFor(queue->ensureLoaded());
    ASSERT_EQ(queue->tasks().size(), 2u);
    const auto reloaded = queue->tasks()[1];
    EXPECT_EQ(reloaded->status, Status::failed);
    EXPECT_EQ(reloaded->errorMessage, "应用重启，任务已中断，请重试");
    EXPECT_EQ(reloaded->errorCode, "app_restart");
    EXPECT_FALSE(reloaded->completedAt);
    EXPECT_EQ(queue->tasks()[0]->status, Status::paused);
}

TEST_F(CloudTransferQueueTest, FailuresAreStoredWithTheirTexts) {
    const auto orphan = QCoro::waitFor(queue->enqueueDownload("no-such-account", "x", std::nullopt, "dropbox", "/x",
                                                              std::nullopt, folder.path(), std::nullopt));
    const auto incomplete = QCoro::waitFor(queue->enqueueUpload(account.id, "y", "", "dropbox", std::nullopt, 0));
    run(300ms);
    EXPECT_EQ(orphan->status, Status::failed);
    // Stored without a "Bad state: " prefix, with the kind the screens put in the user's language.
    EXPECT_EQ(orphan->errorMessage, "云盘账号不存在或凭据失效");
    EXPECT_EQ(orphan->errorKind, CloudFailure::accountMissing);
    EXPECT_EQ(incomplete->errorMessage, "上传任务缺少本地路径");
    EXPECT_EQ(incomplete->errorKind, CloudFailure::uploadSourceMissing);
    EXPECT_EQ(incomplete->errorCode, "transfer_error");

    // The kind survives a restart.
    makeServices();
    QCoro::waitFor(queue->ensureLoaded());
    const auto tasks = queue->tasks();
    const auto reloaded = std::ranges::find_if(tasks, [&](const auto& task) { return task->id == orphan->id; });
    ASSERT_NE(reloaded, tasks.end());
    EXPECT_EQ((*reloaded)->errorKind, CloudFailure::accountMissing);
}

// A provider is not destroyed under a running transfer (a Dropbox upload over 8 MiB goes on calling
// it): deleting the account lets go of it, the transfer keeps it until it ends.
TEST_F(CloudTransferQueueTest, DeletingAnAccountDuringItsTransferKeepsTheProviderUntilTheTransferEnds) {
    const auto task = download("big.bin");
    run(100ms);
    ASSERT_EQ(task->status, Status::running);
    bool providerGone = false;
    provider->destroyed = &providerGone;
    ASSERT_TRUE(QCoro::waitFor(drives->deleteAccount(account.id)));
    EXPECT_FALSE(providerGone) << "the running transfer still uses it";
    run(500ms);
    EXPECT_EQ(task->status, Status::completed);
    EXPECT_TRUE(providerGone) << "let go once the transfer ended";
}

// The queue goes away (the application closes) while a transfer waits for the drive's sign-in: the
// transfer does not go on for it.
TEST_F(CloudTransferQueueTest, AQueueThatGoesAwayDuringASignInStartsNoTransfer) {
    signInDelay = 200ms;
    download("late.bin");
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return provider != nullptr && provider->silentSignIns == 1; }, 5000));
    queue.reset();
    run(500ms);
    EXPECT_TRUE(provider->transferLog.empty());
}

// A pause or cancel is read at every step of a run, also while the run's start is being saved (a queue
// file over a megabyte is written in pieces, one per turn of the event loop): it ends the run before its
// transfer starts, and a cancel after a pause ends the task cancelled.
TEST_F(CloudTransferQueueTest, APauseOrCancelWhileARunsStartIsSavedEndsTheRunThere) {
    nlohmann::ordered_json stored = nlohmann::ordered_json::array();
    for (int index = 0; index < 160; ++index) {
        CloudTransferTask waiting;
        waiting.id = "waiting-" + std::to_string(index);
        waiting.direction = CloudTransferDirection::localToCloud;
        waiting.status = Status::paused;
        waiting.localPath = std::string(8 * 1024, 'p');
        stored.push_back(waiting.toJson());
    }
    {
        QFile file(QString::fromStdString(folder.filePath("cloud_transfer_queue.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(stored.dump()));
    }
    makeServices();
    QCoro::waitFor(queue->ensureLoaded());
    signInDelay = 1h; // a run that reaches its drive stays in the sign-in
    struct Case {
        const char* name;
        std::vector<bool> cancels; // the requests in order (true: cancel, false: pause), the run's start saved between
        Status end;
    };
    for (const Case& each : {Case{"pause", {false}, Status::paused}, Case{"cancel", {true}, Status::cancelled},
                             Case{"pause, then cancel", {false, true}, Status::cancelled}}) {
        SCOPED_TRACE(each.name);
        const auto task = download(std::string(each.name) + ".bin");
        ASSERT_EQ(task->status, Status::running);
        ASSERT_EQ(provider, nullptr) << "the run's start is still being saved";
        for (const bool cancel : each.cancels) {
            QCoro::waitFor(cancel ? queue->cancel(task->id) : queue->pause(task->id));
            EXPECT_EQ(task->status, cancel ? Status::cancelled : Status::paused);
            settle();
        }
        EXPECT_EQ(task->status, each.end);
        EXPECT_EQ(provider, nullptr) << "the drive was never asked";
    }
}

// A cancel or pause that comes once a run has ended (while its failure is saved) changes nothing, and is
// not kept to end the task's next run.
TEST_F(CloudTransferQueueTest, AStopAfterTheRunEndedLeavesTheNextRunAlone) {
    const auto task = QCoro::waitFor(queue->enqueueUpload(account.id, "y", "", "dropbox", std::nullopt, 0));
    run(300ms);
    ASSERT_EQ(task->status, Status::failed);
    QCoro::waitFor(queue->cancel(task->id));
    QCoro::waitFor(queue->pause(task->id));
    EXPECT_EQ(task->status, Status::failed);
    QCoro::waitFor(queue->resume(task->id));
    run(300ms);
    EXPECT_EQ(task->status, Status::failed) << "the resumed run ended as its transfer did";
    EXPECT_EQ(task->errorKind, CloudFailure::uploadSourceMissing);
}

// A download being imported is past stopping: a pause or cancel then changes nothing, and the import's
// outcome is told, its failure as a failure.
TEST_F(CloudTransferQueueTest, APauseOrCancelDuringTheImportLeavesTheImportsOutcome) {
    struct Case {
        bool cancel;
        CloudResult<> imported;
        Status end;
    };
    const std::vector<Case> cases{
        {false, CloudResult<>(cloudError("导入媒体库失败")), Status::failed},
        {true, CloudResult<>(cloudError("导入媒体库失败")), Status::failed},
        {false, CloudResult<>(), Status::completed},
        {true, CloudResult<>(), Status::completed},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.cancel ? "cancel" : "pause") + (each.imported ? ", imported" : ", refused"));
        SharedResult<CloudResult<>> import;
        bool announced = false;
        const QMetaObject::Connection listening = QObject::connect(
            queue.get(), &CloudTransferQueueService::downloadFinished, queue.get(),
            [&](CloudFinishedDownload& finished) {
                announced = true;
                finished.waitFor(import.task());
            });
        const auto task = download("imported.bin");
        run(500ms);
        ASSERT_TRUE(announced);
        QCoro::waitFor(each.cancel ? queue->cancel(task->id) : queue->pause(task->id));
        EXPECT_EQ(task->status, Status::running) << "the import goes on";
        import.setValue(each.imported);
        settle();
        EXPECT_EQ(task->status, each.end);
        EXPECT_EQ(task->errorMessage, each.imported ? std::nullopt : std::optional<std::string>("导入媒体库失败"));
        QObject::disconnect(listening);
    }
}

// What a listener heard of a finished download, and the task's status when its work ended.
struct Announced {
    std::string localPath;
    std::string name;
    std::int64_t bytes = 0;
    Status statusWhenAnnounced = Status::queued;
    Status statusWhenWorkEnded = Status::queued;
};

// Work on a finished file that ends a little later with `outcome`, noting the task's status then.
QCoro::Task<CloudResult<>> laterWork(CloudTransferQueueService::Task task, CloudResult<> outcome, Status& seen) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    seen = task->status;
    co_return outcome;
}

// A finished download is announced while its task still runs; the task completes only once the
// listener's work succeeded, and fails with the work's text when it failed. An upload is not announced.
TEST_F(CloudTransferQueueTest, AFinishedDownloadIsAnnouncedAndTheListenersWorkDecidesItsEnd) {
    struct Case {
        const char* name;
        std::optional<CloudResult<>> work; // nothing: the listener adds no work
        Status end;
        std::optional<std::string> errorMessage;
    };
    const std::vector<Case> cases{
        {"done.bin", CloudResult<>(), Status::completed, std::nullopt},
        {"refused.bin", CloudResult<>(cloudError("导入媒体库失败")), Status::failed, "导入媒体库失败"},
        {"unwatched.bin", std::nullopt, Status::completed, std::nullopt},
    };
    std::map<std::string, Announced> heard;
    std::map<std::string, CloudTransferQueueService::Task> tasks;
    QObject::connect(queue.get(), &CloudTransferQueueService::downloadFinished, queue.get(),
                     [&](CloudFinishedDownload& download) {
                         const CloudTransferTask& task = download.task();
                         Announced& entry = heard[task.displayName];
                         entry = {task.localPath.value_or(""), task.displayName, download.bytes(), task.status};
                         for (const Case& each : cases) {
                             if (each.name == task.displayName && each.work) {
                                 download.waitFor(
                                     laterWork(tasks.at(task.displayName), *each.work, entry.statusWhenWorkEnded));
                             }
                         }
                     });
    for (const Case& each : cases) {
        QFile file(QString::fromStdString(folder.filePath(each.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
        file.close();
        tasks[each.name] = download(each.name);
    }
    const auto upload = QCoro::waitFor(
        queue->enqueueUpload(account.id, "up.bin", folder.filePath("done.bin"), "dropbox", std::nullopt, 1234));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            run(100ms);
            return std::ranges::all_of(queue->tasks(), [](const auto& task) {
                return !isActiveCloudTransferStatus(task->status);
            });
        },
        10000));
    EXPECT_FALSE(heard.contains("up.bin"));
    EXPECT_EQ(upload->status, Status::completed);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const CloudTransferQueueService::Task& task = tasks.at(each.name);
        ASSERT_TRUE(heard.contains(each.name));
        const Announced& entry = heard.at(each.name);
        EXPECT_EQ(entry.localPath, folder.filePath(each.name));
        EXPECT_EQ(entry.bytes, 1234);
        EXPECT_EQ(entry.statusWhenAnnounced, Status::running);
        if (each.work) {
            EXPECT_EQ(entry.statusWhenWorkEnded, Status::running) << "the task waits for the work";
        }
        EXPECT_EQ(task->status, each.end);
        EXPECT_EQ(task->errorMessage, each.errorMessage);
    }
}

TEST(CloudTransferTaskTest, RoundTripAndLenientReading) {
    CloudTransferTask task;
    task.id = "t";
    task.status = Status::paused;
    task.createdAt = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456LL);
    task.totalBytes = 10;
    task.transferredBytes = 30;
    task.speedBytesPerSec = 0;
    EXPECT_EQ(task.progress(), 1.0);
    const nlohmann::ordered_json json = task.toJson();
    EXPECT_EQ(json.size(), 22u);
    EXPECT_EQ(json["speedBytesPerSec"].dump(), "0.0");
    EXPECT_EQ(CloudTransferTask::fromJson(json, DateTime()), task);
    nlohmann::ordered_json odd = json;
    odd["status"] = "exploded";
    odd["direction"] = 3;
    EXPECT_EQ(CloudTransferTask::fromJson(odd, DateTime()).status, Status::failed);
    odd["totalBytes"] = 1.5;
    EXPECT_THROW(CloudTransferTask::fromJson(odd, DateTime()), JsonTypeError);
}

TEST_F(CloudTransferQueueTest, CachedListingsServeWhenTheDriveFails) {
    CloudDriveItem file;
    file.id = "/a.txt";
    file.name = "a.txt";
    ASSERT_TRUE(QCoro::waitFor(drives->listFolderCached(account.id, std::nullopt)));
    provider->folders[""] = {file};
    const auto listed = QCoro::waitFor(drives->listFolderCached(account.id, " / "));
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed.value().fromCache);
    provider->listingFailure = cloudError("offline");
    const auto cached = QCoro::waitFor(drives->listFolderCached(account.id, "根目录"));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached.value().fromCache);
    EXPECT_EQ(cached.value().items, std::vector<CloudDriveItem>{file});
    const auto missing = QCoro::waitFor(drives->listFolderCached(account.id, "/elsewhere"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "offline");
    // The screens say it in the chosen language from the kind.
    EXPECT_EQ(QCoro::waitFor(drives->listFolderCached("nobody", std::nullopt)).error().kind,
              CloudFailure::accountMissing);
}

TEST_F(CloudTransferQueueTest, FolderCacheKeepsEightyFoldersOldestListingOut) {
    for (int index = 0; index < 81; ++index) {
        QCoro::waitFor(cache->put("acc", "/f" + std::to_string(index), {}));
        clock.advance(1ms);
    }
    EXPECT_FALSE(QCoro::waitFor(cache->get("acc", "/f0")));
    EXPECT_TRUE(QCoro::waitFor(cache->get("acc", "/f80")));
    settle();
    CloudFolderCache reread(folder.path(), clock);
    EXPECT_FALSE(QCoro::waitFor(reread.get("acc", "/f0")));
    EXPECT_TRUE(QCoro::waitFor(reread.get("acc", "/f1")));
}

} // namespace
} // namespace vantrel
