#include <csignal>

#include <QTimer>

#include <sys/resource.h>

#include <qcoro/qcorotimer.h>

#include "support/captured_log.h"
#include "web/unit/web_session_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

using WebTransferBoundsTest = WebSessionFixture;

void spinFor(std::chrono::milliseconds span) {
    QCoro::waitFor([span]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(span);
        co_await timer;
    }());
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

TEST_F(WebTransferBoundsTest, AtMost64ConnectionsAtOnce) {
    startSession();
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawHttpConnection>(port()));
        ASSERT_TRUE(QCoro::waitFor(held.back()->open()));
    }
    // The 65th waits unserved until one of the others goes.
    RawHttpConnection extra(port());
    ASSERT_TRUE(QCoro::waitFor(extra.open()));
    extra.send("GET " + withCode("/api/status") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(QCoro::waitFor(extra.readReply(500ms)).status, 0);
    held.front()->close();
    EXPECT_EQ(QCoro::waitFor(extra.readReply(5s)).status, 200);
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
