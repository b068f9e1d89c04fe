// The connection service under the usual limit of open files: a host with many addresses holding
// identified connections, and accepts that find no descriptor left.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QEvent>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "link/orvane_connection_service.h"
#include "link/orvane_connection_test_support.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace connection_test;

const std::string kServer = "ts-windows-server";
// Turns of the event loop that watch for a busy loop: a listener tried again and again wakes it at
// every turn.
constexpr int kQuietTurns = 25;

// Sets the soft limit of open files for the scope.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_applied = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;

    bool applied() const { return m_applied; }

private:
    rlimit m_saved{};
    bool m_applied = false;
};

// Present only when the undefined-behaviour sanitizer checks the types of objects. That check needs a
// free descriptor of its own (to learn whether it may read an object), so while a test holds every
// descriptor it takes each object it has not checked before for a bad one, wherever the code is.
extern "C" void __ubsan_handle_dynamic_type_cache_miss_abort(void*, void*, unsigned long) __attribute__((weak));

bool objectTypesAreChecked() { return &__ubsan_handle_dynamic_type_cache_miss_abort != nullptr; }

// Runs the event loop `turns` times, each waiting up to 20 ms for an event.
void runTurns(int turns) {
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// What `counter` counted while the loop ran `turns` times.
template <class Counter> int countDuring(const Counter& counter, int turns) {
    const int before = counter.count();
    runTurns(turns);
    return counter.count() - before;
}

// Socket activations of the whole event loop: a listener that is tried again and again shows here.
class SocketActivations : public QObject {
public:
    SocketActivations() { QCoreApplication::instance()->installEventFilter(this); }
    ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_count += event->type() == QEvent::SockAct ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

// The accepts of the service's listener that failed: a listener tried again and again while no
// descriptor is free fails at every try.
class AcceptFailures {
public:
    explicit AcceptFailures(OrvaneConnectionService& service)
        : m_connection(QObject::connect(service.findChild<QTcpServer*>(), &QTcpServer::acceptError,
                                        [this] { ++m_count; })) {}
    ~AcceptFailures() { QObject::disconnect(m_connection); }
    AcceptFailures(const AcceptFailures&) = delete;
    AcceptFailures& operator=(const AcceptFailures&) = delete;

    bool watches() const { return static_cast<bool>(m_connection); }
    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// A host with many loopback addresses, in a process of its own (so its descriptors do not count
// against ours): from each address it opens `perAddress` connections that say hello, one address
// after another, each after the service answered the previous ones (or stopped answering), then holds
// them until the flood is destroyed or a minute has passed. The child only makes system calls: every
// line and address is made before it starts.
class ForkedFlood {
public:
    ForkedFlood(int port, int addresses, int perAddress) {
        for (int index = 0; index < addresses; ++index) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl((127U << 24) | (1U << 8) | static_cast<unsigned>(index + 1)); // 127.0.1.x
            for (int connection = 0; connection < perAddress; ++connection) {
                m_sources.push_back(source);
                m_hellos.push_back(helloLine(peerId(index * perAddress + connection)));
            }
        }
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(static_cast<std::uint16_t>(port));
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_perAddress = perAddress;
        m_fds.assign(m_hellos.size(), -1);
        m_polls.resize(static_cast<std::size_t>(perAddress));
        if (::pipe(m_done) != 0 || ::pipe(m_hold) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(m_done[0]);
            ::close(m_hold[1]);
            run();
        }
        ::close(m_done[1]);
        ::close(m_hold[0]);
    }

    ~ForkedFlood() {
        ::close(m_hold[1]); // the child lets go
        ::close(m_done[0]);
        if (m_child > 0) {
            ::waitpid(m_child, nullptr, 0);
        }
    }

    ForkedFlood(const ForkedFlood&) = delete;
    ForkedFlood& operator=(const ForkedFlood&) = delete;

    static std::string peerId(int index) { return "ts-android-flood-" + std::to_string(index); }
    int size() const { return static_cast<int>(m_hellos.size()); }

    // Whether every connection was opened and is now held.
    bool opened() const {
        pollfd done{m_done[0], POLLIN, 0};
        return m_child > 0 && ::poll(&done, 1, 0) == 1;
    }

private:
    [[noreturn]] void run() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // The service's own descriptors stay with the service.
        for (int fd = 3; fd < static_cast<int>(limit.rlim_cur); ++fd) {
            if (fd != m_done[1] && fd != m_hold[0]) {
                ::close(fd);
            }
        }
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        bool answered = true;
        for (std::size_t first = 0; first < m_fds.size(); first += static_cast<std::size_t>(m_perAddress)) {
            for (std::size_t offset = 0; offset < m_polls.size(); ++offset) {
                const std::size_t index = first + offset;
                m_fds[index] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::bind(m_fds[index], reinterpret_cast<const sockaddr*>(&m_sources[index]), sizeof(sockaddr_in));
                ::connect(m_fds[index], reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
            }
            // Once the service stops answering nothing is waited for any more: the rest is opened at once.
            answered = answered && waitAll(first, POLLOUT);
            for (std::size_t offset = 0; offset < m_polls.size(); ++offset) {
                const std::string& hello = m_hellos[first + offset];
                [[maybe_unused]] const auto written = ::write(m_fds[first + offset], hello.data(), hello.size());
            }
            answered = answered && waitAll(first, POLLIN); // our hello, or the end of a connection that gave way
        }
        [[maybe_unused]] const auto reported = ::write(m_done[1], "1", 1);
        pollfd hold{m_hold[0], POLLIN, 0};
        ::poll(&hold, 1, 60'000);
        ::_exit(0);
    }

    bool waitAll(std::size_t first, short events) {
        for (std::size_t offset = 0; offset < m_polls.size(); ++offset) {
            m_polls[offset] = pollfd{m_fds[first + offset], events, 0};
        }
        std::size_t ready = 0;
        while (ready < m_polls.size()) {
            if (::poll(m_polls.data(), m_polls.size(), 5'000) <= 0) {
                return false;
            }
            for (auto& entry : m_polls) {
                if (entry.fd >= 0 && entry.revents != 0) {
                    entry.fd = -1; // poll leaves it out from now on
                    ++ready;
                }
            }
        }
        return true;
    }

    std::vector<sockaddr_in> m_sources;
    std::vector<std::string> m_hellos;
    sockaddr_in m_server{};
    int m_perAddress = 0;
    std::vector<int> m_fds;
    std::vector<pollfd> m_polls;
    int m_done[2] = {-1, -1};
    int m_hold[2] = {-1, -1};
    pid_t m_child = -1;
};

// Every descriptor this process may still open, taken by /dev/null until released.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
            m_fds.push_back(fd);
        }
        m_exhausted = errno == EMFILE;
    }
    ~DescriptorsTaken() { release(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    bool exhausted() const { return m_exhausted; }
    void release() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
    bool m_exhausted = false;
};

// The descriptors this process holds; when it cannot even look (none left), the most there can be.
int openDescriptors() {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator()));
}

class ConnectionDescriptorBoundsTest : public ::testing::Test {
protected:
    std::unique_ptr<Node> startedNode() {
        auto node = std::make_unique<Node>(kServer, clock, Node::testConfig());
        EXPECT_TRUE(node->start());
        return node;
    }

    // A peer from `source` says hello and sends a text; whether the text was delivered.
    static bool textDelivered(Node& node, const char* source, const std::string& peerId) {
        auto peer = connectFrom(source, node.service.port());
        if (!peer) {
            return false;
        }
        peer->write(helloLine(peerId) + textLine("m-" + peerId, "still here"));
        return processEventsUntil([&] { return heardText(node, peerId); }) && !peer->isClosed();
    }

    FakeClock clock;
};

TEST_F(ConnectionDescriptorBoundsTest, AHostWithManyAddressesHoldsFewDescriptorsAndNeverLocksARealPeerOut) {
    // The usual limit; the bound of identified connections follows it.
    const FileLimit usual(1024);
    ASSERT_TRUE(usual.applied());
    auto node = startedNode();
    const int bound = OrvaneConnectionConfig{}.maxIdentifiedSockets;
    ASSERT_LE(bound, 1024 / 4);
    auto before = connectFrom("127.0.0.2", node->service.port());
    ASSERT_TRUE(before);
    before->write(helloLine("ts-windows-before"));
    ASSERT_TRUE(before->nextLine());

    // 150 addresses with 8 identified connections each: far more than the descriptors we have.
    SocketActivations activations;
    ForkedFlood flood(node->service.port(), 150, OrvaneConnectionConfig{}.maxSocketsPerAddress);
    ASSERT_TRUE(processEventsUntil([&] { return flood.opened(); }, 120s));
    drainPostedEvents();

    // While the flood only holds its connections, the service has nothing to do.
    EXPECT_LE(countDuring(activations, kQuietTurns), kQuietTurns / 2);
    EXPECT_TRUE(linesOf(node->log, "accept_paused").empty());
    int held = 0;
    for (int index = 0; index < flood.size(); ++index) {
        held += node->service.hasConnection(ForkedFlood::peerId(index)) ? 1 : 0;
    }
    EXPECT_LE(held, bound);
    EXPECT_GE(held, bound - 2);
    EXPECT_FALSE(linesOf(node->log, "drop").empty());
    EXPECT_LT(openDescriptors(), 1024 / 2);

    // The peer that was there before still is, and a fresh one gets in; the host's own gave way.
    EXPECT_TRUE(node->service.hasConnection("ts-windows-before"));
    before->write(textLine("m-before", "still here"));
    EXPECT_TRUE(processEventsUntil([&] { return heardText(*node, "ts-windows-before"); }));
    EXPECT_TRUE(textDelivered(*node, "127.0.0.3", "ts-windows-fresh"));
    EXPECT_TRUE(node->service.hasConnection("ts-windows-before"));
}

TEST_F(ConnectionDescriptorBoundsTest, AnAcceptWithoutADescriptorPausesAndTheWaitingPeerGetsInOnceOneIsFree) {
    if (objectTypesAreChecked()) {
        GTEST_SKIP() << "the sanitizer's type check cannot run while the test holds every descriptor";
    }
    auto node = startedNode();
    AcceptFailures failures(node->service);
    ASSERT_TRUE(failures.watches());

    // A real peer connects while this process has no descriptor left for the service to accept it.
    auto waiting = std::make_unique<RawPeer>(new QTcpSocket());
    waiting->socket().connectToHost(QHostAddress::LocalHost, static_cast<quint16>(node->service.port()));
    const FileLimit few(static_cast<rlim_t>(openDescriptors() + 16));
    ASSERT_TRUE(few.applied());
    DescriptorsTaken taken;
    ASSERT_TRUE(taken.exhausted());
    ASSERT_TRUE(processEventsUntil([&] { return waiting->socket().state() == QAbstractSocket::ConnectedState; }));
    waiting->write(helloLine("ts-windows-waiting") + textLine("m-waiting", "still here"));

    // Accepting pauses: it is not tried again and again while the clock stands still, and a moment
    // later it is tried once more.
    EXPECT_LE(countDuring(failures, kQuietTurns), 1);
    clock.advance(OrvaneConnectionConfig{}.acceptPause);
    EXPECT_LE(countDuring(failures, kQuietTurns), 1);
    EXPECT_FALSE(heardText(*node, "ts-windows-waiting"));

    // Descriptors free again: the peer that waited gets in, and a later one at once.
    taken.release();
    clock.advance(OrvaneConnectionConfig{}.acceptPause);
    EXPECT_TRUE(processEventsUntil([&] { return heardText(*node, "ts-windows-waiting"); }));
    EXPECT_TRUE(textDelivered(*node, "127.0.0.1", "ts-windows-later"));
    const auto paused = linesOf(node->log, "accept_paused");
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_NE(paused[0].find("error=\"Out of resources\""), std::string::npos) << paused[0];
}

} // namespace
} // namespace vantrel
