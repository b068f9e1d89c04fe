// Bounds of the connection service under floods and peers that do not read: connection slots per
// address and for unidentified connections, the budget of unfinished lines, and read back-pressure.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "link/orvane_connection_service.h"
#include "link/orvane_connection_test_support.h"
#include "models/record_printers.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace connection_test;

const std::string kServer = "ts-windows-server";

TransferMessage outgoingText(const std::string& id, std::string text) {
    TransferMessage message;
    message.id = id;
    message.kind = TransferKind::text;
    message.text = std::move(text);
    return message;
}

// The peer stops reading: Qt takes one byte more and leaves the rest in the network.
void stopReading(RawPeer& raw) {
    raw.socket().setReadBufferSize(1);
    QObject::disconnect(&raw.socket(), &QTcpSocket::readyRead, nullptr, nullptr);
}

// Bytes that reached the peer's end of the connection and wait there unread.
int unreadAt(RawPeer& raw) {
    int unread = 0;
    ::ioctl(static_cast<int>(raw.socket().socketDescriptor()), FIONREAD, &unread);
    return unread;
}

// Bytes the peer wrote that the service's end of the connection has not received yet.
int unreceivedFrom(RawPeer& raw) {
    int unreceived = 0;
    ::ioctl(static_cast<int>(raw.socket().socketDescriptor()), TIOCOUTQ, &unreceived);
    return static_cast<int>(raw.socket().bytesToWrite()) + unreceived;
}

// Processes events until what reaches a peer that stopped reading no longer grows: every buffer between
// the two ends is full and nothing more leaves the service.
bool waitUntilBuffersFull(RawPeer& raw) {
    int last = -1;
    int steadyTurns = 0;
    return processEventsUntil([&] {
        const int unread = unreadAt(raw);
        steadyTurns = unread == last ? steadyTurns + 1 : 0;
        last = unread;
        return unread > 0 && steadyTurns >= 10;
    });
}

// File descriptors for thousands of connections at once.
void raiseFileLimit() {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// Many plain connections from 127.0.0.1 held open by this process, each optionally saying hello. They
// are opened in batches while the service accepts them, so the listen queue never overflows.
class Flood {
public:
    ~Flood() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }

    // Opens `count` connections; the i-th says hello as `helloPrefix` + i unless the prefix is empty.
    bool open(int port, int count, const std::string& helloPrefix) {
        // Two batches fit in the server's listen queue (50): a batch is established before the server
        // has accepted it, and a connect that finds the queue full is retried only a second later.
        constexpr int kBatch = 16;
        for (int first = 0; first < count; first += kBatch) {
            QCoreApplication::processEvents();
            std::vector<int> batch;
            for (int index = first; index < std::min(count, first + kBatch); ++index) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0) {
                    return false;
                }
                m_fds.push_back(fd);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                    errno != EINPROGRESS) {
                    return false;
                }
                batch.push_back(fd);
            }
            if (!processEventsUntil([&batch] { return allWritable(batch); })) {
                return false;
            }
            for (std::size_t offset = 0; offset < batch.size() && !helloPrefix.empty(); ++offset) {
                const std::string line = helloLine(helloPrefix + std::to_string(first + static_cast<int>(offset)));
                if (::write(batch[offset], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    static bool allWritable(const std::vector<int>& fds) {
        std::vector<pollfd> polls;
        for (const int fd : fds) {
            polls.push_back(pollfd{fd, POLLOUT, 0});
        }
        ::poll(polls.data(), polls.size(), 0);
        return std::all_of(polls.begin(), polls.end(), [](const pollfd& poll) { return (poll.revents & POLLOUT) != 0; });
    }

    std::vector<int> m_fds;
};

class ConnectionBoundsTest : public ::testing::Test {
protected:
    std::unique_ptr<Node> startedNode(OrvaneConnectionConfig config = Node::testConfig()) {
        auto node = std::make_unique<Node>(kServer, clock, std::move(config));
        EXPECT_TRUE(node->start());
        return node;
    }

    // Processes events while virtual time passes beside them, so the link's judgements of its write
    // backlogs run as they would in use.
    bool exchangeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        QDeadlineTimer deadline(limit);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            clock.advance(10ms);
        }
        return true;
    }

    static std::size_t messagesFrom(const Node& node, const std::string& peerId) {
        return static_cast<std::size_t>(
            std::count_if(node.recorder.events.begin(), node.recorder.events.end(),
                          [&peerId](const auto& event) { return event.peerId == peerId && event.message; }));
    }

    FakeClock clock;
};

