#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "transfer/chunked_transfer_fixture.h"

namespace vantrel::transfer_test {
namespace {

constexpr std::int64_t kFileBytes = 16LL * 1024 * 1024; // 64 chunks of 256 KiB
constexpr int kCutAfterChunks = 10;

// A TCP proxy on 127.0.0.1 in front of one link server. It forwards whole lines from the connecting
// side and cuts the connection (both sockets aborted) right after the `cutAfter`-th "fileChunk" line
// has been forwarded. It cuts only once, and then turns every new connection away until `reopen`: the
// sender's automatic reconnect would otherwise bring the link back within the grace period, and the
// link must stay down long enough for both ends to give the transfer up.
class FaultProxy : public QObject {
public:
    FaultProxy(quint16 targetPort, int cutAfter) : m_targetPort(targetPort), m_cutAfter(cutAfter) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptAll(); });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    quint16 port() const { return m_server.serverPort(); }
    int chunksForwarded() const { return m_chunks; }
    int connectionsAccepted() const { return m_accepted; }
    bool cut() const { return m_cut; }
    void reopen() { m_refusing = false; }

private:
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        QByteArray lineBuffer;
        bool closed = false;
    };

    void acceptAll() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            if (m_refusing) {
                client->abort();
                client->deleteLater();
                continue;
            }
            ++m_accepted;
            auto pair = std::make_shared<Pair>();
            pair->client = client;
            pair->upstream = new QTcpSocket(client);
            pair->upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, pair] { forwardFromClient(*pair); });
            QObject::connect(pair->upstream, &QTcpSocket::readyRead, this, [pair] {
                if (!pair->closed) {
                    pair->client->write(pair->upstream->readAll());
                }
            });
            QObject::connect(client, &QTcpSocket::disconnected, this, [pair] { close(*pair); });
            QObject::connect(pair->upstream, &QTcpSocket::disconnected, this, [pair] { close(*pair); });
        }
    }

    static void close(Pair& pair) {
        if (pair.closed) {
            return;
        }
        pair.closed = true;
        pair.client->disconnectFromHost();
        pair.upstream->disconnectFromHost();
        pair.client->deleteLater();
    }

    void forwardFromClient(Pair& pair) {
        if (pair.closed) {
            return;
        }
        pair.lineBuffer.append(pair.client->readAll());
        qsizetype start = 0;
        while (true) {
            const qsizetype end = pair.lineBuffer.indexOf('\n', start);
            if (end < 0) {
                break;
            }
            const QByteArray line = pair.lineBuffer.mid(start, end + 1 - start);
            start = end + 1;
            pair.upstream->write(line);
            if (!m_cut && line.startsWith(R"({"type":"fileChunk",)")) {
                if (++m_chunks == m_cutAfter) {
                    m_cut = true;
                    m_refusing = true;
                    pair.closed = true;
                    pair.client->abort();
                    pair.upstream->abort();
                    pair.client->deleteLater();
                    return;
                }
            }
        }
        pair.lineBuffer.remove(0, start);
    }

    QTcpServer m_server;
    quint16 m_targetPort;
    int m_cutAfter;
    int m_chunks = 0;
    int m_accepted = 0;
    bool m_cut = false;
    bool m_refusing = false;
};

// `a` reaches `b` only through the proxy: a's peer record for b carries the proxy's port.
class FaultProxyTest : public ChunkedTransferTest {
protected:
    FaultProxyTest() : ChunkedTransferTest(true) {}
    void SetUp() override {
        a.start();
        b.start();
        proxy = std::make_unique<FaultProxy>(b.state->testAccess().connectionService().port(), kCutAfterChunks);
        DiscoveredPeer viaProxy = b.asDiscoveredPeer();
        viaProxy.port = proxy->port();
        a.state->testAccess().peers().handleDiscoveredPeers({viaProxy});
        ASSERT_EQ(runTask(a.state->testAccess().connections().connectToPeer(b.id()), clocks()), true);
        ASSERT_TRUE(waitUntil([&] {
            return a.state->testAccess().connections().connectionStateFor(b.id()) == PeerLinkState::connected &&
                   b.state->testAccess().connections().connectionStateFor(a.id()) == PeerLinkState::connected;
        }));
        ASSERT_EQ(proxy->connectionsAccepted(), 1);
    }
    void TearDown() override {
        ChunkedTransferTest::TearDown();
        proxy.reset();
        drainEvents();
    }

    std::unique_ptr<FaultProxy> proxy;
};

TEST_F(FaultProxyTest, ACutLinkComesBackAndTheResumedFileIsIdentical) {
    const std::string source = a.fixture.folders.documents() + "/movie.bin";
    writeRandomFile(source, kFileBytes, 99);
    startSend(source, "movie.bin");

    // The proxy cuts after the k-th chunk; once the link has stayed down past the grace period both
    // ends fail the transfer and keep what a resume needs.
    ASSERT_TRUE(runUntil([&] { return proxy->cut(); }, clocks()));
    ASSERT_TRUE(runUntil(
        [&] {
            return statusIs(a, b, TransferStatus::failed) && statusIs(b, a, TransferStatus::failed) &&
                   sendResult->has_value();
        },
        clocks()));
    EXPECT_FALSE(**sendResult);
    const TransferMessage atSender = *only(a, b);
    const TransferMessage atReceiver = *only(b, a);
    ASSERT_TRUE(atReceiver.localPath);
    const std::int64_t onDisk = QFileInfo(QString::fromStdString(*atReceiver.localPath)).size();
    EXPECT_GT(onDisk, 0);
    EXPECT_LE(onDisk, kCutAfterChunks * 262144LL);
    EXPECT_LT(atSender.transferredBytes.value_or(0), kFileBytes);
    EXPECT_TRUE(TransferPauseResume::canResumeTransfer(atSender));

    // The sender resumes: it reconnects through the proxy (which accepts again) and continues from the
    // receiver's length on disk.
    proxy->reopen();
    ReceivedPackets atA(a);
    ReceivedPackets atB(b);
    EXPECT_EQ(runTask(a.state->testAccess().transfers().pauseResume().resumeTransfer(atSender), clocks()), true);
    ASSERT_TRUE(runUntil(
        [&] { return statusIs(b, a, TransferStatus::received) && statusIs(a, b, TransferStatus::sent); }, clocks()));
    EXPECT_GE(proxy->connectionsAccepted(), 2);
    const TransferMessage received = *only(b, a);
    ASSERT_TRUE(received.localPath);
    EXPECT_EQ(sha256Of(*received.localPath), sha256Of(source));
    EXPECT_EQ(received.transferredBytes, kFileBytes);

    const auto answers = atA.ofType(FileTransferEventType::resume);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().offset, onDisk);
    const auto chunks = atB.ofType(FileTransferEventType::chunk);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().offset, onDisk) << "the resumed send starts at the receiver's length";
    EXPECT_EQ(static_cast<std::int64_t>(chunks.size()), (kFileBytes - onDisk + 262143) / 262144);
}

} // namespace
} // namespace vantrel::transfer_test
