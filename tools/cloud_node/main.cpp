// A headless client of one WebDAV drive: signs in through the drive service and runs one command
// through it and the transfer queue, for scripts and tests.
//
// Usage: cloud_node --webdav URL --user NAME [--data DIR] COMMAND ARGS...
//   list REMOTE_PATH                 one line per item: {"name","isFolder","size","id"}
//   get REMOTE_PATH LOCAL_DIR        downloads through the queue (the local conflict rule applies)
//   put LOCAL_FILE REMOTE_DIR        uploads through the queue (a taken name becomes "name (n).ext")
//   mkdir REMOTE_PATH                makes a folder (an existing one counts as made)
// The password is read as one line from standard input and kept in memory for this one command; it
// is never taken from the command line. --data is the application-support folder (a temporary one
// when not given); the account made for the command is removed again at its end.
// Output: one JSON line per event ({"event":"task",...} while a transfer runs), then one last line
// {"result":"ok",...} or {"result":"error","message":...}. Exit status 0 only on success, 1 when the
// command failed (a wrong password too), 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_listing.h"
#include "utils/clock.h"
#include "utils/json_read.h"

namespace {

using vantrel::Json;

void printLine(const Json& line) {
    const std::string text = vantrel::compactJsonText(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Json taskJson(const vantrel::CloudTransferTask& task) {
    Json line = Json::object();
    line["event"] = "task";
    line["status"] = std::string(vantrel::enumName(task.status));
    line["transferredBytes"] = task.transferredBytes;
    line["totalBytes"] = task.totalBytes ? Json(*task.totalBytes) : Json(nullptr);
    return line;
}

// The folder a remote path lies in ("/" for an item at the top).
std::string parentFolder(const std::string& remote) {
    const std::size_t slash = remote.find_last_of('/', remote.find_last_not_of('/'));
    return slash == std::string::npos || slash == 0 ? "/" : remote.substr(0, slash);
}

struct Drive {
    vantrel::SystemClock clock;
    vantrel::MemorySecretStore secrets;
    QNetworkAccessManager network;
    std::unique_ptr<vantrel::CloudAccountStore> store;
    std::unique_ptr<vantrel::CloudFolderCache> cache;
    std::unique_ptr<vantrel::CloudDriveService> drives;
    std::unique_ptr<vantrel::CloudTransferQueueService> queue;

    explicit Drive(const std::string& folder) {
        store = std::make_unique<vantrel::CloudAccountStore>(folder, secrets, clock);
        cache = std::make_unique<vantrel::CloudFolderCache>(folder, clock);
        drives = std::make_unique<vantrel::CloudDriveService>(*store, *cache, clock, network);
        queue = std::make_unique<vantrel::CloudTransferQueueService>(folder, *drives, clock);
    }
};

// Waits until the task is no longer active, printing each change. The coroutine looks again every
// few milliseconds rather than running a loop of its own (the queue's steps resume on the loop it runs
// from) or resuming inside the queue's signal (whose emitter goes on after it).
QCoro::Task<vantrel::CloudResult<>> waitForTask(Drive& drive, vantrel::CloudTransferQueueService::Task task) {
    QObject printer;
    QObject::connect(drive.queue.get(), &vantrel::CloudTransferQueueService::changed, &printer,
                     [task] { printLine(taskJson(*task)); });
    while (vantrel::isActiveCloudTransferStatus(task->status)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    if (task->status == vantrel::CloudTransferStatus::completed) {
        co_return vantrel::CloudResult<>();
    }
    co_return vantrel::cloudError(task->errorMessage.value_or(std::string(vantrel::enumName(task->status))));
}

// mkdir: through the account's provider, as the browser does. The new folder's id goes into `result`.
QCoro::Task<vantrel::CloudResult<>> makeFolder(Drive& drive, std::string accountId, std::string remote,
                                               Json& result) {
    const std::shared_ptr<vantrel::CloudDriveProvider> provider = co_await drive.drives->providerForAccount(accountId);
    if (!provider) {
        co_return vantrel::cloudError(vantrel::CloudFailure::accountMissing, "账号不存在");
    }
    auto made = co_await provider->createFolder(vantrel::webDavLastSegment(remote), parentFolder(remote));
    if (!made) {
        co_return made.error();
    }
    result["id"] = made.value().id;
    co_return vantrel::CloudResult<>();
}

QCoro::Task<int> run(Drive& drive, vantrel::WebDavAccountConfig config, QStringList command) {
    Json result = Json::object();
    const auto fail = [&result](const std::string& message) {
        result["result"] = "error";
        result["message"] = message;
        printLine(result);
        return 1;
    };
    vantrel::CloudResult<vantrel::CloudAccount> account = co_await drive.drives->addWebDavAccount(config);
    if (!account) {
        co_return fail(account.message());
    }
    const std::string accountId = account.value().id;
    const std::string verb = command.value(0).toStdString();
    vantrel::CloudResult<> outcome;
    if (verb == "list") {
        auto listing = co_await drive.drives->listFolderCached(accountId, command.value(1).toStdString());
        if (listing) {
            for (const vantrel::CloudDriveItem& item : listing.value().items) {
                Json line = Json::object();
                line["name"] = item.name;
                line["isFolder"] = item.isFolder;
                line["size"] = item.sizeBytes ? Json(*item.sizeBytes) : Json(nullptr);
                line["id"] = item.id;
                printLine(line);
            }
            result["count"] = listing.value().items.size();
        } else {
            outcome = listing.error();
        }
    } else if (verb == "get") {
        const std::string remote = command.value(1).toStdString();
        auto task = co_await drive.queue->enqueueDownload(accountId, vantrel::webDavLastSegment(remote), std::nullopt,
                                                          "webdav", remote, remote, command.value(2).toStdString(),
                                                          std::nullopt);
        outcome = co_await waitForTask(drive, task);
        result["localPath"] = task->localPath ? Json(*task->localPath) : Json(nullptr);
    } else if (verb == "put") {
        const QFileInfo file(command.value(1));
        auto task = co_await drive.queue->enqueueUpload(accountId, file.fileName().toStdString(),
                                                        file.absoluteFilePath().toStdString(), "webdav",
                                                        command.value(2).toStdString(), file.size());
        outcome = co_await waitForTask(drive, task);
    } else {
        outcome = co_await makeFolder(drive, accountId, command.value(1).toStdString(), result);
    }
    static_cast<void>(co_await drive.drives->deleteAccount(accountId));
    if (!outcome) {
        co_return fail(outcome.message());
    }
    result["result"] = "ok";
    printLine(result);
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("webdav"), QStringLiteral("Server address."), QStringLiteral("URL")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Application-support folder."), QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, get, put or mkdir, and its arguments"));
    parser.process(app);
    const QStringList command = parser.positionalArguments();
    const QString verb = command.value(0);
    const bool twoArguments = verb == QStringLiteral("get") || verb == QStringLiteral("put");
    const qsizetype wanted = twoArguments ? 3 : 2;
    const bool known = twoArguments || verb == QStringLiteral("list") || verb == QStringLiteral("mkdir");
    if (!parser.isSet(QStringLiteral("webdav")) || !parser.isSet(QStringLiteral("user")) || !known ||
        command.size() != wanted) {
        std::fprintf(stderr, "usage: cloud_node --webdav URL --user NAME [--data DIR] "
                             "(list PATH | get REMOTE LOCAL_DIR | put LOCAL_FILE REMOTE_DIR | mkdir PATH)\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    QTemporaryDir temporary;
    const std::string folder = parser.isSet(QStringLiteral("data"))
                                   ? parser.value(QStringLiteral("data")).toStdString()
                                   : temporary.path().toStdString();
    std::filesystem::create_directories(folder);
    Drive drive(folder);
    vantrel::WebDavAccountConfig config{parser.value(QStringLiteral("webdav")).toStdString(),
                                        parser.value(QStringLiteral("user")).toStdString(), std::move(password), "/",
                                        std::nullopt};
    return QCoro::waitFor(run(drive, std::move(config), command));
}
