/*
 * Checks active probing in three stages: which addresses near the local ones are tried, what is
 * sent and which answer lines turn into a peer, and how the TCP connector behaves on a socket. The
 * first two stages are plain functions compared with literal expectations. The connector tests
 * share a fixture whose server lives in the same thread as the connector, so both sides advance
 * only while QCoro::waitFor or QTest::qWaitFor runs the event loop.
 */
#include "discovery/discovery_probe.h"

#include <memory>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtCore/qtestsupport_core.h>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/record_printers.h"
#include "discovery/discovery_beacon.h"
#include "utils/avatar_image_hash.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

const DateTime kNow = DateTime::fromMicrosecondsSinceEpoch(1714564800LL * 1'000'000);

// Both ends are included, so range(11, 34) gives 24 numbers. With first greater than last the list
// is empty.
std::vector<int> range(int first, int last) {
    std::vector<int> numbers;
    for (int number = first; number <= last; ++number) {
        numbers.push_back(number);
    }
    return numbers;
}

// Keeps the order of the parts and drops no duplicates, so an expectation built with it also pins
// the order of the candidates.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::string> addresses(const std::string& prefix, const std::vector<int>& hosts) {
    std::vector<std::string> result;
    for (const int host : hosts) {
        result.push_back(prefix + std::to_string(host));
    }
    return result;
}

// The window reaches 24 to either side of the own number and starts no lower than 1; the fixed
// numbers 1, 2, 100, 101, 200 and 254 are merged in ascending order. For 10 the window is 1 to 34
// without 10, and it already covers 1 and 2, which gives 9 + 24 + 4 = 37.
TEST(DiscoveryProbe, NearbyHostNumbers) {
    EXPECT_EQ(nearbyHostCandidates(10), joined({range(1, 9), range(11, 34), {100, 101, 200, 254}}));
    EXPECT_EQ(nearbyHostCandidates(10).size(), 37u);
    // 200 itself is a fixed number; the candidate list drops it as the own address.
    EXPECT_EQ(nearbyHostCandidates(200), joined({{1, 2, 100, 101}, range(176, 224), {254}}));
    // 254 is the own number and a fixed one, so it stays in at this level. The window below it
    // starts at 254 - 24 = 230, and nothing above 254 is added.
    EXPECT_EQ(nearbyHostCandidates(254), joined({{1, 2, 100, 101, 200}, range(230, 253), {254}}));
}

TEST(DiscoveryProbe, CandidatesAreLoopbackThenTheNeighboursOfPrivateAddresses) {
    std::vector<std::string> expected{"127.0.0.1"};
    for (auto& address : addresses("192.168.1.", joined({range(2, 25), {100, 101, 200, 254}}))) {
        expected.push_back(address);
    }
    // The own address .1 is gone although 1 is a fixed number, so the neighbours run from .2 to 1
    // + 24 = .25.
    EXPECT_EQ(probeCandidateAddresses({{"eth0", "192.168.1.1", 24}}), expected);

    expected = {"127.0.0.1"};
    for (auto& address : addresses("10.0.0.", joined({{1, 2, 100, 101, 200}, range(230, 253)}))) {
        expected.push_back(address);
    }
    EXPECT_EQ(probeCandidateAddresses({{"eth0", "10.0.0.254", 24}}), expected);

    // Public and carrier-grade addresses, and virtual interfaces, add nothing.
    EXPECT_EQ(probeCandidateAddresses({{"eth0", "8.8.4.4", 24}, {"wwan0", "100.64.0.5", 10},
                                       {"veth1", "10.1.1.1", 24}, {"vmnet8", "192.168.50.1", 24}}),
              std::vector<std::string>{"127.0.0.1"});

    // Two interfaces in one /24: every address once, in the order found; neither own address.
    const auto both = probeCandidateAddresses({{"eth0", "192.168.1.10", 24}, {"wlan0", "192.168.1.30", 24}});
    // std::unique finds only adjacent duplicates, so a sorted copy is checked while `both` keeps
    // its order for the position checks below.
    std::vector<std::string> unique = both;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(std::count(both.begin(), both.end(), "192.168.1.10"), 1); // a neighbour of .30
    EXPECT_EQ(std::count(both.begin(), both.end(), "192.168.1.30"), 1); // a neighbour of .10
    EXPECT_EQ(both[1], "192.168.1.1");
    // The window of .30 ends at 30 + 24 = 54. Its fixed numbers were already added for .10, so
    // none of them follows.
    EXPECT_EQ(both.back(), "192.168.1.54");
}

