#include "cloud/http_file_transfer.h"

#include <functional>
#include <memory>

#include <sys/socket.h>

#include <QFile>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/http_answer_reader.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using State = HttpAnswerReader::State;

// How the connection goes on after the bytes: it stays open, the server closes it, or it is reset.
enum class After { open, close, reset };

struct AnswerCase {
    const char* name;
    QByteArray wire;
    After after;
    State state;
    int status;
    QByteArray body;
};

// Every case is read whole and one byte at a time: framing must not depend on how TCP splits it.
TEST(HttpAnswerReaderTest, FramesAnswersHoweverTheBytesArrive) {
    const std::vector<AnswerCase> cases{
        {"content length", "HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello", After::open, State::Done,
         201, "hello"},
        {"bytes after the answer are not body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA",
         After::open, State::Done, 200, "ok"},
        {"chunked with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nWiki\r\n9\r\npedia in \r\n0\r\nT: "
         "1\r\n\r\n",
         After::open, State::Done, 200, "Wikipedia in "},
        {"interim answers are skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         After::open, State::Done, 204, ""},
        {"body to the end of the connection", "HTTP/1.0 403 Forbidden\r\n\r\nno way", After::close,
         State::Done, 403, "no way"},
        {"body to the end of a connection that was reset", "HTTP/1.0 200 OK\r\n\r\nhalf", After::reset,
         State::Failed, 200, "half"},
        {"no reason phrase", "HTTP/1.1 507\r\nContent-Length: 0\r\n\r\n", After::open, State::Done, 507, ""},
        {"a short body is cut off", "HTTP/1.1 201 Created\r\nContent-Length: 9\r\n\r\nhello", After::close,
         State::Failed, 201, "hello"},
        {"an unfinished chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         After::close, State::Failed, 200, "ab"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", After::open, State::Failed, 0, ""},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", After::open, State::Failed, 0, ""},
        {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", After::open,
         State::Failed, 200, ""},
        {"a chunk size that is not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", After::open, State::Failed, 200, ""},
        {"a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
         After::open, State::Failed, 200, "a"},
        {"a head without an end", "HTTP/1.1 200 OK\r\nContent-Length: 5", After::close, State::Failed, 0, ""},
    };
    for (const AnswerCase& c : cases) {
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? ", one byte at a time" : ", whole"));
            HttpAnswerReader reader(1024);
            if (bytewise) {
                for (const char byte : c.wire) {
                    reader.feed(QByteArrayView(&byte, 1));
                }
            } else {
                reader.feed(c.wire);
            }
            if (c.after != After::open) {
                reader.finish(c.after == After::close ? HttpAnswerReader::ConnectionEnd::Orderly
                                                      : HttpAnswerReader::ConnectionEnd::Broken);
            }
            EXPECT_EQ(reader.state(), c.state) << reader.failure();
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body(), c.body);
            EXPECT_EQ(reader.failure().empty(), c.state != State::Failed);
        }
    }
}

TEST(HttpAnswerReaderTest, KeepsABoundedBodyAndAnswersHeaderFieldsWithoutCase) {
    HttpAnswerReader reader(4);
    reader.feed("HTTP/1.1 500 Oops\r\ncontent-TYPE:  text/plain; charset=utf-8 \r\nContent-Length: 10\r\n\r\n");
    reader.feed("0123456789");
    EXPECT_EQ(reader.state(), State::Done);
    EXPECT_EQ(reader.body(), "0123");
    EXPECT_EQ(reader.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reader.header("Location"), "");

    HttpAnswerReader endless(4);
    endless.feed(QByteArray(QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(HttpAnswerReader::kMaxHeadBytes, 'a')));
    EXPECT_EQ(endless.state(), State::Failed);
}

// A server on 127.0.0.1 that hands each connection's bytes to the test's script.
class ScriptedServer {
public:
    using Script = std::function<void(QTcpSocket& connection, const QByteArray& receivedSoFar)>;

    explicit ScriptedServer(Script script) : m_script(std::move(script)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* connection = m_server.nextPendingConnection()) {
                auto received = std::make_shared<QByteArray>();
                QObject::connect(connection, &QTcpSocket::readyRead, connection, [this, connection, received] {
                    *received += connection->readAll();
                    m_received = *received;
                    m_script(*connection, *received);
                });
            }
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    const QByteArray& received() const { return m_received; }

private:
    Script m_script;
    QTcpServer m_server;
    QByteArray m_received;
};

