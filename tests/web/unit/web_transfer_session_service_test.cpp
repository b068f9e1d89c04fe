/*
 * Runs the session service through its life as callers and a browser see it: start, sharing,
 * uploads, join requests and stop. The tests change state through the service's own methods and
 * through HTTP requests sent to its port, then read the result back from its getters. Sharing and
 * uploading need a started session, and stop() empties what that session held in memory while
 * received files stay on disk. The events test also runs the event loop, since it counts
 * notifications.
 */
#include <QTcpServer>
#include <QtCore/qtestsupport_core.h>

#include "web/unit/web_session_fixture.h"

namespace vantrel::test {
namespace {

using WebTransferSessionServiceTest = WebSessionFixture;

TEST_F(WebTransferSessionServiceTest, StartsOnceAndStopsClean) {
    makeService();
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::inactive);
    EXPECT_EQ(service->sessionUrl(), std::nullopt);
    ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    EXPECT_TRUE(service->isActive());
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::authorized);
    EXPECT_EQ(service->sessionUrl(), "http://192.168.1.20:" + std::to_string(port()) + "/s/" + code());
    EXPECT_TRUE(std::filesystem::is_directory(incoming()));

    share("a.txt", "a");
    // The code and port are copied before the second start() so that a session replaced by mistake
    // would show. That call must return false and leave the code, the port and the shared file as
    // they were.
    const std::string codeBefore = code();
    const auto portBefore = port();
    EXPECT_FALSE(QCoro::waitFor(service->start(appSupport.path())));
    EXPECT_EQ(code(), codeBefore);
    EXPECT_EQ(port(), portBefore);
    EXPECT_EQ(service->sharedFiles().size(), 1u);

    ASSERT_EQ(request("POST", withCode("/api/upload"), {{"X-Filename", "kept.txt"}}, "kept").status, 200);
    // The path is copied out now because stop() empties the list of received files. It is needed
    // afterwards to show that the file itself outlives the session.
    const std::string uploaded = service->receivedFiles().at(0).path;
    service->stop();
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->token(), std::nullopt);
    EXPECT_EQ(service->sessionUrl(), std::nullopt);
    EXPECT_EQ(service->port(), 0);
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::inactive);
    EXPECT_TRUE(service->sharedFiles().empty());
    EXPECT_TRUE(service->receivedFiles().empty());
    EXPECT_EQ(service->incomingDirectory(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(uploaded));
    // The token is already gone from the service, so the request carries the code saved earlier.
    EXPECT_EQ(request("GET", "/api/status?token=" + codeBefore).status, 0); // nobody listens any more
}

TEST_F(WebTransferSessionServiceTest, NoLanAddressNoSession) {
    // Each entry fails for a different reason: veth0 has a private address on a virtual interface,
    // and eth0 is an ordinary interface with a public address. With neither usable, start()
    // returns false.
    interfaces.addresses = {{"veth0", "192.168.1.2"}, {"eth0", "8.8.8.8"}};
    makeService();
    EXPECT_FALSE(QCoro::waitFor(service->start(appSupport.path())));
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::inactive);
}

TEST_F(WebTransferSessionServiceTest, AnIncomingFolderThatCannotBeMadeFailsTheStartWithoutASession) {
    // A regular file now has the name the folder needs, so the folder cannot be created. The
    // temporary stream closes at the end of this statement, which puts the file in place before
    // start() runs.
    std::ofstream(appSupport.path() + "/.web_transfer") << "a file where the folder goes";
    makeService();
    EXPECT_FALSE(QCoro::waitFor(service->start(appSupport.path())));
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::inactive);
    EXPECT_EQ(service->sessionUrl(), std::nullopt);
}

TEST_F(WebTransferSessionServiceTest, ABrowserIsConnectedOnlyOnceItUsedTheCode) {
    startSession();
    // Declared before the listener and the subscription, the counter is destroyed after both, so
    // the callback's reference to it stays valid as long as they exist.
    int changes = 0;
    QObject listener;
    auto subscription = service->events().subscribe(&listener, [&changes](const WebTransferEvent& event) {
        changes += event.kind == WebTransferEvent::Kind::sessionChanged ? 1 : 0;
    });
    EXPECT_FALSE(service->browserConnected()) << "admitted by the code, but nobody asked yet";

    // Wrong codes and pages without a code connect nobody.
    EXPECT_EQ(request("GET", "/s/WRONG1").status, 404);
    EXPECT_EQ(request("GET", "/").status, 404);
    // A wrong code is refused differently by route: the page answers 404 and the API answers 403.
    // Neither may mark a browser as connected.
    EXPECT_EQ(request("GET", "/api/status?token=WRONG1").status, 403);
    EXPECT_FALSE(service->browserConnected());

    EXPECT_EQ(request("GET", "/s/" + code()).status, 200);
    EXPECT_TRUE(service->browserConnected());
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return changes == 1; }, 5000)) << "the screen hears of it";
    EXPECT_EQ(request("GET", withCode("/api/status")).status, 200);
    share("a.txt", "a"); // a change of its own, published after anything the status request caused
    // The wait accepts two or more so that the exact check below can fail: the connection gives 1
    // and the share makes 2, so a change published by the status request would have made it 3.
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return changes >= 2; }, 5000));
    EXPECT_EQ(changes, 2) << "connected once, not per request";

    // A new session waits for its own browser; an API call with the code connects one too.
    service->stop();
    EXPECT_FALSE(service->browserConnected());
    ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    EXPECT_FALSE(service->browserConnected());
    EXPECT_EQ(request("GET", withCode("/api/files")).status, 200);
    EXPECT_TRUE(service->browserConnected());
}