TEST_F(ConnectionBoundsTest, AFloodFromOneAddressNeverLocksARealPeerOut) {
    raiseFileLimit();
    // Open on all loopback addresses, so a peer may come from 127.0.0.2.
    auto config = Node::testConfig();
    config.bindAddresses = {"0.0.0.0"};
    auto node = startedNode(config);
    Flood identified;
    ASSERT_TRUE(identified.open(node->service.port(), 500, "ts-android-flood-"));
    Flood silent;
    ASSERT_TRUE(silent.open(node->service.port(), 2000, ""));
    drainPostedEvents();

    for (const char* source : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(source);
        const std::string peerId = std::string("ts-windows-real-") + source;
        QElapsedTimer elapsed;
        elapsed.start();
        auto real = connectFrom(source, node->service.port());
        ASSERT_TRUE(real);
        real->write(helloLine(peerId) + textLine("m-" + peerId, "still here"));
        ASSERT_TRUE(processEventsUntil([&] { return heardText(*node, peerId); }, 5s));
        EXPECT_LE(elapsed.elapsed(), 2000);
        ASSERT_TRUE(real->nextLine()); // our hello: the connection was accepted, not just left waiting
        EXPECT_FALSE(real->isClosed());
    }
    // Of the idle identified flood only the most recent few connections are left.
    int connectedFlood = 0;
    for (int index = 0; index < 500; ++index) {
        connectedFlood += node->service.hasConnection("ts-android-flood-" + std::to_string(index)) ? 1 : 0;
    }
    EXPECT_LE(connectedFlood, OrvaneConnectionConfig{}.maxSocketsPerAddress);
}

TEST_F(ConnectionBoundsTest, ANewcomerClosesTheLeastRecentlyActiveOfItsAddressOrTheOldestUnidentified) {
    auto config = Node::testConfig();
    config.bindAddresses = {"0.0.0.0"};
    config.maxSocketsPerAddress = 3;
    config.maxUnidentifiedSockets = 2;
    auto node = startedNode(config);
    const int port = node->service.port();

    // Three identified peers from one address; the first is the most recently active.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int index = 0; index < 3; ++index) {
        clock.advance(10ms);
        peers.push_back(connectFrom("127.0.0.3", port));
        ASSERT_TRUE(peers.back());
        peers.back()->write(helloLine("ts-windows-p" + std::to_string(index)));
        ASSERT_TRUE(peers.back()->nextLine());
    }
    clock.advance(10ms);
    const std::size_t eventsBefore = node->recorder.events.size();
    peers[0]->write(packet_writer::filePause("t-0"));
    ASSERT_TRUE(node->recorder.waitForCount(eventsBefore + 1));
    auto newcomer = connectFrom("127.0.0.3", port);
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(peers[1]->waitClosed());
    EXPECT_FALSE(peers[0]->isClosed());
    EXPECT_FALSE(peers[2]->isClosed());
    EXPECT_FALSE(node->service.hasConnection("ts-windows-p1"));
    EXPECT_EQ(linesOf(node->log, "drop").size(), 1u);
    EXPECT_NE(linesOf(node->log, "drop")[0].find("reason=address_bound"), std::string::npos);

    // Unidentified connections from other addresses: the third closes the oldest (the newcomer above).
    auto second = connectFrom("127.0.0.4", port);
    ASSERT_TRUE(second);
    drainPostedEvents();
    auto third = connectFrom("127.0.0.5", port);
    ASSERT_TRUE(third);
    EXPECT_TRUE(newcomer->waitClosed());
    third->write(helloLine("ts-windows-third"));
    EXPECT_TRUE(third->nextLine());
    EXPECT_FALSE(second->isClosed());
    EXPECT_NE(linesOf(node->log, "drop").back().find("reason=unidentified_bound"), std::string::npos);
}

