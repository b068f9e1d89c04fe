// The cloud browser without its widgets, against a real WebDAV server (nginx on 127.0.0.1): opening
// the account and listing, entering a folder and going back, the listing's failures, the commands and
// what they tell the user, the pick mode's downloads and the upload mode's rules.
#include <algorithm>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "app/facades/cloud_browser_model.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_server.h"
#include "state/state_services_fixture.h"
#include "support/temp_folder.h"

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

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<std::string> names(const std::vector<CloudDriveItem>& items) {
    std::vector<std::string> result;
    for (const CloudDriveItem& item : items) {
        result.push_back(item.name);
    }
    return result;
}

// What a browser told, in order, from the moment it is made.
struct Heard {
    explicit Heard(CloudBrowserModel& browser) {
        QObject::connect(&browser, &CloudBrowserModel::notice, &browser,
                         [this](const QString& text) { notices << text; });
        QObject::connect(&browser, &CloudBrowserModel::transferNotice, &browser,
                         [this](const QString& text) { transferNotices << text; });
        QObject::connect(&browser, &CloudBrowserModel::finished, &browser,
                         [this](const CloudBrowserResult& result) { finished.push_back(result); });
        QObject::connect(&browser, &CloudBrowserModel::itemsChanged, &browser, [this] { ++itemsChanged; });
    }

    QStringList notices;
    QStringList transferNotices;
    std::vector<CloudBrowserResult> finished;
    int itemsChanged = 0;
};

// Texts as one readable line for the comparisons.
std::string joined(const QStringList& texts) {
    return texts.join(QStringLiteral(" | ")).toStdString();
}

class CloudBrowserModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        QDir().mkpath(QString::fromStdString(server.root() + "/Pictures"));
        writeFile(server.root() + "/Pictures/sunset.png", "png");
        writeFile(server.root() + "/notes.txt", "hello");
        const WebDavAccountConfig config{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/"};
        const CloudResult<CloudAccount> added =
            QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(config));
        ASSERT_TRUE(added) << added.message();
        accountId = added.value().id;
    }

    // The state with its secrets in memory: no keyring here.
    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.secrets = std::make_unique<MemorySecretStore>();
        return std::make_unique<AppState>(std::move(dependencies));
    }

    // A browser whose file picker answers with `picked` (or throws `pickFailure`), once it has listed
    // its start folder.
    std::unique_ptr<CloudBrowserModel> open(CloudBrowserOptions options) {
        CloudBrowserServices services{state->testAccess().cloud(),
                                      [this]() -> QCoro::Task<std::vector<SelectedTransferFile>> {
                                          if (!pickFailure.empty()) {
                                              throw std::runtime_error(pickFailure);
                                          }
                                          co_return picked;
                                      },
                                      state->facades().cloud.texts()};
        auto browser = std::make_unique<CloudBrowserModel>(std::move(services), std::move(options));
        browser->start();
        EXPECT_TRUE(waitUntil([&browser] { return !browser->isLoading(); }));
        return browser;
    }
    std::unique_ptr<CloudBrowserModel> open(CloudBrowserMode mode = CloudBrowserMode::browse) {
        return open(CloudBrowserOptions{accountId, mode});
    }
    static const CloudDriveItem& item(const CloudBrowserModel& browser, const std::string& name) {
        for (const CloudDriveItem& entry : browser.items()) {
            if (entry.name == name) {
                return entry;
            }
        }
        ADD_FAILURE() << "no item " << name;
        static const CloudDriveItem none;
        return none;
    }
    std::vector<CloudTransferQueueService::Task> uploads() const {
        std::vector<CloudTransferQueueService::Task> found;
        for (const auto& task : state->testAccess().cloud().queue().tasks()) {
            if (task->direction == CloudTransferDirection::localToCloud) {
                found.push_back(task);
            }
        }
        return found;
    }

    WebDavServer server;
    StateServicesFixture services;
    std::unique_ptr<AppState> state = makeState();
    const CloudTexts text{state->facades().cloud.texts()};
    TempFolder local;
    std::string accountId;
    std::vector<SelectedTransferFile> picked;
    std::string pickFailure;
};