class HttpFileUploadTest : public ::testing::Test {
protected:
    void SetUp() override { writeBody(); }
    void writeBody() {
        QFile file(QString::fromStdString(folder.filePath("body.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    CloudResult<HttpUploadAnswer> upload(QNetworkRequest request, CloudProgress onProgress = {}) {
        QFile body(QString::fromStdString(folder.filePath("body.bin")));
        EXPECT_TRUE(body.open(QIODevice::ReadOnly));
        return QCoro::waitFor(uploadFileBody(std::move(request), "PUT", body, std::move(onProgress)));
    }

    TempFolder folder;
    QByteArray content = QByteArray(3 * 1024 * 1024 + 17, 'v');
};

TEST_F(HttpFileUploadTest, SendsTheHeadAndTheWholeFileAndReadsTheAnswer) {
    ScriptedServer server([this](QTcpSocket& connection, const QByteArray& received) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd >= 0 && received.size() - headEnd - 4 == content.size()) {
            connection.write("HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ndone");
        }
    });
    QNetworkRequest request(server.url(QStringLiteral("/dav/a%20b.bin?x=1")));
    request.setRawHeader("Authorization", "Basic YW5uOnB3");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/mpeg"));
    std::vector<std::int64_t> progress;
    const CloudResult<HttpUploadAnswer> answer = upload(request, [&](std::int64_t done, std::optional<std::int64_t> total) {
        EXPECT_EQ(total, content.size());
        progress.push_back(done);
        return std::optional<CloudError>();
    });
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer.value().status, 201);
    EXPECT_EQ(answer.value().body, "done");
    EXPECT_EQ(answer.value().contentType, "text/plain");
    const QByteArray& received = server.received();
    const QByteArray head = received.left(received.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(head.startsWith("PUT /dav/a%20b.bin?x=1 HTTP/1.1\r\n")) << head.constData();
    for (const QByteArray& field : std::vector<QByteArray>{QByteArray("Host: 127.0.0.1:"), QByteArray("Authorization: Basic YW5uOnB3\r\n"),
                                    QByteArray("Content-Type: audio/mpeg\r\n"),
                                    QByteArray("Content-Length: " + QByteArray::number(content.size()) + "\r\n")}) {
        EXPECT_TRUE(head.contains(field)) << field.constData();
    }
    EXPECT_EQ(received.mid(head.size()), content);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [&](std::int64_t done) { return done > 0 && done < content.size(); }));
}

TEST_F(HttpFileUploadTest, EndsWithTheReasonWhenNoUsableAnswerComes) {
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        std::string failure;
    };
    // The server acts once the whole request has come: closing with unread bytes would reset the
    // connection, and a reset loses what the server wrote.
    const qsizetype requestBytes = content.size();
    const auto once = [requestBytes](std::function<void(QTcpSocket&)> act) {
        return [requestBytes, act](QTcpSocket& connection, const QByteArray& received) {
            const qsizetype headEnd = received.indexOf("\r\n\r\n");
            if (headEnd >= 0 && received.size() - headEnd - 4 == requestBytes) {
                act(connection);
            }
        };
    };
    const std::vector<Case> cases{
        {"closed without an answer", once([](QTcpSocket& connection) { connection.close(); }),
         "The server closed the connection without an answer"},
        {"an answer that breaks off", once([](QTcpSocket& connection) {
             connection.write("HTTP/1.1 201 Created\r\nContent-Length: 50\r\n\r\nshort");
             connection.close();
         }),
         "The server's answer could not be read: the connection ended before the answer was complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        const CloudResult<HttpUploadAnswer> answer = upload(QNetworkRequest(server.url(QStringLiteral("/f"))));
        ASSERT_TRUE(answer.ok());
        EXPECT_FALSE(answer.value().status);
        EXPECT_EQ(answer.value().networkFailure, c.failure);
    }
}

TEST_F(HttpFileUploadTest, AnEarlyRefusalStopsTheSending) {
    // Larger than what the socket and the kernel hold at once, so stopping shows.
    content = QByteArray(64 * 1024 * 1024, 'r');
    writeBody();
    ScriptedServer server([](QTcpSocket& connection, const QByteArray& received) {
        if (received.contains("\r\n\r\n") && connection.property("answered").isNull()) {
            connection.setProperty("answered", true);
            connection.write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 3\r\n\r\nbig");
        }
    });
    const CloudResult<HttpUploadAnswer> answer = upload(QNetworkRequest(server.url(QStringLiteral("/f"))));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value().status, 413);
    EXPECT_EQ(answer.value().body, "big");
    EXPECT_LT(server.received().size(), content.size());
}