TEST_F(ConnectionBoundsTest, UnfinishedLinesPastTheSharedBudgetCloseTheLongest) {
    auto config = Node::testConfig();
    config.maxUnfinishedLineBytes = 1024 * 1024;
    auto node = startedNode(config);
    auto shorter = RawPeer::connectTo(node->service.port());
    auto longer = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(shorter && longer);
    shorter->write(helloLine("ts-windows-short"));
    longer->write(helloLine("ts-windows-long"));
    ASSERT_TRUE(shorter->nextLine() && longer->nextLine());

    longer->write(std::string(700 * 1024, 'x'));
    shorter->write(std::string(300 * 1024, 'y'));
    drainPostedEvents();
    EXPECT_FALSE(longer->isClosed());
    // Together they now pass the budget: the longer line's connection goes, whoever sent last.
    shorter->write(std::string(100 * 1024, 'y'));
    EXPECT_TRUE(longer->waitClosed());
    EXPECT_FALSE(shorter->isClosed());
    const auto errors = linesOf(node->log, "socket_listen_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("error=unfinished_lines_over_budget"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("peer=ts-windows-long"), std::string::npos) << errors[0];
}

TEST_F(ConnectionBoundsTest, UnfinishedLinesOfTheHostHoldingMostGiveWayToAnotherAddresssLongLine) {
    constexpr std::size_t kMiB = 1024 * 1024;
    auto config = Node::testConfig();
    config.maxUnfinishedLineBytes = 8 * kMiB;
    auto node = startedNode(config);
    const int port = node->service.port();

    // One host fills the budget almost to the brim: 8 connections, each with an unfinished line just
    // under its share (the budget over 8).
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int index = 0; index < 8; ++index) {
        flood.push_back(connectFrom("127.0.0.2", port));
        ASSERT_TRUE(flood.back());
        flood.back()->write(helloLine("ts-android-flood-" + std::to_string(index)));
        ASSERT_TRUE(flood.back()->nextLine());
        flood.back()->write(std::string(kMiB - 1024, 'x'));
    }
    // The service has all of it once it reached the service's end and one more turn of events read it.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(flood.begin(), flood.end(), [](const auto& raw) { return unreceivedFrom(*raw) == 0; });
    }));
    drainPostedEvents();
    EXPECT_TRUE(linesOf(node->log, "socket_listen_error").empty());

    // A peer from another address sends a line three times that share: the host's lines give way.
    auto honest = connectFrom("127.0.0.3", port);
    ASSERT_TRUE(honest);
    honest->write(helloLine("ts-windows-honest"));
    ASSERT_TRUE(honest->nextLine());
    const std::string text(3 * kMiB, 'h');
    honest->write(textLine("m-long", text));
    ASSERT_TRUE(processEventsUntil([&] { return heardText(*node, "ts-windows-honest") || honest->isClosed(); }, 30s));
    ASSERT_TRUE(heardText(*node, "ts-windows-honest"));
    EXPECT_EQ(node->recorder.events.back().message->text, text);
    EXPECT_FALSE(honest->isClosed());
    const auto cut = linesOf(node->log, "socket_listen_error");
    ASSERT_FALSE(cut.empty());
    for (const auto& line : cut) {
        EXPECT_NE(line.find("peer=ts-android-flood-"), std::string::npos) << line;
        EXPECT_NE(line.find("error=unfinished_lines_over_budget"), std::string::npos) << line;
    }
}

