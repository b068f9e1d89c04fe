#include <csignal>
#include <thread>

#include <QTimer>

#include <sys/resource.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "support/captured_log.h"
#include "web/unit/web_session_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

// Holds a step until the test opens it. A signal of its own: awaiting QTimer's private timeout binds a
// reference to the null its private argument is emitted with.
class Gate final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

using WebTransferBoundsTest = WebSessionFixture;

void spinFor(std::chrono::milliseconds span) {
    QCoro::waitFor([span]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(span);
        co_await timer;
    }());
}

// Runs the event loop until `done` holds or `limit` has passed; whether it holds.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        spinFor(50ms);
    }
    return done();
}

// Connections from one address, opened and left as the test sends to them.
std::vector<std::unique_ptr<RawHttpConnection>> openFrom(std::uint16_t port, const std::string& address, int count) {
    std::vector<std::unique_ptr<RawHttpConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawHttpConnection>(port, address));
        QCoro::waitFor(connections.back()->open()); // one the server refuses may be closed at once
    }
    return connections;
}

// Counted from the events handled so far: many short timed waits on sockets that close meanwhile can
// resume a wait after it ended.
std::size_t closedCount(std::vector<std::unique_ptr<RawHttpConnection>>& connections) {
    spinFor(1ms);
    return static_cast<std::size_t>(
        std::count_if(connections.begin(), connections.end(), [](auto& connection) { return connection->isClosed(); }));
}

// An upload head with the given declared length, then `sent` bytes of its body.
std::string uploadStart(const std::string& target, std::int64_t declared, std::size_t sent) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filename: part.bin\r\nContent-Length: " +
           std::to_string(declared) + "\r\n\r\n" + std::string(sent, 'p');
}

TEST_F(WebTransferBoundsTest, UploadCutShortLeavesNoFile) {
    startSession();
    RawHttpConnection connection(port());
    ASSERT_TRUE(QCoro::waitFor(connection.open()));
    connection.send(uploadStart(withCode("/api/upload"), 1'000'000, 200'000));
    spinFor(300ms);
    EXPECT_EQ(incomingNames().size(), 1u); // the body is on its way to disk
    connection.close();
    spinFor(300ms);
    EXPECT_TRUE(incomingNames().empty());
    EXPECT_TRUE(service->receivedFiles().empty());
}

TEST_F(WebTransferBoundsTest, StalledBodyIsDroppedWithItsFile) {
    WebTransferConfig config = testConfig();
    config.limits.idleTimeout = 1s;
    startSession(config);
    RawHttpConnection connection(port());
    ASSERT_TRUE(QCoro::waitFor(connection.open()));
    connection.send(uploadStart(withCode("/api/upload"), 1000, 10));
    EXPECT_TRUE(QCoro::waitFor(connection.waitForClose(4s)));
    EXPECT_TRUE(incomingNames().empty());
    EXPECT_TRUE(service->receivedFiles().empty());

    // An idle connection closes the same way.
    RawHttpConnection idle(port());
    ASSERT_TRUE(QCoro::waitFor(idle.open()));
    EXPECT_TRUE(QCoro::waitFor(idle.waitForClose(4s)));
}

TEST_F(WebTransferBoundsTest, LoggedTargetsCarryNoSessionCode) {
    WebTransferConfig config = testConfig();
    config.limits.idleTimeout = 1s;
    startSession(config);
    CapturedLog log;
    // An upload that stalls ends early and is logged with its target.
    RawHttpConnection upload(port());
    ASSERT_TRUE(QCoro::waitFor(upload.open()));
    upload.send(uploadStart(withCode("/api/upload") + "&x=1", 1000, 10));
    EXPECT_TRUE(QCoro::waitFor(upload.waitForClose(4s)));

    const std::string text = log.text().toStdString();
    EXPECT_NE(text.find("request /api/upload ended early"), std::string::npos) << text;
    EXPECT_EQ(text.find(code()), std::string::npos) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

TEST_F(WebTransferBoundsTest, DeclaredLengthBeyondTheFreeSpaceIsRefusedAtOnce) {
    startSession();
    RawHttpConnection connection(port());
    ASSERT_TRUE(QCoro::waitFor(connection.open()));
    // Expect: 100-continue is answered only after the checks, so no body is invited.
    connection.send("POST " + withCode("/api/upload") +
                    " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1125899906842624\r\n\r\n");
    const RawHttpReply reply = QCoro::waitFor(connection.readReply(5s));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"upload_failed"})");
    EXPECT_TRUE(reply.connectionClosed);
    EXPECT_TRUE(incomingNames().empty());
}

// A body in chunks of at most 64 KiB, with its end.
std::string chunkedBody(std::size_t total) {
    std::string body;
    for (std::size_t sent = 0; sent < total;) {
        const std::size_t piece = std::min<std::size_t>(64 * 1024, total - sent);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece);
        body += size + std::string(piece, 'c') + "\r\n";
        sent += piece;
    }
    return body + "0\r\n\r\n";
}

