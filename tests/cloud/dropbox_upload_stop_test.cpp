// A Dropbox upload stopped by its caller (a pause or cancel of its task) ends at once at whatever step
// it waits: a token renewal the server never answers, or a body (one request, or a chunk of an upload
// session) the server no longer takes. Nothing is stored by a request stopped before its body had
// left, even when the server takes the rest afterwards; one stopped after its body had left is waited
// for and told as stored.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_transfer_stop.h"
#include "cloud/dropbox_provider.h"
#include "cloud/fake_dropbox_api.h"
#include "cloud/secret_store.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;

constexpr int kDeadlineMs = 20'000;
constexpr std::int64_t kChunk = DropboxProvider::kUploadChunkBytes;

bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kDeadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

class DropboxUploadStopTest : public ::testing::Test {
protected:
    std::unique_ptr<DropboxProvider> signedIn(bool expired = false) {
        api.accessToken = "sl.access-0";
        api.refreshToken = "refresh-0";
        const OAuthTokenCredentials credentials{api.accessToken, api.refreshToken,
                                                clock.now().addMilliseconds(expired ? -1000 : 14'400'000),
                                                std::nullopt, "dbid:ann"};
        return std::make_unique<DropboxProvider>(TokenProviderContext{store, oauth, network, clock, api.config()},
                                                 "acct", credentials);
    }

    std::string writeLocal(const std::string& name, std::int64_t size) {
        const std::string path = local.filePath(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(static_cast<qsizetype>(size), 'v'));
        return path;
    }

    // Starts the upload of `path` with the test's stop; its result lands in `result`.
    QCoro::Task<> upload(DropboxProvider& provider, std::string path) {
        const CloudProgress progress(
            [](std::int64_t, std::optional<std::int64_t>) -> std::optional<CloudError> { return std::nullopt; }, stop);
        result = co_await provider.uploadFile(CloudConflictStrategy::rename, "held.bin", std::nullopt, std::move(path),
                                              std::nullopt, progress);
    }

    FakeDropboxApi api;
    FakeClock clock;
    TempFolder data;
    TempFolder local;
    MemorySecretStore secrets;
    CloudAccountStore store{data.path(), secrets, clock};
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
    std::shared_ptr<CloudTransferStop> stop = std::make_shared<CloudTransferStop>();
    std::optional<CloudResult<CloudDriveItem>> result;
};

struct HeldBody {
    const char* name;
    std::int64_t bytes;
    const char* heldCall; // the content call whose body the server stops taking
};

class HeldBodyTest : public DropboxUploadStopTest, public ::testing::WithParamInterface<HeldBody> {};

TEST_P(HeldBodyTest, AStopEndsTheUploadAtOnceAndNothingIsStored) {
    const HeldBody& step = GetParam();
    std::unique_ptr<DropboxProvider> provider = signedIn();
    bool holding = false;
    api.stallBodiesOf([&](const HttpRequest& head) {
        holding = holding || head.path == step.heldCall;
        return head.path == step.heldCall;
    });
    QCoro::Task<> running = upload(*provider, writeLocal("held.bin", step.bytes));
    ASSERT_TRUE(runUntil([&holding] { return holding; })) << "the server never held " << step.heldCall;
    const int closedBefore = api.closedConnections();

    stop->request(cloudError("cancelled"));
    ASSERT_TRUE(runUntil([this] { return result.has_value(); })) << "the upload still runs after its stop";
    ASSERT_FALSE(*result) << "told as stored";
    EXPECT_EQ(result->message(), "cancelled");

    // The server takes what is still coming of the body: nothing comes, and nothing is stored.
    api.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return api.closedConnections() > closedBefore; })) << "the held request was never ended";
    EXPECT_TRUE(api.files.empty()) << "stored after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HeldBodyTest,
    ::testing::Values(HeldBody{"OneRequest", kChunk, "/2/files/upload"},
                      HeldBody{"SessionStart", kChunk + 1, "/2/files/upload_session/start"},
                      HeldBody{"SessionAppend", 2 * kChunk + 1, "/2/files/upload_session/append_v2"}),
    [](const ::testing::TestParamInfo<HeldBody>& info) { return std::string(info.param.name); });

TEST_F(DropboxUploadStopTest, AStopEndsATokenRenewalTheServerNeverAnswers) {
    std::unique_ptr<DropboxProvider> provider = signedIn(true);
    api.tokenStalls = true;
    QCoro::Task<> running = upload(*provider, writeLocal("held.bin", 16));
    ASSERT_TRUE(runUntil([this] { return api.tokenRequests > 0; }));

    stop->request(cloudError("paused"));
    ASSERT_TRUE(runUntil([this] { return result.has_value(); })) << "the upload still waits for its token";
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->message(), "paused");
    EXPECT_TRUE(api.files.empty());
}

TEST_F(DropboxUploadStopTest, AStopBeforeTheUploadSendsNothingAndOneAfterItsBodyLeftIsToldAsStored) {
    std::unique_ptr<DropboxProvider> provider = signedIn();
    stop->request(cloudError("cancelled"));
    QCoro::Task<> before = upload(*provider, writeLocal("early.bin", 16));
    ASSERT_TRUE(runUntil([this] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->message(), "cancelled");
    EXPECT_TRUE(api.requests().empty()) << "a request went out after the stop";

    // The whole body is with the server when the stop comes: its answer says the file was stored.
    stop = std::make_shared<CloudTransferStop>();
    result.reset();
    api.onRequest = [this](const HttpRequest& request) {
        if (request.path == "/2/files/upload") {
            stop->request(cloudError("cancelled"));
        }
    };
    QCoro::Task<> after = upload(*provider, writeLocal("late.bin", 16));
    ASSERT_TRUE(runUntil([this] { return result.has_value(); }));
    ASSERT_TRUE(*result) << result->message();
    EXPECT_EQ(api.files.size(), 1u);
}

} // namespace
} // namespace vantrel