TEST_F(HttpFileUploadTest, AStopFromProgressAndAFieldWithALineBreakEndTheUpload) {
    ScriptedServer server([](QTcpSocket&, const QByteArray&) {});
    const CloudResult<HttpUploadAnswer> stopped =
        upload(QNetworkRequest(server.url(QStringLiteral("/f"))),
               [](std::int64_t, std::optional<std::int64_t>) { return std::optional(cloudError("Paused")); });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "Paused");

    QNetworkRequest injected(server.url(QStringLiteral("/f")));
    injected.setRawHeader("X-Name", "a\r\nDELETE / HTTP/1.1");
    const CloudResult<HttpUploadAnswer> refused = upload(injected);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The upload request has an invalid header field");
}

TEST_F(HttpFileUploadTest, ARefusedConnectionIsANetworkFailure) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const CloudResult<HttpUploadAnswer> answer =
        upload(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port))));
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(answer.value().status);
    EXPECT_EQ(answer.value().networkFailure, "Connection refused");
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// Downloads answer once the request head has come; the server then closes (Connection: close).
TEST(HttpFileDownloadTest, WritesOnlyACompleteSuccessfulBodyToTheTarget) {
    const QByteArray content(2 * 1024 * 1024 + 5, 'd');
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<int> status;
        std::string failure; // empty: the file is in place
        QByteArray refusedBody;
        After after = After::close;
    };
    const QByteArray lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n";
    const std::vector<Case> cases{
        {"with a length", lengthHead + content, 200, "", ""},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(content.size(), 16) +
             "\r\n" + content + "\r\n0\r\n\r\n",
         200, "", ""},
        {"refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", 404, "", "missing"},
        {"cut off", lengthHead + content.left(1000), std::nullopt,
         "The server's answer could not be read: the connection ended before the answer was complete", ""},
        {"to the end of the connection", "HTTP/1.1 200 OK\r\n\r\n" + content, 200, "", ""},
        // A reset may come anywhere in such a body: what came is not the whole file.
        {"to the end of a connection that was reset", "HTTP/1.1 200 OK\r\n\r\n" + content.left(1000),
         std::nullopt,
         "The server's answer could not be read: the connection broke off before the answer was complete", "",
         After::reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ScriptedServer server([&c](QTcpSocket& connection, const QByteArray& received) {
            if (!received.endsWith("\r\n\r\n")) {
                return;
            }
            connection.write(c.answer);
            if (c.after == After::reset) {
                connection.flush();
                const linger resetOnClose{1, 0};
                ::setsockopt(static_cast<int>(connection.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                             &resetOnClose, sizeof(resetOnClose));
                connection.abort();
            } else {
                connection.disconnectFromHost();
            }
        });
        const std::string target = folder.filePath("out.bin");
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
        const cloud_http::StreamedDownload outcome = QCoro::waitFor(downloadToFile(
            QNetworkRequest(server.url(QStringLiteral("/dav/x"))), target,
            [&](std::int64_t done, std::optional<std::int64_t> total) {
                progress.emplace_back(done, total);
                return std::optional<CloudError>();
            }));
        EXPECT_TRUE(server.received().startsWith("GET /dav/x HTTP/1.1\r\n"));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.failure ? outcome.failure->message : "", c.failure);
        EXPECT_EQ(outcome.refusedBody, c.refusedBody);
        const bool complete = c.failure.empty() && c.refusedBody.isEmpty();
        QFile written(QString::fromStdString(target));
        EXPECT_EQ(written.exists(), complete);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(target + ".part")));
        if (complete) {
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), content);
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().first, content.size());
        }
    }
}

TEST(HttpFileDownloadTest, AStopFromProgressLeavesNothing) {
    TempFolder folder;
    const QByteArray content(8 * 1024 * 1024, 's');
    ScriptedServer server([&content](QTcpSocket& connection, const QByteArray& received) {
        if (received.endsWith("\r\n\r\n")) {
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n" + content);
        }
    });
    const std::string target = folder.filePath("out.bin");
    const cloud_http::StreamedDownload outcome = QCoro::waitFor(
        downloadToFile(QNetworkRequest(server.url(QStringLiteral("/f"))), target,
                       [](std::int64_t, std::optional<std::int64_t>) { return std::optional(cloudError("Paused")); }));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->message, "Paused");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target + ".part")));
}

} // namespace
} // namespace vantrel
