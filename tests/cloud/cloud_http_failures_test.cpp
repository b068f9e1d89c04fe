// Failed requests in the user's terms: a refused request by its status, never with a server's web
// page, and a host out of reach as a kind the screens put in words.
#include <QNetworkReply>

#include <gtest/gtest.h>

#include "cloud/cloud_http.h"

namespace vantrel {
namespace {

// A reply that ended with the network error given, as Qt's do when no answer came.
class FailedReply final : public QNetworkReply {
public:
    // The setters for the error and the finished state are protected in QNetworkReply, so only a
    // subclass can build a failed reply without a network.
    FailedReply(NetworkError error, const QString& text) {
        setError(error, text);
        setFinished(true);
    }
    void abort() override {}

protected:
    // The base class requires this method; -1 says there is nothing to read, so the error text is
    // the only text the reply offers.
    qint64 readData(char*, qint64) override { return -1; }
};

TEST(CloudHttpFailuresTest, ARefusedRequestIsToldByItsStatusWithoutAWebPage) {
    struct Case {
        int status;
        QByteArray contentType;
        QByteArray body;
        std::string message;
        CloudFailure kind;
    };
    // A web page is told by its content type, even with a charset behind it (503), or by its body
    // when the type is empty, even after leading spaces (405). In both cases the message ends at
    // the status. Other bodies are kept, XML included (507), and an empty one still leaves the
    // colon and space (404). Several statuses share a kind: 405 and 501 are unsupported, 404 and
    // 410 are not found.
    const Case cases[] = {
        {501, "text/html", "<!DOCTYPE HTML PUBLIC><html><body>Not Implemented</body></html>", "WebDAV MOVE failed (501)",
         CloudFailure::serverUnsupported},
        {405, "", "  <html><head></head></html>", "WebDAV MOVE failed (405)", CloudFailure::serverUnsupported},
        {403, "text/plain", "read only", "WebDAV MOVE failed (403): read only", CloudFailure::serverForbidden},
        {404, "text/plain", "", "WebDAV MOVE failed (404): ", CloudFailure::serverNotFound},
        {410, "text/plain", "gone", "WebDAV MOVE failed (410): gone", CloudFailure::serverNotFound},
        {507, "application/xml", "<?xml version=\"1.0\"?><d:error/>",
         "WebDAV MOVE failed (507): <?xml version=\"1.0\"?><d:error/>", CloudFailure::serverFull},
        {503, "text/html; charset=utf-8", "<h1>busy</h1>", "WebDAV MOVE failed (503)", CloudFailure::serverFailed},
        {409, "text/plain", "conflict", "WebDAV MOVE failed (409): conflict", CloudFailure::serverRefused},
        {401, "text/plain", "who?", "WebDAV MOVE failed (401): who?", CloudFailure::wrongCredentials},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.status);
        // The first argument is the operation's name and opens the message, so one function serves
        // requests of different kinds.
        const CloudError error = cloud_http::statusError("WebDAV MOVE", row.status, row.contentType, row.body);
        EXPECT_EQ(error.message, row.message);
        EXPECT_EQ(error.kind, row.kind);
    }
}

TEST(CloudHttpFailuresTest, AHostOutOfReachIsAKindNotARawText) {
    struct Case {
        QNetworkReply::NetworkError error;
        CloudFailure kind;
    };
    // Three different network errors come down to one unreachable kind, while an unknown host and
    // a refused connection keep kinds of their own. A cancelled operation says nothing about the
    // host and is told as other.
    const Case cases[] = {
        {QNetworkReply::UnknownNetworkError, CloudFailure::serverUnreachable},
        {QNetworkReply::TimeoutError, CloudFailure::serverUnreachable},
        {QNetworkReply::TemporaryNetworkFailureError, CloudFailure::serverUnreachable},
        {QNetworkReply::HostNotFoundError, CloudFailure::hostNotFound},
        {QNetworkReply::ConnectionRefusedError, CloudFailure::connectionRefused},
        {QNetworkReply::OperationCanceledError, CloudFailure::other},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.error));
        const FailedReply reply(row.error, QStringLiteral("Host unreachable"));
        const CloudError error = cloud_http::networkError(reply);
        EXPECT_EQ(error.kind, row.kind);
        // The reply's text is still carried along unchanged in the message; the kind is what tells
        // the cases apart.
        EXPECT_EQ(error.message, "Host unreachable");
    }
}

} // namespace
} // namespace vantrel