TEST_F(WebTransferBoundsTest, UploadsInFlightTogetherStopBeforeTheFreeSpaceReserve) {
    // A small disk: 1 MiB free above the reserve, less what the incoming folder holds.
    constexpr std::int64_t room = 1024 * 1024;
    freeSpace = [this](const std::string&) -> std::optional<std::int64_t> {
        return testConfig().freeSpaceReserve + room - incomingBytes();
    };
    startSession();
    const std::vector<std::pair<std::string, std::string>> chunked{{"X-Filename", "c.bin"}, {"Transfer-Encoding", "chunked"}};

    // Without a declared length the body is stopped at the reserve all the same, and nothing stays.
    const RawHttpReply alone = request("POST", withCode("/api/upload"), chunked, chunkedBody(3 * room / 2));
    EXPECT_EQ(alone.status, 500);
    EXPECT_EQ(alone.body, R"({"ok":false,"error":"upload_failed"})");
    EXPECT_TRUE(incomingNames().empty());

    // One declared upload under way holds the rest of its length against the others: beside it, a
    // declared one that would fit alone is refused at once, and a chunked one stops part-way.
    RawHttpConnection first(port());
    ASSERT_TRUE(QCoro::waitFor(first.open()));
    first.send(uploadStart(withCode("/api/upload"), 600 * 1024, 100 * 1024));
    ASSERT_TRUE(waitUntil([this] { return incomingBytes() == 100 * 1024; }, 10s));
    const RawHttpReply declared = request(
        "POST", withCode("/api/upload"),
        {{"X-Filename", "d.bin"}, {"Expect", "100-continue"}, {"Content-Length", std::to_string(600 * 1024)}});
    EXPECT_EQ(declared.status, 500);
    EXPECT_EQ(request("POST", withCode("/api/upload"), chunked, chunkedBody(600 * 1024)).status, 500);
    EXPECT_EQ(incomingNames().size(), 1u);

    first.send(std::string(500 * 1024, 'p'));
    EXPECT_EQ(QCoro::waitFor(first.readReply(10s)).status, 200);
    ASSERT_EQ(service->receivedFiles().size(), 1u);
    EXPECT_EQ(service->receivedFiles().front().bytes, 600 * 1024);
    EXPECT_EQ(incomingNames().size(), 1u);
}

TEST_F(WebTransferBoundsTest, AFailedUploadGivesBackWhatItDeclaredAtOnce) {
    // 1 MiB free above the reserve, less what the incoming folder holds and what others fill meanwhile.
    constexpr std::int64_t room = 1024 * 1024;
    std::int64_t filledByOthers = 0;
    freeSpace = [this, &filledByOthers](const std::string&) -> std::optional<std::int64_t> {
        return testConfig().freeSpaceReserve + room - incomingBytes() - filledByOthers;
    };
    startSession();
    RawHttpConnection failing(port());
    ASSERT_TRUE(QCoro::waitFor(failing.open()));
    failing.send(uploadStart(withCode("/api/upload"), 600 * 1024, 100 * 1024));
    ASSERT_TRUE(waitUntil([this] { return incomingBytes() == 100 * 1024; }, 10s));
    // Another program fills the disk: the upload's next piece passes the reserve, so it fails and its
    // file goes, while its body goes on arriving.
    filledByOthers = room;
    failing.send(std::string(100 * 1024, 'p'));
    ASSERT_TRUE(waitUntil([this] { return incomingNames().empty(); }, 10s));
    filledByOthers = 0;

    // The space is free again: an upload that fits is taken, though the failed body has not ended.
    const RawHttpReply next = request("POST", withCode("/api/upload"),
                                      {{"X-Filename", "next.bin"}, {"Content-Length", std::to_string(600 * 1024)}},
                                      std::string(600 * 1024, 'n'));
    EXPECT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(incomingBytes(), 600 * 1024);
    failing.close();
}

TEST_F(WebTransferBoundsTest, FullDiskAnswersUploadFailedAndRemovesThePartialFile) {
    startSession();
    // A file-size limit makes writes fail the way a full disk does.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RawHttpReply reply = request("POST", withCode("/api/upload"), {{"X-Filename", "big.bin"}}, std::string(300'000, 'b'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"upload_failed"})");
    EXPECT_TRUE(incomingNames().empty());
    EXPECT_TRUE(service->receivedFiles().empty());
}