TEST_F(CloudBrowserModelTest, ListsTheAccountEntersAFolderRecordsItAndGoesBack) {
    std::unique_ptr<CloudBrowserModel> browser = open();
    ASSERT_FALSE(browser->errorText()) << browser->errorText()->toStdString();
    ASSERT_TRUE(browser->account());
    EXPECT_EQ(browser->account()->id, accountId);
    EXPECT_EQ(names(browser->items()), (std::vector<std::string>{"Pictures", "notes.txt"})) << "folders first";
    ASSERT_EQ(browser->folderStack().size(), 1u);
    EXPECT_EQ(browser->folderStack().front().name, text(TextKey::cloudRootFolder).toStdString());
    EXPECT_TRUE(browser->isAtStartFolder());

    Heard heard(*browser);
    QCoro::waitFor(browser->openFolder(item(*browser, "Pictures")));
    ASSERT_FALSE(browser->errorText());
    EXPECT_EQ(names(browser->items()), std::vector<std::string>{"sunset.png"});
    EXPECT_EQ(heard.itemsChanged, 1);
    ASSERT_EQ(browser->folderStack().size(), 2u);
    EXPECT_EQ(browser->folderStack().back().name, "Pictures");
    EXPECT_FALSE(browser->isAtStartFolder());
    ASSERT_FALSE(state->testAccess().cloud().drives().recentPaths().empty());
    EXPECT_EQ(state->testAccess().cloud().drives().recentPaths().front().pathLabel,
              text(TextKey::cloudRootFolder).toStdString() + " / Pictures");

    EXPECT_FALSE(QCoro::waitFor(browser->goUp())) << "one folder up";
    EXPECT_EQ(browser->folderStack().size(), 1u);
    EXPECT_EQ(names(browser->items()), (std::vector<std::string>{"Pictures", "notes.txt"}));
    EXPECT_TRUE(QCoro::waitFor(browser->goUp())) << "at the start folder the browser may close";
}