TEST_F(WebTransferSessionServiceTest, TakenPortFallsBackToAFreeOne) {
    QTcpServer occupant;
    // Port 0 lets the system pick a free port. The server keeps listening until the end of the
    // test, so the session cannot get the port it prefers.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    WebTransferConfig config = testConfig();
    config.preferredPort = occupant.serverPort();
    startSession(config);
    EXPECT_NE(port(), occupant.serverPort());
    EXPECT_EQ(request("GET", withCode("/api/status")).status, 200);

    // A second session service of the same process takes another port too.
    WebTransferSessionService second(WebTransferEnvironment{clock, interfaces, {}},
                                     [&] { auto c = testConfig(); c.preferredPort = port(); return c; }());
    // Here the preferred port is the one the first service is listening on, so start() has to
    // succeed on another. Both sessions use the same support folder.
    ASSERT_TRUE(QCoro::waitFor(second.start(appSupport.path())));
    EXPECT_NE(second.port(), port());
}

TEST_F(WebTransferSessionServiceTest, CodesUseTheUnambiguousAlphabet) {
    // The codes are generated, so one sample would prove little: 500 codes of 6 characters check
    // 3000 characters. The allowed set leaves out I, O, 0 and 1.
    for (int i = 0; i < 500; ++i) {
        const std::string token = WebTransferSessionService::generateToken();
        ASSERT_EQ(token.size(), 6u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << token;
    }
}

TEST_F(WebTransferSessionServiceTest, SharesOnlyExistingFilesWhileAuthorized) {
    makeService();
    // Without a session the call completes but adds nothing, even though the file exists. The
    // missing file further down is dropped in the same quiet way after the start.
    QCoro::waitFor(service->addSharedFile(writeFile("early.txt", "e"), "early.txt", 1));
    EXPECT_TRUE(service->sharedFiles().empty());
    ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    QCoro::waitFor(service->addSharedFile(files.filePath("missing.txt"), "missing.txt", 1));
    EXPECT_TRUE(service->sharedFiles().empty());
    share("one.txt", "1");
    share("two.txt", "22");
    const auto shared = service->sharedFiles();
    ASSERT_EQ(shared.size(), 2u);
    // The id is generated, so the expected record borrows it from the actual one, and the
    // comparison really checks the name, size and path.
    EXPECT_EQ(shared[1], (WebTransferSharedFile{shared[1].id, "two.txt", 2, files.filePath("two.txt")}));
    // Ids are base 36 numbers that grow with each share. They are compared as numbers because text
    // order goes wrong when lengths differ: "z" is 35 and "10" is 36, yet "10" sorts first as
    // text.
    EXPECT_LT(std::stoll(shared[0].id, nullptr, 36), std::stoll(shared[1].id, nullptr, 36));
    // std::stoll would also accept capitals, a sign or trailing characters, so the digits are
    // checked separately.
    EXPECT_EQ(shared[0].id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(WebTransferSessionServiceTest, JoinDecisionsAndMovedUploads) {
    startSession();
    service->resolveJoinRequest(true); // nothing waits: nothing changes
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::authorized);
    // A request moves even an authorized session back to pendingAuth until it is resolved. With an
    // empty user agent, the label falls back to the address.
    service->requestJoin(WebTransferJoinRequest{"10.0.0.3", ""});
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::pendingAuth);
    EXPECT_EQ(service->pendingJoinRequest()->displayLabel(), "10.0.0.3");
    service->resolveJoinRequest(true);
    EXPECT_EQ(service->phase(), WebTransferSessionPhase::authorized);
    EXPECT_EQ(service->pendingJoinRequest(), std::nullopt);

    ASSERT_EQ(request("POST", withCode("/api/upload"), {{"X-Filename", "m.txt"}}, "move me").status, 200);
    const WebTransferReceivedFile before = service->receivedFiles().at(0);
    // An id that matches no received file must change nothing. The comparison at the end would
    // show it if this call had touched the only record.
    service->updateReceivedFileLocation("unknown", 1, "/nowhere");
    service->updateReceivedFileLocation(before.id, 7, "/moved/m.txt");
    const WebTransferReceivedFile after = service->receivedFiles().at(0);
    // Only the size and path come from the update, while the id, name and time of receipt stay.
    // The test creates no file at the new path, so what is checked is the record alone.
    EXPECT_EQ(after, (WebTransferReceivedFile{before.id, before.name, 7, "/moved/m.txt", before.receivedAt}));
}

} // namespace
} // namespace vantrel::test