TEST(DiscoveryProbe, HelloLineIsThePayloadMarkedAsProbe) {
    const LocalAdvert advert{.peerId = "ts-windows-me", .stableDeviceId = "sd-1", .name = "Me",
                             .avatarAsset = "", .hasAvatarImage = false, .avatarImageHash = "",
                             .deviceName = "Windows", .port = 45322};
    // Comparing the whole string fixes the key order too: the payload fields, then type, peerId
    // and probe, then the newline that ends the request.
    EXPECT_EQ(probeHelloLine(discoveryPayload(advert), "ts-windows-me"),
              "{\"protocol\":\"tessary.discovery.v1\",\"id\":\"ts-windows-me\",\"stableDeviceId\":\"sd-1\","
              "\"name\":\"Me\",\"avatarAsset\":\"\",\"hasAvatarImageBase64\":false,\"avatarImageHash\":\"\","
              "\"deviceName\":\"Windows\",\"platform\":\"windows\",\"port\":45322,\"type\":\"hello\","
              "\"peerId\":\"ts-windows-me\",\"probe\":true}\n");
}

TEST(DiscoveryProbe, AnswerLineTable) {
    struct Row {
        const char* what;
        std::string line;
        bool accepted;
    };
    const std::vector<Row> rows{
        {"hello", R"({"type":"hello","peerId":"ts-windows-peer"})", true},
        {"profile", R"({"type":"profile","peerId":"ts-windows-peer"})", true},
        {"not JSON", "HTTP/1.1 400 Bad Request", false},
        {"fileChunk", R"({"type":"fileChunk","peerId":"ts-windows-peer"})", false},
        {"type missing", R"({"peerId":"ts-windows-peer"})", false},
        {"own answer on 127.0.0.1", R"({"type":"hello","peerId":"ts-windows-me"})", false},
        {"peerId missing", R"({"type":"hello"})", false},
        {"peerId a number", R"({"type":"hello","peerId":4})", false},
        {"name a number", R"({"type":"hello","peerId":"p","name":4})", false},
        {"avatarImageBase64 a bool", R"({"type":"hello","peerId":"p","avatarImageBase64":true})", false},
        {"a list", R"([{"type":"hello","peerId":"p"}])", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(readProbeAnswer(row.line, "ts-windows-me", "192.168.1.20", 45322, kNow).has_value(), row.accepted)
            << row.what;
    }
}

TEST(DiscoveryProbe, AnswerBecomesAPeerAtTheProbedAddress) {
    // Only type and peerId are sent, which pins the fallbacks: stableDeviceId copies the id, and
    // the platform can only come from the id, as neither a platform nor a device name is given.
    const auto bare = readProbeAnswer(R"({"type":"hello","peerId":"TS-iOS-5"})", "me", "192.168.1.20", 45323, kNow);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "TS-iOS-5");
    EXPECT_EQ(bare->stableDeviceId, "TS-iOS-5");
    EXPECT_EQ(bare->name, "Vantrel User");
    EXPECT_EQ(bare->deviceName, "Vantrel Device");
    EXPECT_EQ(bare->platform, DevicePlatform::ios);
    EXPECT_EQ(bare->address, "192.168.1.20");
    EXPECT_EQ(bare->port, 45323); // no "port": the probed one
    EXPECT_FALSE(bare->hasAvatarImageBase64);
    EXPECT_EQ(bare->avatarImageHash, "");
    EXPECT_EQ(bare->lastSeen, kNow);

    const auto full = readProbeAnswer(
        R"({"type":"hello","peerId":"ts-windows-p","stableDeviceId":"sd-9","name":"Bo","avatarAsset":"a.cat",)"
        R"("avatarImageBase64":"iVBORw0KGgo=","deviceName":"DESKTOP-1","platform":"macos","port":45400})",
        "me", "10.0.0.5", 45322, kNow);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->stableDeviceId, "sd-9");
    EXPECT_EQ(full->name, "Bo");
    EXPECT_EQ(full->avatarAsset, "a.cat");
    EXPECT_EQ(full->avatarImageBase64, ""); // the picture is not kept
    EXPECT_TRUE(full->hasAvatarImageBase64);
    // The line brings a picture but no hash, so the hash has to be computed from the picture on
    // arrival.
    EXPECT_EQ(full->avatarImageHash, avatarImageHash("iVBORw0KGgo="));
    EXPECT_EQ(full->deviceName, "DESKTOP-1");
    EXPECT_EQ(full->platform, DevicePlatform::macos);
    EXPECT_EQ(full->port, 45400);

    // A picture of blanks only: there is a picture, but it has no hash.
    const auto blanks =
        readProbeAnswer(R"({"type":"hello","peerId":"p","avatarImageBase64":"   "})", "me", "10.0.0.5", 45322, kNow);
    ASSERT_TRUE(blanks);
    EXPECT_TRUE(blanks->hasAvatarImageBase64);
    EXPECT_EQ(blanks->avatarImageHash, "");

    // A port that is text, a fraction, zero or too large for TCP does not reject the answer; the
    // probed port takes its place.
    for (const char* port : {"\"45400\"", "45400.5", "0", "70000"}) {
        const auto odd = readProbeAnswer(std::string(R"({"type":"hello","peerId":"p","port":)") + port + "}", "me",
                                         "10.0.0.5", 45323, kNow);
        ASSERT_TRUE(odd) << port;
        EXPECT_EQ(odd->port, 45323) << port;
    }
}

