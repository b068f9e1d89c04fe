// The transfer queue moving 200 MB through the WebDAV provider against a real server: a pause and a
// cancel in the middle take effect at once, leave no partial file behind, and a resumed task finishes
// with every byte.

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_server.h"
#include "support/temp_folder.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

using Status = CloudTransferStatus;

constexpr qint64 kFileBytes = 200LL * 1000 * 1000;

// Runs the event loop until `done` holds or the deadline passes; whether it held.
bool runUntil(const std::function<bool()>& done, int deadlineMs = 60'000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return done();
}

void writeBigFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 31 % 253);
    }
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
        file.write(block.constData(), std::min<qint64>(block.size(), kFileBytes - written));
    }
}

qint64 sizeOf(const std::string& path) {
    return QFile(QString::fromStdString(path)).size();
}

class CloudTransferWebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with WebDAV is not installed";
        }
        const CloudResult<CloudAccount> added = QCoro::waitFor(drives.addWebDavAccount(
            WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", std::nullopt}));
        ASSERT_TRUE(added) << added.message();
        account = added.value();
    }

    // Pauses or cancels the task once it is well under way, and waits until it has stopped.
    void stopMidway(const CloudTransferQueueService::Task& task, bool cancel) {
        ASSERT_TRUE(runUntil([&] { return task->transferredBytes > kFileBytes / 10; }))
            << task->transferredBytes;
        ASSERT_LT(task->transferredBytes, kFileBytes);
        QCoro::waitFor(cancel ? queue.cancel(task->id) : queue.pause(task->id));
        ASSERT_TRUE(runUntil([&] { return task->status == (cancel ? Status::cancelled : Status::paused); }))
            << static_cast<int>(task->status);
    }

    WebDavServer server;
    TempFolder data;
    TempFolder local;
    SystemClock clock;
    MemorySecretStore secrets;
    QNetworkAccessManager network;
    CloudAccountStore store{data.path(), secrets, clock};
    CloudFolderCache cache{data.path(), clock};
    CloudDriveService drives{store, cache, clock, network};
    CloudTransferQueueService queue{data.path(), drives, clock};
    CloudAccount account;
};

TEST_F(CloudTransferWebDavTest, DownloadPausedMidwayLeavesNoPartAndResumesToTheLastByte) {
    writeBigFile(server.root() + "/big.bin");
    const auto task = QCoro::waitFor(queue.enqueueDownload(account.id, "big.bin", std::nullopt, "webdav", "/big.bin",
                                                           std::nullopt, local.path(), kFileBytes));
    stopMidway(task, false);
    // The run ended at once; the transfer it left stops at its next piece and takes its part file along.
    EXPECT_TRUE(runUntil([this] { return !QFile::exists(QString::fromStdString(local.filePath("big.bin.part"))); }));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local.filePath("big.bin"))));

    QCoro::waitFor(queue.resume(task->id));
    ASSERT_TRUE(runUntil([&] { return task->status == Status::completed || task->status == Status::failed; }));
    ASSERT_EQ(task->status, Status::completed) << task->errorMessage.value_or("");
    EXPECT_EQ(sizeOf(local.filePath("big.bin")), kFileBytes);
    EXPECT_EQ(task->transferredBytes, kFileBytes);
}

TEST_F(CloudTransferWebDavTest, UploadCancelledMidwayStoresNothingOnTheServer) {
    writeBigFile(local.filePath("up.bin"));
    const auto task =
        QCoro::waitFor(queue.enqueueUpload(account.id, "up.bin", local.filePath("up.bin"), "webdav", "/", kFileBytes));
    stopMidway(task, true);
    // The server may still be reading the aborted body; give it a moment to drop it.
    runUntil([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(server.root() + "/up.bin")));
    EXPECT_EQ(sizeOf(local.filePath("up.bin")), kFileBytes);
}

} // namespace
} // namespace vantrel
