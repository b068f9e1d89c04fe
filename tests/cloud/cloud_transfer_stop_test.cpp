// A pause or cancel of a WebDAV transfer ends its request at whatever step the request waits, against a
// stand-in drive that holds it (a name check never answered, an upload body no longer taken, a
// download body that never comes) far longer than the test: the next transfer runs, the stopped task
// runs again at once when resumed or retried, and the drive and the folder end with one copy of each
// file. An upload stopped once its whole body had left is told as it ended on the drive.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_network_access.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "support/temp_folder.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::HttpRequest;
using test::HttpResponse;
using Status = CloudTransferStatus;
using Task = CloudTransferQueueService::Task;

// Only a stop can end a held request within a test.
constexpr std::chrono::milliseconds kSilenceLimit = 10min;
constexpr int kDeadlineMs = 20'000;
// More than the kernel's and both sides' buffers hold, so a body the server stops taking cannot leave whole.
constexpr qsizetype kUploadBytes = 32 * 1024 * 1024;
constexpr qsizetype kDownloadBytes = 256 * 1024;

bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kDeadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

bool finished(const Task& task) {
    return !isActiveCloudTransferStatus(task->status);
}

QByteArray content(qsizetype bytes) {
    QByteArray data(bytes, '\0');
    for (qsizetype i = 0; i < bytes; ++i) {
        data[i] = static_cast<char>(i * 31 % 251);
    }
    return data;
}

// A drive in memory behind HTTP: HEAD tells whether a path is stored, PUT stores, GET serves. The first
// request of each method in `held` is held: a HEAD or GET gets no answer (a GET its head, then
// nothing), a PUT's body is no longer taken.
class HeldDriveTest : public ::testing::Test {
protected:
    HeldDriveTest() {
        server.stallBodiesOf([this](const HttpRequest& head) { return holdOnce(head); });
        const WebDavAccountConfig config{server.url(), "ann", "secret", "/", std::nullopt};
        account = QCoro::waitFor(store.addAccount("WebDAV", config.toSecretJson(), CloudProviderType::webdav)).value();
        write("next.bin", "next");
    }

