/*
 * Runs an AppState around a real session service on the loopback address and follows uploaded
 * files until they show up in the app. A raw HTTP POST stores the file in the session's incoming
 * folder, the glue moves it into the receive folder, and a message for it joins the web transfer
 * conversation. The test pumps the Qt event loop until each message is there before it posts the
 * next file.
 */
#include "app/web_transfer_glue.h"

#include <QElapsedTimer>

#include "app/app_state_test_access.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "storage/receive_locations.h"
#include "web/unit/web_session_fixture.h"

namespace vantrel::test {
namespace {

// Gives up silently after ten seconds, so the caller has to check the outcome itself.
void spinUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// AppState with a real session service on 127.0.0.1.
class WebTransferGlueTest : public ::testing::Test {
protected:
    StateServicesFixture fixture;
    FixedInterfaces lan;
    // Not owned here: SetUp hands the service to the AppState, so this pointer is good only while
    // state lives.
    WebTransferSessionService* session = nullptr;
    // Declared after fixture and lan, so it is destroyed before them; its service was built from
    // both.
    std::unique_ptr<AppState> state;

    void SetUp() override {
        AppStateDependencies dependencies = loopbackDependencies(fixture);
        WebTransferConfig config;
        config.bindAddress = "127.0.0.1";
        // No fixed port is asked for, which is why upload() reads the real one from the session.
        config.preferredPort = 0;
        auto service = std::make_unique<WebTransferSessionService>(
            WebTransferEnvironment{fixture.clock, lan, {}}, config);
        // The pointer has to be taken before the move below, which leaves service null.
        session = service.get();
        dependencies.webTransfer = std::move(service);
        state = std::make_unique<AppState>(std::move(dependencies));
    }

    // The caller passes a name that is already percent-encoded. A session must be running, because
    // token() is dereferenced.
    RawHttpReply upload(const std::string& encodedName, const std::string& content) {
        return QCoro::waitFor(rawRequest(session->port(), "POST", "/api/upload?token=" + *session->token(),
                                         {{"X-Filename", encodedName}}, content));
    }

    std::vector<TransferMessage> webMessages() const {
        return state->testAccess().conversations().messagesFor(std::string(Conversations::kWebTransferId));
    }
};

TEST_F(WebTransferGlueTest, UploadsMoveIntoTheReceiveFolderAndBecomeMessagesNewestFirst) {
    WebTransferGlue& glue = state->testAccess().webTransferGlue();
    EXPECT_FALSE(glue.active());
    ASSERT_TRUE(QCoro::waitFor(glue.startSession()));
    EXPECT_TRUE(glue.active());
    EXPECT_EQ(glue.phase(), WebTransferSessionPhase::authorized);
    EXPECT_EQ(glue.url(), session->sessionUrl());

    ASSERT_EQ(upload("report.pdf", "one").status, 200);
    // The next upload reuses the name, so the first file must already be in the receive folder for
    // the second to become "report (1).pdf".
    spinUntil([&] { return webMessages().size() == 1; });
    ASSERT_EQ(upload("report.pdf", "two!").status, 200);
    spinUntil([&] { return webMessages().size() == 2; });
    ASSERT_EQ(upload("a%2Fb.txt", "slash").status, 200);
    spinUntil([&] { return webMessages().size() == 3; });
    ASSERT_EQ(webMessages().size(), 3u);

    const std::string folder = state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::file);
    const auto received = glue.receivedFiles();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].path, folder + "/report.pdf");
    EXPECT_EQ(received[1].path, folder + "/report (1).pdf");
    EXPECT_EQ(received[2].path, folder + "/a_b.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(received[1].path)), {}), "two!");
    // An empty incoming folder shows that the files were moved, not copied.
    EXPECT_TRUE(std::filesystem::is_empty(*session->incomingDirectory()));

    // The two lists run in opposite directions: messages start with the newest and received files
    // with the oldest, so front() belongs to received[2].
    const TransferMessage newest = webMessages().front();
    EXPECT_EQ(newest.id, "web-" + received[2].id);
    EXPECT_EQ(newest.contactId, "web-transfer");
    EXPECT_EQ(newest.direction, TransferDirection::incoming);
    EXPECT_EQ(newest.status, TransferStatus::received);
    EXPECT_EQ(newest.fileName, "a_b.txt");
    EXPECT_EQ(newest.bytes, 5);
    EXPECT_EQ(newest.localPath, received[2].path);
    EXPECT_EQ(newest.timestamp, received[2].receivedAt);
    EXPECT_EQ(webMessages().back().id, "web-" + received[0].id);

    // Ending the session must leave the received files and their messages in place.
    glue.stopSession();
    EXPECT_FALSE(glue.active());
    EXPECT_TRUE(std::filesystem::exists(received[0].path));
    EXPECT_EQ(webMessages().size(), 3u);
}

} // namespace
} // namespace vantrel::test
