// A server whose certificate cannot be trusted is refused, and the refusal is named by its cause
// (untrusted, expired, another host, no TLS at all), never as "this server does not speak https".
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_http.h"
#include "cloud/webdav_provider.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// A TLS server on 127.0.0.1 with a self-signed certificate made for it (for 127.0.0.1, so the host
// name matches and only the trust is missing). It counts the bytes it could decrypt: a refused
// handshake leaves none, so no request, and no credential, ever reached it.
class SelfSignedTlsServer {
public:
    // Every step that can fail returns before listen(), so m_running stays false and the test
    // skips instead of failing on a machine without a usable openssl.
    SelfSignedTlsServer() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       QString::fromStdString(m_folder.filePath("key.pem")), QStringLiteral("-out"),
                       QString::fromStdString(m_folder.filePath("cert.pem"))});
        // waitForFinished() also returns false when the program could not be started, so a missing
        // openssl ends here. The exit status is tested before the exit code because the code means
        // nothing after a crash.
        if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            return;
        }
        QFile certificateFile(QString::fromStdString(m_folder.filePath("cert.pem")));
        QFile keyFile(QString::fromStdString(m_folder.filePath("key.pem")));
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            return;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
        // QSsl::Ec has to match the "-newkey ec" above: a key read under another algorithm comes
        // out null. "-nodes" wrote the key unencrypted, which is why no passphrase is passed.
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        m_server.setSslConfiguration(configuration);
        // The loop drains the queue until nextPendingConnection() returns null, so connections
        // that arrived together are all taken.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The socket is the context object, so the lambda, which captures it, is
                // disconnected when the socket is deleted.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { m_decrypted += socket->readAll().size(); });
            }
        });
        m_running = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isRunning() const { return m_running; }
    // Meaningful only once isRunning() is true: serverPort() is 0 while the server is not
    // listening.
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    qint64 decryptedBytes() const { return m_decrypted; }

private:
    TempFolder m_folder;
    QSslServer m_server;
    bool m_running = false;
    qint64 m_decrypted = 0;
};

TEST(CloudTlsRefusalTest, ASelfSignedServerIsRefusedAsUntrustedForListingDownloadAndUpload) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "Qt has no TLS backend here";
    }
    SelfSignedTlsServer server;
    if (!server.isRunning()) {
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    }
    QNetworkAccessManager network;
    WebDavProvider provider({server.url(), "ann", "secret", "/", std::nullopt}, &network);

    // The server lives in this same thread, so it can answer only while an event loop runs;
    // waitFor() runs one until the task ends.
    const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider.listFolder(std::nullopt));
    // ASSERT rather than EXPECT, here and after the two transfers: the next line reads error(),
    // which belongs to a failed result.
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, CloudFailure::certificateUntrusted) << listed.message();

    TempFolder downloads;
    const CloudResult<std::string> downloaded = QCoro::waitFor(provider.downloadFile(
        CloudConflictStrategy::rename, "/a.txt", "a.txt", std::nullopt, downloads.path(), nullptr));
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().kind, CloudFailure::certificateUntrusted) << downloaded.message();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(downloads.filePath("a.txt"))));

    // An upload goes over a connection of its own, and names the refusal the same way.
    const std::string upload = downloads.filePath("song.mp3");
    // The source file must really exist, so that the upload fails on the connection and not on a
    // missing file. close() flushes the 4096 bytes before the provider reads them.
    QFile local(QString::fromStdString(upload));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(4096, 'm'));
    local.close();
    const CloudResult<CloudDriveItem> uploaded = QCoro::waitFor(
        provider.uploadFile(CloudConflictStrategy::rename, "song.mp3", std::nullopt, upload, std::nullopt, nullptr));
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().kind, CloudFailure::certificateUntrusted) << uploaded.message();

    // Checked last, so the count covers the listing, the download and the upload together.
    EXPECT_EQ(server.decryptedBytes(), 0)
        << "nothing, and no credential, was sent over the refused connection";
}

// A reply refused in its handshake, with the certificate errors Qt reported before.
class RefusedHandshake final : public QNetworkReply {
public:
    // keepTlsErrors() comes before the emit because a signal reaches only listeners already
    // connected. With an empty list nothing is emitted, and the handshake error is all that
    // networkError() can go by.
    explicit RefusedHandshake(const QList<QSslError>& errors) {
        cloud_http::keepTlsErrors(this);
        if (!errors.isEmpty()) {
            Q_EMIT sslErrors(errors);
        }
        setError(SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
        setFinished(true);
    }
    // Pure virtual in QNetworkReply; there is no transfer behind this reply to stop.
    void abort() override {}

protected:
    // -1 tells the caller that there is no body to read.
    qint64 readData(char*, qint64) override { return -1; }
};

TEST(CloudTlsRefusalTest, EachCauseOfARefusedHandshakeHasItsOwnKind) {
    using E = QSslError::SslError;
    struct Case {
        const char* name;
        std::vector<E> errors;
        CloudFailure kind;
    };
    // The rows with two errors fix the precedence: untrusted, then expired, then wrong host.
    // Position in the list does not decide: HostNameMismatch followed by CertificateExpired gives
    // certificateExpired, and CertificateExpired followed by SelfSignedCertificate gives
    // certificateUntrusted.
    const Case cases[] = {
        {"no certificate error: not TLS at all", {}, CloudFailure::notSecureServer},
        {"self-signed", {E::SelfSignedCertificate}, CloudFailure::certificateUntrusted},
        {"self-signed in the chain", {E::SelfSignedCertificateInChain}, CloudFailure::certificateUntrusted},
        {"unknown authority", {E::UnableToGetLocalIssuerCertificate}, CloudFailure::certificateUntrusted},
        {"untrusted", {E::CertificateUntrusted}, CloudFailure::certificateUntrusted},
        {"revoked", {E::CertificateRevoked}, CloudFailure::certificateUntrusted},
        {"expired", {E::CertificateExpired}, CloudFailure::certificateExpired},
        {"not yet valid", {E::CertificateNotYetValid}, CloudFailure::certificateExpired},
        {"another host", {E::HostNameMismatch}, CloudFailure::certificateWrongHost},
        {"expired for another host",
         {E::HostNameMismatch, E::CertificateExpired},
         CloudFailure::certificateExpired},
        {"a NAS's own certificate",
         {E::SelfSignedCertificate, E::HostNameMismatch},
         CloudFailure::certificateUntrusted},
        {"expired and self-signed",
         {E::CertificateExpired, E::SelfSignedCertificate},
         CloudFailure::certificateUntrusted},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QList<QSslError> errors;
        for (const E error : row.errors) {
            errors.append(QSslError(error));
        }
        // Each row is checked along two paths: networkError() has to recover the errors from the
        // reply, while tlsFailureKind() gets the list directly. If only the first fails, the
        // errors were lost on the way, not misjudged.
        const RefusedHandshake reply(errors);
        EXPECT_EQ(cloud_http::networkError(reply).kind, row.kind);
        EXPECT_EQ(cloud_http::tlsFailureKind(errors), row.kind);
    }
}

} // namespace
} // namespace vantrel
