// The application's cloud drives against a real WebDAV server (nginx on 127.0.0.1): a download the
// transfer queue finished goes to the media library's import before its task completes, and a failed
// import fails the task with the import's text.
#include "app/cloud_drives.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_server.h"
#include "state/state_services_fixture.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using Status = CloudTransferStatus;

// One call of the import, with the status its task had then.
struct Imported {
    std::string localPath;
    std::string displayName;
    std::int64_t bytes = 0;
    Status taskStatus = Status::queued;
};

class CloudDrivesImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        for (const char* name : {"kept.txt", "refused.txt"}) {
            QFile file(QString::fromStdString(server.root() + "/" + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("hello");
        }
        CloudDrivesDependencies dependencies;
        dependencies.secrets = std::make_unique<MemorySecretStore>();
        cloud = std::make_unique<CloudDrives>(
            fixture.services, CloudDrives::Folders{folder.path(), folder.path(), folder.path()},
            std::move(dependencies),
            [this](std::string localPath, std::string displayName, std::int64_t bytes) {
                return importDownload(std::move(localPath), std::move(displayName), bytes);
            },
            nullptr);
        const CloudResult<CloudAccount> added = QCoro::waitFor(cloud->drives().addWebDavAccount(
            WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", std::nullopt}));
        ASSERT_TRUE(added) << added.message();
        accountId = added.value().id;
        const CloudResult<CloudFolderListing> root =
            QCoro::waitFor(cloud->drives().listFolderCached(accountId, std::nullopt));
        ASSERT_TRUE(root) << root.message();
        files = root.value().items;
    }

    QCoro::Task<CloudResult<>> importDownload(std::string localPath, std::string displayName, std::int64_t bytes) {
        const auto& tasks = cloud->queue().tasks();
        const auto task = std::ranges::find_if(tasks, [&](const auto& each) { return each->displayName == displayName; });
        imports.push_back({localPath, displayName, bytes, task == tasks.end() ? Status::queued : (*task)->status});
        if (displayName == "refused.txt") {
            co_return cloudError("导入媒体库失败");
        }
        co_return CloudResult<>();
    }

    // Queues the download of the root's file `name` and waits until its task has ended.
    CloudTransferQueueService::Task download(const std::string& name) {
        const auto file = std::ranges::find_if(files, [&](const CloudDriveItem& item) { return item.name == name; });
        EXPECT_NE(file, files.end()) << name;
        if (file == files.end()) {
            return nullptr;
        }
        auto task = QCoro::waitFor(cloud->queue().enqueueDownload(accountId, name, std::nullopt, "webdav", file->id,
                                                                  file->path, cloud->downloadDirectory(),
                                                                  file->sizeBytes));
        EXPECT_TRUE(QTest::qWaitFor([&task] { return !isActiveCloudTransferStatus(task->status); }, 10000)) << name;
        return task;
    }

    StateServicesFixture fixture;
    WebDavServer server;
    TempFolder folder;
    std::unique_ptr<CloudDrives> cloud;
    std::string accountId;
    std::vector<CloudDriveItem> files;
    std::vector<Imported> imports;
};

TEST_F(CloudDrivesImportTest, AFinishedDownloadIsImportedBeforeItsTaskCompletes) {
    const auto task = download("kept.txt");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->status, Status::completed) << task->errorMessage.value_or("");
    ASSERT_EQ(imports.size(), 1u);
    ASSERT_TRUE(task->localPath);
    EXPECT_EQ(imports[0].localPath, *task->localPath);
    EXPECT_EQ(imports[0].displayName, "kept.txt");
    EXPECT_EQ(imports[0].bytes, 5);
    EXPECT_EQ(imports[0].taskStatus, Status::running) << "imported while the task still ran";
}

TEST_F(CloudDrivesImportTest, AFailedImportFailsTheTaskWithTheImportsText) {
    const auto task = download("refused.txt");
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(task->status, Status::failed);
    EXPECT_EQ(task->errorMessage, "导入媒体库失败");
    EXPECT_EQ(task->errorCode, "transfer_error");
    // The file stays where it was saved.
    ASSERT_TRUE(task->localPath);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(*task->localPath)));
}

} // namespace
} // namespace vantrel
