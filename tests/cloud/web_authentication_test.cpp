/*
 * Tests the receiver of a browser sign-in over a real local socket. authenticate() opens the page
 * through the opener it was given and then waits; the application, started as a second process
 * with the callback address, passes that address over the socket and reports the answer in its
 * exit status: 0 when a sign-in took it, 1 when it was refused, 2 when no receiver was running.
 * The receiver lives in the test process, so waits there run an event loop to let it answer.
 */
#include "platform/web_authentication.h"

#include <QLocalSocket>
#include <QTimer>

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/second_start.h"

namespace vantrel {
namespace {

class WebAuthenticationTest : public ::testing::Test {
protected:
    int handOff(const QString& callback) { return second.run(callback); }

    // Records the address in place of a browser and reports it as opened. It keeps a reference to
    // pages, so the vector has to outlive the authenticator.
    static LocalWebAuthenticator::PageOpener opener(std::vector<QUrl>& pages) {
        return [&pages](QUrl page) -> QCoro::Task<bool> {
            pages.push_back(page);
            co_return true;
        };
    }

    SecondStart second;
    // Initialised from second, so it has to be declared after it.
    QString m_socketPath = second.socketPath();
};

TEST_F(WebAuthenticationTest, ASecondStartHandsTheCallbackToThePendingSignInOnce) {
    std::vector<QUrl> pages;
    LocalWebAuthenticator web(opener(pages), m_socketPath);
    ASSERT_TRUE(web.listen());
    // Nothing pending: the callback is refused.
    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=early&state=s1")), 1);

    // A QCoro task starts running when it is called, so the page is already open before anything
    // awaits signIn.
    QCoro::Task<WebAuthenticationOutcome> signIn =
        web.authenticate("https://auth.example/authorize?client_id=k&state=s1", "orvane");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].host(), QStringLiteral("auth.example"));
    // Another state is not this sign-in's callback.
    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=evil&state=other")), 1);
    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=evil")), 1);
    EXPECT_TRUE(web.isPending());

    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=good&state=s1")), 0);
    const WebAuthenticationOutcome outcome = QCoro::waitFor(std::move(signIn));
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(*outcome.callbackUrl, "orvane://oauth-callback?code=good&state=s1");
    // Taken once: the same callback again finds nothing pending.
    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=good&state=s1")), 1);
}

TEST_F(WebAuthenticationTest, WithoutARunningInstanceTheSecondStartFails) {
    EXPECT_EQ(handOff(QStringLiteral("orvane://oauth-callback?code=c&state=s")), 2);
}

TEST_F(WebAuthenticationTest, ClosingTheSignInCancelsIt) {
    std::vector<QUrl> pages;
    LocalWebAuthenticator web(opener(pages), m_socketPath);
    ASSERT_TRUE(web.listen());
    QCoro::Task<WebAuthenticationOutcome> first = web.authenticate("https://a.example/?state=1", "orvane");
    // A second sign-in replaces the first, which ends as cancelled.
    QCoro::Task<WebAuthenticationOutcome> second = web.authenticate("https://a.example/?state=2", "orvane");
    EXPECT_EQ(QCoro::waitFor(std::move(first)).errorCode, WebAuthenticationOutcome::kCanceled);
    // The zero timer fires once waitFor() runs its event loop, so the cancel arrives while the
    // sign-in is being awaited.
    QTimer::singleShot(0, &web, [&web] { web.cancel(); });
    const WebAuthenticationOutcome outcome = QCoro::waitFor(std::move(second));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.errorCode, WebAuthenticationOutcome::kCanceled);
    EXPECT_FALSE(web.isPending());
}

TEST_F(WebAuthenticationTest, APageThatCannotOpenFailsAtOnce) {
    LocalWebAuthenticator web([](QUrl) -> QCoro::Task<bool> { co_return false; }, m_socketPath);
    const WebAuthenticationOutcome outcome = QCoro::waitFor(web.authenticate("https://a.example/", "orvane"));
    EXPECT_EQ(outcome.errorCode, "OPEN_FAILED");
    EXPECT_FALSE(web.isPending());
}

TEST_F(WebAuthenticationTest, SilentOrOverlongCallbackConnectionsAreClosed) {
    std::vector<QUrl> pages;
    // The 50 ms limit cuts off the connection that falls silent, well inside the 5 seconds the
    // client waits below.
    LocalWebAuthenticator web(opener(pages), m_socketPath, std::chrono::milliseconds(50));
    ASSERT_TRUE(web.listen());
    // The first sample stops in the middle of the address; the second is 10 bytes over the limit.
    for (const QByteArray& sent : {QByteArray("orvane://oauth-callback?co"),
                                   QByteArray(LocalWebAuthenticator::kMaxCallbackBytes + 10, 'a')}) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(sent);
        socket.flush();
        // A blocking wait would keep the receiver in this process from running. The socket is a
        // parameter, so the coroutine's own frame holds the reference, not the lambda.
        const bool closed = QCoro::waitFor([](QLocalSocket& socket) -> QCoro::Task<bool> {
            co_return co_await qCoro(socket).waitForDisconnected(std::chrono::seconds(5));
        }(socket));
        EXPECT_TRUE(closed) << sent.size();
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
}

TEST_F(WebAuthenticationTest, ASecondReceiverDoesNotTakeOverARunningOne) {
    std::vector<QUrl> pages;
    LocalWebAuthenticator first(opener(pages), m_socketPath);
    LocalWebAuthenticator second(opener(pages), m_socketPath);
    ASSERT_TRUE(first.listen());
    EXPECT_FALSE(second.listen());
    // A sign-in on the receiver that cannot receive fails at once instead of waiting for ever.
    const WebAuthenticationOutcome outcome = QCoro::waitFor(second.authenticate("https://a.example/", "orvane"));
    // The missing receiver is noticed before the page opens, so pages stays empty.
    EXPECT_EQ(outcome.errorCode, "NO_RECEIVER");
    EXPECT_TRUE(pages.empty());
}

} // namespace
} // namespace vantrel