// The real connector against a server of the test's own on 127.0.0.1 (plain TCP, no discovery traffic).
class TcpProbeConnectorTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so test runs side by side do not collide.
    void SetUp() override { ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)); }

    // Answers every connection with `answer` once its first line arrived, then closes when asked.
    void answerWith(QByteArray answer, bool closeAfter) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, answer, closeAfter] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer, closeAfter] {
                // TCP may deliver the request in pieces, so they are collected until a newline
                // shows that the line is complete.
                m_received += socket->readAll();
                if (!m_received.contains('\n')) {
                    return;
                }
                socket->write(answer);
                // disconnectFromHost first sends what is still buffered, so closing does not cut
                // the answer short.
                if (closeAfter) {
                    socket->disconnectFromHost();
                }
            });
        });
    }

    // waitFor runs an event loop until the task ends, which is what lets the server in this thread
    // accept and answer.
    std::optional<std::string> probe(std::chrono::milliseconds answerLimit = std::chrono::seconds(5)) {
        return QCoro::waitFor(m_connector.firstAnswerLine("127.0.0.1", m_server.serverPort(), "{\"probe\":true}\n",
                                                          std::chrono::seconds(5), answerLimit));
    }

    SystemClock m_clock;
    TcpProbeConnector m_connector{m_clock};
    QTcpServer m_server;
    QByteArray m_received;
};

TEST_F(TcpProbeConnectorTest, GivesTheFirstLineOnlyAndSendsTheRequest) {
    // The connection stays open, so the newline alone must end the wait. The carriage return is
    // removed with it, and the second line is ignored.
    answerWith("{\"type\":\"hello\"}\r\n{\"type\":\"profile\"}\n", false);
    EXPECT_EQ(probe(), "{\"type\":\"hello\"}");
    EXPECT_EQ(m_received, "{\"probe\":true}\n");
}

TEST_F(TcpProbeConnectorTest, AnAnswerEndedByTheCloseStillCounts) {
    answerWith("{\"type\":\"hello\"}", true);
    EXPECT_EQ(probe(), "{\"type\":\"hello\"}");
}

TEST_F(TcpProbeConnectorTest, SilenceUntilTheAnswerLimitGivesNothing) {
    // Nothing is written and nothing is closed, so only the 50 ms limit can end this probe.
    answerWith("", false);
    EXPECT_EQ(probe(std::chrono::milliseconds(50)), std::nullopt);
}

TEST_F(TcpProbeConnectorTest, MalformedUtf8GivesNothing) {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
    answerWith("{\"name\":\"\xC3\x28\"}\n", false);
    EXPECT_EQ(probe(), std::nullopt);
}

TEST_F(TcpProbeConnectorTest, AnOverlongFirstLineGivesNothing) {
    answerWith(QByteArray(70 * 1024, 'x') + "\n", false);
    EXPECT_EQ(probe(), std::nullopt);
}

// A probe still waiting when its connector goes ends at once with nothing, instead of waiting on a timer
// that, at the application's end, never fires.
TEST_F(TcpProbeConnectorTest, AProbeStillWaitingWhenItsConnectorGoesEndsWithNothing) {
    answerWith("", false); // reads the request and never answers
    auto connector = std::make_unique<TcpProbeConnector>(m_clock);
    bool ended = false;
    // Starts with a value, so that a nullopt at the end proves the coroutine assigned it.
    std::optional<std::string> line = "no end yet";
    // The lambda captures nothing because its closure dies at the end of this statement while the
    // coroutine is still suspended. Parameters live in the coroutine frame, and the references
    // among them point to locals of the test.
    [](TcpProbeConnector& probes, quint16 port, bool& ended, std::optional<std::string>& line) -> QCoro::Task<> {
        line = co_await probes.firstAnswerLine("127.0.0.1", port, "{\"probe\":true}\n", std::chrono::minutes(1),
                                               std::chrono::minutes(1));
        ended = true;
    }(*connector, m_server.serverPort(), ended, line);
    // Once the server has the request, the probe is past connecting and is waiting for an answer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_received.contains('\n'); }, 5000));
    EXPECT_FALSE(ended);

    // No event loop runs between this reset and the checks, so the destructor itself must resume
    // the waiting coroutine.
    connector.reset();
    EXPECT_TRUE(ended);
    EXPECT_EQ(line, std::nullopt);
}

TEST_F(TcpProbeConnectorTest, ARefusedConnectionGivesNothing) {
    // The port is read first because a closed QTcpServer reports 0.
    const quint16 closedPort = m_server.serverPort();
    m_server.close();
    EXPECT_EQ(QCoro::waitFor(m_connector.firstAnswerLine("127.0.0.1", closedPort, "x\n", std::chrono::seconds(5),
                                                         std::chrono::seconds(5))),
              std::nullopt);
}

} // namespace
} // namespace vantrel