TEST_F(WebTransferBoundsTest, RequestHeadsUpTo16KiB) {
    startSession();
    // Request line and header lines count; the blank line that ends the head does not.
    const std::string requestLine = "GET " + withCode("/api/status") + " HTTP/1.1\r\n";
    const std::string host = "Host: x\r\n";
    for (const std::size_t total : {16383u, 16384u, 16385u}) {
        const std::size_t padding = total - requestLine.size() - host.size() - std::string("X-Pad: \r\n").size();
        RawHttpConnection connection(port());
        ASSERT_TRUE(QCoro::waitFor(connection.open()));
        connection.send(requestLine + host + "X-Pad: " + std::string(padding, 'p') + "\r\n\r\n");
        const RawHttpReply reply = QCoro::waitFor(connection.readReply(5s));
        EXPECT_EQ(reply.status, total <= 16384 ? 200 : 431) << total;
    }
    const RawHttpReply huge = request("GET", withCode("/api/status"), {{"X-Pad", std::string(100'000, 'p')}});
    EXPECT_EQ(huge.status, 431);
}

TEST_F(WebTransferBoundsTest, AmbiguousBodyLengthsAreRefused) {
    startSession();
    for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"Content-Length", "3"}, {"Content-Length", "3"}},
             {{"Content-Length", "3"}, {"Content-Length", "5"}},
             {{"Content-Length", "3"}, {"Transfer-Encoding", "chunked"}}}) {
        const RawHttpReply reply = request("POST", withCode("/api/upload"), headers, "abc");
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(reply.connectionClosed);
    }
    EXPECT_TRUE(incomingNames().empty());
}