    void write(const std::string& name, const QByteArray& bytes) {
        QFile file(QString::fromStdString(local.filePath(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray localFile(const std::string& name) {
        QFile file(QString::fromStdString(local.filePath(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Task upload(const std::string& name, std::int64_t bytes) {
        return QCoro::waitFor(queue.enqueueUpload(account.id, name, local.filePath(name), "webdav", std::nullopt, bytes));
    }

    Task download(const std::string& name, std::int64_t bytes) {
        return QCoro::waitFor(queue.enqueueDownload(account.id, name, std::nullopt, "webdav", "/" + name, std::nullopt,
                                                    local.path(), bytes));
    }

    bool holdOnce(const HttpRequest& request) {
        if (!held.erase(request.method)) {
            return false;
        }
        holding = true;
        return true;
    }

    HttpResponse answer(const HttpRequest& request) {
        if (onRequest) {
            onRequest(request);
        }
        const bool hold = request.method != "PUT" && holdOnce(request);
        HttpResponse response{404, {}, "application/octet-stream"};
        if (request.method == "PUT") {
            drive[request.path] = request.body;
            response.status = 201;
        } else if (const auto stored = drive.find(request.path); stored != drive.end()) {
            response.status = 200;
            response.body = request.method == "GET" ? stored->second : QByteArray();
        }
        if (hold) {
            response.delivery = request.method == "GET" ? HttpResponse::Delivery::headOnly : HttpResponse::Delivery::nothing;
        }
        return response;
    }

    std::set<QByteArray> held;                  // methods whose next request is held
    bool holding = false;                       // a request is held now
    std::function<void(const HttpRequest&)> onRequest; // runs before a request is answered
    std::map<QByteArray, QByteArray> drive;     // path -> stored bytes
    test::LocalHttpServer server{[this](const HttpRequest& request) { return answer(request); }};
    TempFolder data;
    TempFolder local;
    SystemClock clock;
    MemorySecretStore secrets;
    CloudNetworkAccessManager network{kSilenceLimit};
    CloudAccountStore store{data.path(), secrets, clock};
    CloudFolderCache cache{data.path(), clock};
    CloudDriveService drives{store, cache, clock, network};
    CloudTransferQueueService queue{data.path(), drives, clock};
    CloudAccount account;
};

struct HeldStep {
    const char* name;
    CloudTransferDirection direction;
    QByteArray heldMethod;
    bool cancel; // else pause
};

class StopAtAnyStepTest : public HeldDriveTest, public ::testing::WithParamInterface<HeldStep> {};

TEST_P(StopAtAnyStepTest, TheHeldRequestEndsTheNextTransferRunsAndTheTaskRunsAgainAtOnce) {
    const HeldStep& step = GetParam();
    const bool isUpload = step.direction == CloudTransferDirection::localToCloud;
    const QByteArray bytes = content(isUpload ? kUploadBytes : kDownloadBytes);
    if (isUpload) {
        write("a.bin", bytes);
    } else {
        drive["/a.bin"] = bytes;
    }
    held.insert(step.heldMethod);
    const Task task = isUpload ? upload("a.bin", bytes.size()) : download("a.bin", bytes.size());
    ASSERT_TRUE(runUntil([this] { return holding; })) << "the drive never held the request";
    const Task next = upload("next.bin", 4);

    QCoro::waitFor(step.cancel ? queue.cancel(task->id) : queue.pause(task->id));
    EXPECT_EQ(task->status, step.cancel ? Status::cancelled : Status::paused);
    ASSERT_TRUE(runUntil([&next] { return finished(next); }));
    EXPECT_EQ(next->status, Status::completed) << next->errorMessage.value_or("");

    // The stopped request has ended, so nothing holds the task back from running again.
    QCoro::waitFor(step.cancel ? queue.retry(task->id) : queue.resume(task->id));
    EXPECT_TRUE(runUntil([&task] { return finished(task); })) << "still " << enumName(task->status);
    EXPECT_EQ(task->status, Status::completed) << task->errorMessage.value_or("");
    if (isUpload) {
        ASSERT_TRUE(drive.contains("/a.bin"));
        EXPECT_EQ(drive.at("/a.bin").size(), bytes.size());
        EXPECT_EQ(drive.size(), 2u) << "one copy of each upload";
    } else {
        // Saved under its own name again: the stopped one took its part file along.
        EXPECT_EQ(localFile("a.bin").size(), bytes.size());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(local.filePath("a (1).bin"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(local.filePath("a.bin.part"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StopAtAnyStepTest,
    ::testing::Values(HeldStep{"UploadNameCheckPaused", CloudTransferDirection::localToCloud, "HEAD", false},
                      HeldStep{"UploadNameCheckCancelled", CloudTransferDirection::localToCloud, "HEAD", true},
                      HeldStep{"UploadBodyPaused", CloudTransferDirection::localToCloud, "PUT", false},
                      HeldStep{"UploadBodyCancelled", CloudTransferDirection::localToCloud, "PUT", true},
                      HeldStep{"DownloadBodyPaused", CloudTransferDirection::cloudToLocal, "GET", false},
                      HeldStep{"DownloadBodyCancelled", CloudTransferDirection::cloudToLocal, "GET", true}),
    [](const ::testing::TestParamInfo<HeldStep>& info) { return std::string(info.param.name); });

// The stop comes when the drive has the whole body and has not answered yet: the drive keeps the file,
// so the task completes, and neither a resume nor a retry sends it a second time.
TEST_F(HeldDriveTest, AnUploadStoppedAfterItsWholeBodyLeftIsCompletedAndNeverSentTwice) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        drive.clear();
        const std::string name = cancel ? "c.bin" : "p.bin";
        write(name, content(64 * 1024));
        const Task task = upload(name, 64 * 1024);
        std::optional<OwnedTask<>> stop;
        onRequest = [&](const HttpRequest& request) {
            if (request.method == "PUT" && !stop) {
                stop.emplace(cancel ? queue.cancel(task->id) : queue.pause(task->id));
            }
        };
        EXPECT_TRUE(runUntil([&task] { return task->status == Status::completed; }))
            << "ended " << enumName(task->status);
        ASSERT_TRUE(stop);
        QCoro::waitFor(std::move(*stop));
        QCoro::waitFor(cancel ? queue.retry(task->id) : queue.resume(task->id));
        ASSERT_TRUE(runUntil([&task] { return finished(task); }));
        EXPECT_EQ(drive.size(), 1u) << "stored once, as /" << name;
        EXPECT_TRUE(drive.contains(QByteArray::fromStdString("/" + name)));
        onRequest = nullptr;
    }
}

} // namespace
} // namespace vantrel