TEST_F(ConnectionBoundsTest, AHeldPeerIsNotReadUntilReleasedAndItsSenderStalls) {
    auto node = startedNode();
    auto raw = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(raw);
    raw->write(helloLine("ts-windows-sender"));
    ASSERT_TRUE(raw->nextLine());
    ASSERT_TRUE(node->recorder.waitForCount(1));
    node->service.setReadingHeld("ts-windows-sender", true);

    // 64 MiB of chunk lines: far more than the buffers between the two ends can take.
    const std::string payload(349'528, 'Q');
    const std::size_t count = 192;
    std::string lines;
    for (std::size_t index = 0; index < count; ++index) {
        lines += packet_writer::fileChunk("t-held", static_cast<std::int64_t>(index), 0, payload);
    }
    raw->write(lines);
    // The sender stalls with most of it unsent; nothing was read.
    ASSERT_TRUE(processEventsUntil([&] { return raw->socket().bytesToWrite() < static_cast<qint64>(lines.size()); }));
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_GT(raw->socket().bytesToWrite(), 32 * 1024 * 1024);
    EXPECT_EQ(node->recorder.events.size(), 1u);

    node->service.setReadingHeld("ts-windows-sender", false);
    ASSERT_TRUE(processEventsUntil([&] { return node->recorder.events.size() == count + 1; }, 60s));
    EXPECT_EQ(raw->socket().bytesToWrite(), 0);
}

TEST_F(ConnectionBoundsTest, AWriteBacklogOfAPeerThatDoesNotReadStopsReadingIt) {
    auto node = startedNode();
    auto raw = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(raw);
    raw->write(helloLine("ts-windows-deaf"));
    ASSERT_TRUE(raw->nextLine());
    ASSERT_TRUE(node->recorder.waitForCount(1));
    // The peer stops reading; we write messages of 1 MiB each without waiting for them.
    stopReading(*raw);
    std::vector<QCoro::Task<bool>> sends;
    for (int index = 0; index < 16; ++index) {
        sends.push_back(node->service.send(
            "ts-windows-deaf",
            MessagePacket{outgoingText("big-" + std::to_string(index), std::string(1024 * 1024, 'm'))}));
    }
    drainPostedEvents();
    // Nothing of the backlog has left for the drain window: the peer is not reading.
    ASSERT_TRUE(waitUntilBuffersFull(*raw));
    clock.advance(PeerSocket::Limits{}.drainWindow);

    // What it sends now is not read while the backlog lasts.
    raw->write(packet_writer::filePause("t-1"));
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(node->recorder.events.size(), 1u);

    // The peer reads again: the backlog drains and its packet is read.
    raw->socket().setReadBufferSize(0);
    QObject::connect(&raw->socket(), &QTcpSocket::readyRead, &raw->socket(),
                     [&raw] { raw->socket().readAll(); });
    raw->socket().readAll();
    ASSERT_TRUE(node->recorder.waitForCount(2));
    ASSERT_TRUE(node->recorder.events.back().fileTransfer.has_value());
    EXPECT_EQ(node->recorder.events.back().fileTransfer->id, "t-1");
    for (auto& sent : sends) {
        EXPECT_EQ(awaitTask(sent), true);
    }
}

TEST_F(ConnectionBoundsTest, TwoPeersSendingEachOtherMoreThanTheBacklogBoundAtOnceDeliverEverything) {
    struct Row {
        std::string name;
        int count;          // messages each way, all sent at once
        std::size_t length; // of each message's text
    };
    // Each side's backlog passes the bound at which a peer that does not read stops being read.
    const std::vector<Row> rows{
        {"three parts of an image group", 3, std::size_t{11} * 1024 * 1024},
        {"a flood of chat texts", 60'000, 160},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = Node::testConfig();
        config.socketLimits.drainWindow = 200ms;
        Node low("ts-windows-low", clock, config);
        Node high("ts-windows-high", clock, config);
        ASSERT_TRUE(low.start() && high.start());
        auto connected = low.service.connectToPeer(high.asPeer());
        ASSERT_EQ(awaitTask(connected), true);
        ASSERT_TRUE(processEventsUntil(
            [&] { return !low.recorder.profileEvents().empty() && !high.recorder.profileEvents().empty(); }));

        std::vector<QCoro::Task<bool>> sends;
        for (const auto& [from, to] : {std::pair{&low, &high}, std::pair{&high, &low}}) {
            for (int index = 0; index < row.count; ++index) {
                const std::string id = from->service.peerId() + "-" + std::to_string(index);
                sends.push_back(from->service.send(
                    to->service.peerId(), MessagePacket{outgoingText(id, std::string(row.length, 't'))}));
            }
        }
        const auto count = static_cast<std::size_t>(row.count);
        // Each node's events are read once, as they come: counting them all again at every turn of
        // the loop costs more than the exchange itself in an unoptimised build.
        std::array<std::size_t, 2> read{0, 0};
        std::size_t messages = 0;
        const auto arrived = [&] {
            const std::array<const Node*, 2> nodes{&low, &high};
            for (std::size_t side = 0; side < nodes.size(); ++side) {
                const std::vector<PeerLinkEvent>& events = nodes[side]->recorder.events;
                for (; read[side] < events.size(); ++read[side]) {
                    messages += events[read[side]].message ? 1 : 0;
                }
            }
            return messages;
        };
        // Slow is no failure (a sanitized build under load delivers far fewer a second); standing
        // still is: every 20 s at the most, more has arrived on one side or the other.
        while (arrived() < 2 * count) {
            const std::size_t before = arrived();
            ASSERT_TRUE(exchangeUntil([&] { return arrived() > before; }, 20s))
                << messagesFrom(low, "ts-windows-high") << " and " << messagesFrom(high, "ts-windows-low")
                << " of " << count << " arrived, and nothing more for 20 s";
        }
        EXPECT_EQ(messagesFrom(low, "ts-windows-high"), count);
        EXPECT_EQ(messagesFrom(high, "ts-windows-low"), count);
        std::size_t delivered = 0;
        for (auto& sent : sends) {
            delivered += awaitTask(sent) == true ? 1 : 0;
        }
        EXPECT_EQ(delivered, sends.size());
        EXPECT_EQ(low.recorder.count(PeerLinkState::disconnected), 0u);
        EXPECT_EQ(high.recorder.count(PeerLinkState::disconnected), 0u);
    }
}

TEST_F(ConnectionBoundsTest, ALinkWhoseBacklogDoesNotMoveForTheStallTimeoutIsClosedAndReportedLost) {
    auto node = startedNode();
    auto raw = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(raw);
    raw->write(helloLine("ts-windows-deaf"));
    ASSERT_TRUE(raw->nextLine());
    ASSERT_TRUE(node->recorder.waitForCount(1));
    // The peer stops reading with a message larger than every buffer between the two ends on its way,
    // and a connection check queued behind it.
    stopReading(*raw);
    auto message = node->service.send("ts-windows-deaf",
                                      MessagePacket{outgoingText("big", std::string(24 * 1024 * 1024, 'm'))});
    auto check = node->service.verifyConnection("ts-windows-deaf");
    ASSERT_TRUE(waitUntilBuffersFull(*raw));

    const PeerSocket::Limits limits;
    clock.advance(limits.stallTimeout - limits.drainWindow);
    drainPostedEvents();
    EXPECT_TRUE(node->service.hasConnection("ts-windows-deaf"));
    EXPECT_FALSE(message.isReady());
    EXPECT_FALSE(check.isReady());

    clock.advance(limits.drainWindow);
    EXPECT_EQ(awaitTask(message), false);
    EXPECT_EQ(awaitTask(check), false);
    ASSERT_TRUE(processEventsUntil([&] { return node->recorder.count(PeerLinkState::disconnected) == 1; }));
    EXPECT_FALSE(node->service.hasConnection("ts-windows-deaf"));
    const auto drops = linesOf(node->log, "drop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_NE(drops[0].find("peer=ts-windows-deaf reason=write_stalled"), std::string::npos) << drops[0];
    const auto failures = linesOf(node->log, "send_failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("type=keepalive error=write_stalled"), std::string::npos) << failures[0];
    // The connection itself goes once its close has waited in vain for the backlog: the peer finds it
    // cut when it reads again.
    clock.advance(limits.closeGrace);
    raw->socket().setReadBufferSize(0);
    raw->socket().readAll();
    EXPECT_TRUE(raw->waitClosed());
}

} // namespace
} // namespace vantrel