TEST_F(WebTransferBoundsTest, OneAddressTricklingUnfinishedHeadsLocksNoOneOut) {
    WebTransferConfig config = testConfig();
    config.limits.headTimeout = 10s;
    startSession(config);
    share("shared.txt", "for everyone");
    auto held = openFrom(port(), "127.0.0.2", 70);
    for (auto& connection : held) {
        connection->send("GET / HTTP/1.1\r\n");
    }
    // A byte every second keeps every one of them busy, never idle.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&held] {
        for (auto& connection : held) {
            connection->send("X");
        }
    });
    trickle.start(1s);

    // Another host is answered at once: while the held heads are still open, before their deadline.
    RawHttpConnection other(port(), "127.0.0.3");
    ASSERT_TRUE(QCoro::waitFor(other.open()));
    other.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(QCoro::waitFor(other.readReply(30s)).status, 200);
    EXPECT_LT(closedCount(held), held.size());

    // A third uploads and downloads meanwhile.
    const RawHttpReply upload = QCoro::waitFor(
        rawRequest(port(), "POST", withCode("/api/upload"), {{"X-Filename", "up.bin"}}, std::string(300'000, 'u'), "127.0.0.4"));
    EXPECT_EQ(upload.status, 200);
    ASSERT_EQ(service->receivedFiles().size(), 1u);
    EXPECT_EQ(service->receivedFiles().front().bytes, 300'000);
    const std::string download = withCode("/api/download/" + service->sharedFiles().front().id);
    EXPECT_EQ(QCoro::waitFor(rawRequest(port(), "GET", download, {}, {}, "127.0.0.4")).body, "for everyone");

    // The trickle does not keep an unfinished head alive past its deadline.
    EXPECT_TRUE(waitUntil([&held] { return closedCount(held) == held.size(); }, 60s));
}

TEST_F(WebTransferBoundsTest, AHeadThatCameBeforeItsDeadlineIsReadNotHeldAgainstIt) {
    WebTransferConfig config = testConfig();
    config.limits.headTimeout = 300ms;
    startSession(config);
    RawHttpConnection connection(port());
    ASSERT_TRUE(QCoro::waitFor(connection.open()));
    spinFor(50ms); // the server takes the connection in; its head is due 300 ms later
    // The head comes in the same turn of the event loop in which its deadline is handled, before it:
    // the loop was held past the deadline (as by a long piece of other work), and the first timer
    // due sends the head.
    QTimer sendHead;
    sendHead.setSingleShot(true);
    QObject::connect(&sendHead, &QTimer::timeout,
                     [&] { connection.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n"); });
    sendHead.start(0);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(QCoro::waitFor(connection.readReply(5s)).status, 200);
}

TEST_F(WebTransferBoundsTest, AFullServerTakesANewcomerByClosingOneOfTheAddressHoldingMost) {
    WebTransferConfig config = testConfig();
    config.limits.headTimeout = 10min; // no head falls due while the test runs, however slowly
    startSession(config);
    // 64 at once: three hosts at the bound of 16 each, one with 10, and a browser with its 6.
    std::vector<std::vector<std::unique_ptr<RawHttpConnection>>> big;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        big.push_back(openFrom(port(), address, 16));
    }
    auto smaller = openFrom(port(), "127.0.0.5", 10);
    auto browser = openFrom(port(), "127.0.0.6", 6);
    // A 17th from a host at the bound is closed at once, unanswered.
    RawHttpConnection beyond(port(), "127.0.0.2");
    ASSERT_TRUE(QCoro::waitFor(beyond.open()));
    beyond.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const RawHttpReply refused = QCoro::waitFor(beyond.readReply(5s));
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.connectionClosed);

    // The 65th, from a new host, is served; one of a host holding 16 gave way for it.
    RawHttpConnection newcomer(port(), "127.0.0.7");
    ASSERT_TRUE(QCoro::waitFor(newcomer.open()));
    newcomer.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(QCoro::waitFor(newcomer.readReply(5s)).status, 200);
    EXPECT_TRUE(waitUntil([&] { return closedCount(big[0]) + closedCount(big[1]) + closedCount(big[2]) == 1; }, 10s));
    EXPECT_EQ(closedCount(smaller), 0u);
    for (auto& connection : browser) {
        connection->send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(QCoro::waitFor(connection->readReply(5s)).status, 200);
    }
}

TEST_F(WebTransferBoundsTest, AFullServerKeepsADownloadBeingMadeOverABodyItsClientHolds) {
    WebTransferConfig config = testConfig();
    config.limits.headTimeout = 10min;
    config.limits.maxConnections = 3;
    // "Download all" waits for its archive until the test lets it go.
    Gate archiveReady;
    bool archiveAsked = false;
    makeService(config, [&](std::vector<WebArchiveEntry>) -> QCoro::Task<std::unique_ptr<HttpBodySource>> {
        archiveAsked = true;
        Gate* const ready = &archiveReady; // in the frame: the closure may be a copy that goes meanwhile
        co_await qCoro(ready, &Gate::opened);
        co_return std::make_unique<NameListBody>("shared.txt\n");
    });
    ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    share("shared.txt", "for everyone");

    // One host: the oldest connection downloads all, a newer one holds an upload body part-way.
    RawHttpConnection download(port(), "127.0.0.2");
    ASSERT_TRUE(QCoro::waitFor(download.open()));
    download.send("GET " + withCode("/api/download-zip") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return archiveAsked; }, 10s));
    RawHttpConnection upload(port(), "127.0.0.2");
    ASSERT_TRUE(QCoro::waitFor(upload.open()));
    upload.send(uploadStart(withCode("/api/upload"), 1000, 10));
    ASSERT_TRUE(waitUntil([this] { return incomingNames().size() == 1; }, 10s));
    auto other = openFrom(port(), "127.0.0.3", 1);

    // A newcomer fills the server: of the host holding most, the body its client holds gives way.
    RawHttpConnection newcomer(port(), "127.0.0.4");
    ASSERT_TRUE(QCoro::waitFor(newcomer.open()));
    newcomer.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(QCoro::waitFor(newcomer.readReply(5s)).status, 200);
    EXPECT_TRUE(QCoro::waitFor(upload.waitForClose(5s)));
    QTimer::singleShot(0, &archiveReady, &Gate::opened);
    const RawHttpReply archive = QCoro::waitFor(download.readReply(5s));
    EXPECT_EQ(archive.status, 200);
    EXPECT_EQ(archive.body, "shared.txt\n");
    EXPECT_EQ(closedCount(other), 0u);
}

TEST_F(WebTransferBoundsTest, TwentyWrongCodesInAMinuteRefuseTheAddressForAMinute) {
    startSession();
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(request("GET", "/api/status?token=WRONG" + std::to_string(i)).status, 403);
    }
    clock.advance(30s);
    EXPECT_EQ(request("GET", "/s/NOTIT2").status, 404); // the 20th, a page with a wrong code
    const RawHttpReply refused = request("GET", withCode("/api/status"));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"too_many_attempts"})");
    EXPECT_EQ(request("GET", "/s/" + code()).status, 429);

    clock.advance(59s); // requests meanwhile do not extend the refusal
    EXPECT_EQ(request("GET", "/api/status?token=WRONG").status, 429);
    clock.advance(1s);
    EXPECT_EQ(request("GET", withCode("/api/status")).status, 200);
}

TEST_F(WebTransferBoundsTest, WrongCodesOutsideTheWindowDoNotAddUp) {
    startSession();
    for (int i = 0; i < 19; ++i) {
        request("GET", "/api/status?token=WRONG");
    }
    clock.advance(60s);
    for (int i = 0; i < 19; ++i) {
        request("GET", "/api/status?token=WRONG");
    }
    EXPECT_EQ(request("GET", withCode("/api/status")).status, 200);
}

} // namespace
} // namespace vantrel::test

#include "web_transfer_bounds_test.moc"
