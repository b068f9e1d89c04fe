// Every drive request ends when the server stops answering: against a stand-in server that takes the
// request and sends nothing, or sends the answer's head and then nothing, each request fails as the
// server not answering once the silence limit has passed. A transfer stuck in a request of that kind
// is ended by a cancel or a pause at once, and the next transfer runs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_network_access.h"
#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_provider.h"
#include "platform/web_authentication.h"
#include "support/temp_folder.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using Delivery = HttpResponse::Delivery;
using Status = CloudTransferStatus;

// Short enough for a test, long enough that a loaded machine's local answers never reach it.
constexpr std::chrono::milliseconds kSilenceLimit{1500};

// Turns the event loop on this thread, where the requests and the local server do their work;
// sleeping here would stop both. The default deadline is 20 times the silence limit, so running
// into it means a hang and not a slow machine.
bool runUntil(const std::function<bool()>& done, int deadlineMs = 30'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < deadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more after the loop, so a condition met by the last turn still counts when the
    // deadline has passed as well.
    return done();
}

// Runs a request to its end within a generous deadline; nothing when it never ended (what it would
// still write to lives as long as it does).
template <class T> std::optional<T> endOf(std::function<QCoro::Task<T>()> request) {
    auto outcome = std::make_shared<std::optional<T>>();
    // This coroutine has no captures on purpose. The request and the place for its result are
    // parameters, which are copied into the coroutine's own frame, so they stay valid while it is
    // suspended, even after this function has given up and returned.
    auto run = [](std::function<QCoro::Task<T>()> started, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<> {
        *into = co_await started();
    };
    QCoro::Task<> running = run(std::move(request), outcome);
    if (!runUntil([&outcome] { return outcome->has_value(); })) {
        ADD_FAILURE() << "the request never ended";
        return std::nullopt;
    }
    // The result is there, but the coroutine may not have quite finished; this waits for its end
    // before the task object goes.
    QCoro::waitFor(std::move(running));
    return *outcome;
}

// Fills the authenticator the OAuth helper requires. The token requests tested here do not need a
// browser, and a sign-in would fail at once instead of waiting.
class NoBrowser final : public WebAuthenticator {
public:
    QCoro::Task<WebAuthenticationOutcome> authenticate(std::string, std::string) override {
        co_return WebAuthenticationOutcome{std::nullopt, "OPEN_FAILED", "no browser"};
    }
    void cancel() override {}
};

// Each request is run against two kinds of stall, no answer at all and a head with no body behind
// it. Both must end with the same kind and the same text, whichever part of the cloud code sent
// the request.
TEST(CloudRequestSilenceTest, EveryKindOfDriveRequestFailsAsNotAnsweringWhenTheServerStalls) {
    struct Request {
        const char* name;
        // The request against the server's address; what it ended with.
        std::function<QCoro::Task<CloudError>(std::string url, QNetworkAccessManager& network)> run;
        bool hasBody; // a HEAD's answer has no body: its head alone is the whole answer
    };
    TempFolder local;
    {
        // The upload needs a real file to send, although the stalled name check comes before any
        // of its bytes.
        QFile source(QString::fromStdString(local.filePath("up.txt")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("bytes");
    }
    // Each coroutine below keeps the returned pointer in a local variable, so the provider lives
    // in the coroutine's frame until its request has ended.
    const auto webDav = [](std::string url, QNetworkAccessManager& network) {
        return std::make_shared<WebDavProvider>(WebDavAccountConfig{url, "ann", "secret", "/", std::nullopt}, &network);
    };
    const std::vector<Request> requests{
        {"WebDAV listing",
         [webDav](std::string url, QNetworkAccessManager& network) -> QCoro::Task<CloudError> {
             const auto provider = webDav(url, network);
             co_return (co_await provider->listFolder(std::nullopt)).error();
         },
         true},
        {"WebDAV new folder",
         [webDav](std::string url, QNetworkAccessManager& network) -> QCoro::Task<CloudError> {
             const auto provider = webDav(url, network);
             std::string name = "new";
             co_return (co_await provider->createFolder(std::move(name), std::nullopt)).error();
         },
         true},
        {"WebDAV upload's name check",
         [webDav, &local](std::string url, QNetworkAccessManager& network) -> QCoro::Task<CloudError> {
             // The rename strategy makes the provider ask whether the name is taken before it
             // uploads, and that question is the request that stalls here.
             const auto provider = webDav(url, network);
             std::string name = "up.txt";
             std::string path = local.filePath(name);
             co_return (co_await provider->uploadFile(CloudConflictStrategy::rename, std::move(name), std::nullopt,
                                                      std::move(path), std::nullopt, {}))
                 .error();
         },
         false},
        {"OAuth token exchange",
         [](std::string url, QNetworkAccessManager& network) -> QCoro::Task<CloudError> {
             // Declared before the helper that refers to it, so it is destroyed after the helper.
             NoBrowser web;
             CloudOAuthHelper helper(web, network);
             OAuthForm form{{"code", "c"}};
             std::string tokenUrl = url + "/token";
             co_return (co_await helper.exchangeCode(std::move(form), std::move(tokenUrl))).error();
         },
         true},
        {"OAuth token refresh",
         [](std::string url, QNetworkAccessManager& network) -> QCoro::Task<CloudError> {
             NoBrowser web;
             CloudOAuthHelper helper(web, network);
             OAuthForm form{{"refresh_token", "r"}};
             std::string tokenUrl = url + "/token";
             co_return (co_await helper.refresh(std::move(form), std::move(tokenUrl))).error();
         },
         true},
    };
    for (const Delivery delivery : {Delivery::nothing, Delivery::headOnly}) {
        for (const Request& request : requests) {
            if (delivery == Delivery::headOnly && !request.hasBody) {
                continue;
            }
            SCOPED_TRACE(std::string(request.name) + (delivery == Delivery::nothing ? ", nothing" : ", head only"));
            test::LocalHttpServer server([delivery](const HttpRequest&) {
                // The status and type fit a WebDAV listing, and the body has some length, so a
                // head sent alone promises 4096 bytes that do not come.
                HttpResponse answer{207, QByteArray(4096, 'x'), "application/xml"};
                answer.delivery = delivery;
                return answer;
            });
            // The silence limit belongs to the network object and not to the single request, which
            // is why providers and helpers built on it all come under the same limit.
            CloudNetworkAccessManager network(kSilenceLimit);
            const std::optional<CloudError> failure =
                endOf<CloudError>([&] { return request.run(server.url(), network); });
            // Nothing here means the request was still open at the deadline, which is a different
            // failure from ending with the wrong error.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, CloudFailure::serverNotAnswering) << failure->message;
            EXPECT_EQ(failure->message, "The server stopped answering");
        }
    }
}

// A WebDAV drive whose server never answers the name check of "stuck.bin" and takes every other upload.
// The user's request comes long before the silence limit could end that check.
class StuckUploadTest : public ::testing::Test {
protected:
    // Writes the two source files and registers the account. The members are already built when
    // this body runs, so the server has its address and the store can take the account.
    StuckUploadTest() {
        for (const char* name : {"stuck.bin", "next.bin"}) {
            QFile file(QString::fromStdString(local.filePath(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("content");
        }
        const WebDavAccountConfig config{server.url(), "ann", "secret", "/", std::nullopt};
        // The connection settings are stored as the account's secret; the drive service works from
        // the store, so the account has to be there before the first upload.
        account = QCoro::waitFor(store.addAccount("WebDAV", config.toSecretJson(), CloudProviderType::webdav)).value();
    }

    bool asked(const QByteArray& method, const QByteArray& path) const {
        return std::any_of(server.requests().begin(), server.requests().end(), [&](const HttpRequest& request) {
            return request.method == method && request.path == path;
        });
    }

    // Returns the queue's own task object, whose status the test goes on watching. The 7 is the
    // file's size, the length of the text written in the constructor.
    CloudTransferQueueService::Task upload(const char* name) {
        return QCoro::waitFor(queue.enqueueUpload(account.id, name, local.filePath(name), "webdav", std::nullopt, 7));
    }

    // A 404 to the name check means the name is free, and a 201 accepts the upload that follows.
    // Only the check for stuck.bin gets no answer, so that upload does not reach its PUT.
    test::LocalHttpServer server{[](const HttpRequest& request) {
        HttpResponse answer{request.method == "PUT" ? 201 : 404, {}};
        if (request.method == "HEAD" && request.path == "/stuck.bin") {
            answer.delivery = Delivery::nothing;
        }
        return answer;
    }};
    // The order of these members matters: each one is built from those above it, from the data
    // folder through the store and the drive service to the queue. They are destroyed in reverse,
    // so the queue goes first, while everything it uses is still there.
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

TEST_F(StuckUploadTest, ACancelOrPauseDuringTheNameCheckEndsTheRunAndTheNextTransferRuns) {
    struct Case {
        const char* name;
        bool cancel;
        Status stoppedAs;
    };
    // Both ways of stopping go through the same steps and differ only in the calls used and the
    // status the task is left with.
    for (const Case& c : {Case{"cancel", true, Status::cancelled}, Case{"pause", false, Status::paused}}) {
        SCOPED_TRACE(c.name);
        // Both rounds share the server, so without this the first round's requests would satisfy
        // the waits and spoil the count at the end.
        server.clearRequests();
        const CloudTransferQueueService::Task stuck = upload("stuck.bin");
        // Waits until the name check has arrived at the server; stopping the task earlier would
        // test a task that is not yet stuck in a request.
        ASSERT_TRUE(runUntil([this] { return asked("HEAD", "/stuck.bin"); }));
        ASSERT_EQ(stuck->status, Status::running);
        // Queued while the first upload still runs, so it can complete only if stopping that one
        // frees the queue.
        const CloudTransferQueueService::Task next = upload("next.bin");
        QCoro::waitFor(c.cancel ? queue.cancel(stuck->id) : queue.pause(stuck->id));
        // Checked with no turn of the loop in between: the status must have changed by the time
        // the call is done, not when the silence limit ends the request.
        EXPECT_EQ(stuck->status, c.stoppedAs) << "the run ends at once";
        ASSERT_TRUE(runUntil([&next] { return next->status == Status::completed || next->status == Status::failed; }))
            << "the next transfer runs";
        EXPECT_EQ(next->status, Status::completed) << next->errorMessage.value_or("");
        EXPECT_TRUE(asked("PUT", "/next.bin"));
        // Checked again because the abandoned request may have ended in the meantime, and its late
        // result must not overwrite the status the user asked for.
        EXPECT_EQ(stuck->status, c.stoppedAs);

        // Run again, the task waits until its left transfer has ended, then ends by the silence limit.
        QCoro::waitFor(c.cancel ? queue.retry(stuck->id) : queue.resume(stuck->id));
        // This run is left alone, so the silence limit has to end it, and the failure must name
        // the server's silence as its cause.
        ASSERT_TRUE(runUntil([&stuck] { return stuck->status == Status::failed; })) << static_cast<int>(stuck->status);
        EXPECT_EQ(stuck->errorKind, CloudFailure::serverNotAnswering) << stuck->errorMessage.value_or("");
        // One request comes from the stopped run and one from the repeated run. A third would mean
        // a second name check or an upload that went ahead without its answer.
        EXPECT_EQ(std::count_if(server.requests().begin(), server.requests().end(),
                                [](const HttpRequest& request) { return request.path == "/stuck.bin"; }),
                  2)
            << "one name check per run, and nothing more";
    }
}

} // namespace
} // namespace vantrel