TEST_F(CloudBrowserModelTest, AListingThatFailsShowsItsErrorAndNoItems) {
    struct Row {
        const char* name;
        std::string account;
        std::optional<std::string> folder;
        std::optional<QString> error; // nothing: any text
    };
    const Row rows[] = {
        {"unknown account", "no-such-account", std::nullopt, text(TextKey::cloudAccountMissing)},
        {"missing folder", accountId, "/dav/gone/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CloudBrowserOptions options{row.account};
        options.initialFolderId = row.folder;
        std::unique_ptr<CloudBrowserModel> browser = open(std::move(options));
        ASSERT_TRUE(browser->errorText());
        EXPECT_FALSE(browser->errorText()->isEmpty());
        if (row.error) {
            EXPECT_EQ(*browser->errorText(), *row.error);
        }
        EXPECT_TRUE(browser->items().empty());
        EXPECT_FALSE(browser->errorAsksToReconnect());
        EXPECT_FALSE(browser->isBusy());
    }
}

TEST_F(CloudBrowserModelTest, EachDriveCommandTellsItsOutcomeAndListsTheFolderAgain) {
    std::unique_ptr<CloudBrowserModel> browser = open();
    Heard heard(*browser);

    QCoro::waitFor(browser->createFolderNamed(QStringLiteral("  Album 2024 ")));
    EXPECT_EQ(names(browser->items()), (std::vector<std::string>{"Album 2024", "Pictures", "notes.txt"}));
    EXPECT_FALSE(browser->isBusy());
    QCoro::waitFor(browser->createFolderNamed(QStringLiteral("   ")));

    const QStringList& told = heard.notices;
    ASSERT_EQ(told.size(), 1) << joined(told) << " (a blank name does nothing)";
    EXPECT_EQ(told[0], text(TextKey::cloudFolderCreated, {{"{name}", QStringLiteral("Album 2024")}}));
    EXPECT_TRUE(heard.transferNotices.isEmpty());

    QCoro::waitFor(browser->openFolder(item(*browser, "Pictures")));
    QCoro::waitFor(browser->enqueueDownload(item(*browser, "sunset.png")));
    EXPECT_EQ(joined(heard.transferNotices),
              text(TextKey::cloudQueuedDownload, {{"{name}", QStringLiteral("sunset.png")}}).toStdString());
}

TEST_F(CloudBrowserModelTest, ThePickModeDownloadsTheSelectedFilesAndClosesWithThem) {
    std::unique_ptr<CloudBrowserModel> browser = open(CloudBrowserMode::pickDownload);
    Heard heard(*browser);
    QCoro::waitFor(browser->downloadSelected());
    EXPECT_TRUE(heard.finished.empty()) << "nothing selected: nothing happens";

    browser->toggleSelected(item(*browser, "notes.txt").id);
    browser->toggleSelected(item(*browser, "Pictures").id);
    browser->toggleSelected(item(*browser, "Pictures").id);
    EXPECT_EQ(browser->selection().size(), 1u);
    QCoro::waitFor(browser->downloadSelected());
    ASSERT_EQ(heard.finished.size(), 1u);
    const CloudBrowserResult& result = heard.finished.front();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(result->front().displayName, "notes.txt");
    EXPECT_EQ(readFile(result->front().localPath), "hello");
    EXPECT_TRUE(browser->isBusy()) << "the browser closes busy";
}

TEST_F(CloudBrowserModelTest, TheUploadModeQueuesOnlyAReadableFileIntoTheShownFolder) {
    const std::string file = local.path() + "/track.bin";
    writeFile(file, QByteArray(2048, 'x'));
    struct Row {
        const char* name;
        CloudBrowserMode mode;
        std::optional<std::string> localPath;
        QString notice;            // what the user is told (empty: nothing)
        QString transferNotice;    // likewise, for the queue
        bool closes;
    };
    const Row rows[] = {
        {"a readable file", CloudBrowserMode::upload, file, QString(),
         text(TextKey::cloudQueuedUpload, {{"{name}", QStringLiteral("Track")}}), true},
        {"a file that is gone", CloudBrowserMode::upload, local.path() + "/gone.bin",
         text(TextKey::cloudUploadQueueFailed, {{"{reason}", text(TextKey::cloudLocalFileUnreadable)}}), QString(),
         false},
        {"a folder", CloudBrowserMode::upload, local.path(),
         text(TextKey::cloudUploadQueueFailed, {{"{reason}", text(TextKey::cloudLocalFileUnreadable)}}), QString(),
         false},
        {"no file given", CloudBrowserMode::upload, std::nullopt, QString(), QString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t uploadsBefore = uploads().size();
        CloudBrowserOptions options{accountId, row.mode};
        options.uploadLocalPath = row.localPath;
        options.uploadFileName = "Track";
        std::unique_ptr<CloudBrowserModel> browser = open(std::move(options));
        QCoro::waitFor(browser->openFolder(item(*browser, "Pictures")));
        Heard heard(*browser);
        QCoro::waitFor(browser->uploadHere());
        EXPECT_EQ(joined(heard.notices), row.notice.toStdString());
        EXPECT_EQ(joined(heard.transferNotices), row.transferNotice.toStdString());
        ASSERT_EQ(heard.finished.size(), row.closes ? 1u : 0u);
        if (row.closes) {
            EXPECT_EQ(heard.finished.front(), CloudBrowserResult(std::vector<CloudPickedFile>{}));
            ASSERT_EQ(uploads().size(), uploadsBefore + 1);
            const CloudTransferQueueService::Task task = uploads().front();
            EXPECT_EQ(task->displayName, "Track");
            EXPECT_EQ(task->totalBytes, 2048);
            EXPECT_EQ(CloudDriveService::normalizeListFolderId(task->remoteFolderId),
                      CloudDriveService::normalizeListFolderId(browser->folderStack().back().folderId));
        } else {
            EXPECT_EQ(uploads().size(), uploadsBefore);
            EXPECT_FALSE(browser->isBusy());
        }
    }
}

TEST_F(CloudBrowserModelTest, PickedLocalFilesAreQueuedAndFoldersOrPickerFailuresAreTold) {
    const std::string file = local.path() + "/a.bin";
    writeFile(file, "abc");
    struct Row {
        const char* name;
        std::vector<SelectedTransferFile> picked;
        std::string failure;
        QString notice;
        QString transferNotice;
    };
    SelectedTransferFile folder;
    folder.path = local.path();
    folder.isDirectory = true;
    SelectedTransferFile one;
    one.path = file;
    one.bytes = 3;
    const Row rows[] = {
        {"nothing picked", {}, "", QString(), QString()},
        {"only a folder", {folder}, "", text(TextKey::cloudChooseFilesNotFolder), QString()},
        {"the host failed", {}, "no host", text(TextKey::cloudUploadQueueFailed, {{"{reason}", QStringLiteral("no host")}}),
         QString()},
        {"a folder and a file", {folder, one}, "", QString(),
         text(TextKey::cloudQueuedUploads, {{"{count}", QStringLiteral("1")}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        picked = row.picked;
        pickFailure = row.failure;
        std::unique_ptr<CloudBrowserModel> browser = open();
        Heard heard(*browser);
        QCoro::waitFor(browser->pickAndUpload());
        EXPECT_EQ(joined(heard.notices), row.notice.toStdString());
        EXPECT_EQ(joined(heard.transferNotices), row.transferNotice.toStdString());
        EXPECT_FALSE(browser->isBusy());
    }
    EXPECT_TRUE(waitUntil([this] {
        return std::ranges::any_of(uploads(), [](const auto& task) { return task->status == CloudTransferStatus::completed; });
    }));
    EXPECT_EQ(readFile(server.root() + "/a.bin"), "abc");
}

} // namespace
} // namespace vantrel
