/*
 * Drives TessaryMdnsService with a fake transport, a fake clock and a settable interface list, so
 * that time and network input are under the tests' control. A test usually calls start(), moves
 * the clock or passes a datagram to receive(), then checks the datagrams in the shared log and the
 * JSON events the service's callback collected. The payload and the interface list are fixture
 * state, which a test may change before it builds a new service with createService(). The peer
 * helpers write packets with the same record builders the expected announcement uses. The tests at
 * the end check the naming rules and the interface filter, which need no running service.
 */
#include "discovery/tessary_mdns_service.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "discovery/network_interface_lister.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Records what the service sends; `receive` plays a datagram from the network.
class FakeMdnsTransport final : public MdnsTransport {
public:
    // Held by shared_ptr on both sides, because the transport itself moves into the service: the
    // fixture can still read the counts whatever the service does with its transport.
    struct Log {
        bool canOpen = true;
        int opens = 0;
        int closes = 0;
        std::vector<QByteArray> sent;
    };

    explicit FakeMdnsTransport(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    // The attempt is counted even when canOpen makes it fail, so opens counts calls and not
    // successes.
    bool open() override {
        ++m_log->opens;
        return m_log->canOpen;
    }
    void close() override { ++m_log->closes; }
    bool send(const QByteArray& datagram) override {
        m_log->sent.push_back(datagram);
        return true;
    }

private:
    std::shared_ptr<Log> m_log;
};

class FakeInterfaceLister final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return addresses; }
    std::vector<InterfaceAddress> addresses;
};

// Another instance's announcement, laid out like ours.
QByteArray announcement(const std::string& id, MdnsTxtEntries txt, std::uint16_t port, std::uint32_t ipv4,
                        const std::string& serviceType = "_tessary._tcp.local") {
    // The label comes from the service's own rule, so the id "ts-android-ff00" gives the instance
    // "ts-android-ff00._tessary._tcp.local" and the host "tessary-ts-android-ff00.local". The id
    // in the TXT entries is passed separately and may differ from the one behind the label.
    const std::string label = TessaryMdnsService::label(id);
    const std::string instance = label + "." + serviceType;
    const std::string host = "tessary-" + label + ".local";
    // The records form a chain: PTR leads to the instance, SRV gives its host and port, and A
    // gives that host's address. All four travel in one packet, so a receiver needs no second one
    // to complete the instance.
    return writeMdnsResponse({
        MdnsRecord::ptr(serviceType, 120, instance),
        MdnsRecord::srv(instance, 120, host, port),
        MdnsRecord::txt(instance, 120, std::move(txt)),
        MdnsRecord::a(host, 120, ipv4),
    });
}

// Each value that has a default in the service differs from it here, for example platform
// "android" against "windows", so a field that was dropped would show in the event.
MdnsTxtEntries peerTxt(const std::string& id) {
    return {{"protocol", "tessary.discovery.v1"},
            {"id", id},
            {"name", "Bo"},
            {"avatarAsset", "owl"},
            {"hasAvatarImageBase64", "1"},
            {"avatarImageHash", "0badf00d"},
            {"deviceName", "Windows"},
            {"platform", "android"}};
}

constexpr std::uint32_t kPeerAddress = 0xC0A8011F; // 192.168.1.31

class TessaryMdnsServiceTest : public ::testing::Test {
protected:
    // The order matters: the tunnel comes first and two usable interfaces follow, so the expected
    // address shows both that utun0 is skipped and that eth0 is taken before wlan0.
    TessaryMdnsServiceTest() {
        m_interfaces.addresses = {
            {"utun0", "10.9.9.9", 24}, {"eth0", "192.168.1.20", 24}, {"wlan0", "10.0.0.7", 24}};
        createService();
    }

    // Replaces the service and its log together, so counts start again from zero. The old
    // transport holds its own reference to the old log, and whatever it records while being
    // destroyed does not reach the new one.
    void createService() {
        m_service.reset();
        m_log = std::make_shared<FakeMdnsTransport::Log>();
        auto transport = std::make_unique<FakeMdnsTransport>(m_log);
        // The raw pointer is taken before the move below empties the unique_ptr. From then on the
        // service owns the transport, and m_transport may be used only while that service keeps
        // it.
        m_transport = transport.get();
        // The payload callback returns a copy of m_payload as it is at the time of the call, so a
        // change to the fixture shows the next time the service asks.
        m_service = std::make_unique<TessaryMdnsService>(
            [this] { return m_payload; }, [this](const Json& event) { m_events.push_back(event); }, m_clock,
            m_interfaces, std::move(transport));
    }

    // start() returns a coroutine task; waiting for it here lets the tests check the log on the
    // next line.
    void start() { QCoro::waitFor(m_service->start()); }

    // Calls the transport's handler directly, so the tests look at m_events as soon as this
    // returns. The default source is the same address as kPeerAddress, so sender and A record
    // agree unless a test sets them apart.
    void receive(const QByteArray& datagram, const char* source = "192.168.1.31") {
        m_transport->onDatagram(datagram, QHostAddress(QString::fromLatin1(source)));
    }

    std::size_t countSent(bool responses) const {
        std::size_t count = 0;
        for (const QByteArray& datagram : m_log->sent) {
            // Tells the two kinds apart by their answers: a packet with at least one counts as an
            // announcement, a packet with none as a query. With responses true the test reads "not
            // empty", with false it reads "empty".
            count += (decodeMdnsPacket(datagram).value.answers.empty() != responses) ? 1 : 0;
        }
        return count;
    }
    std::size_t queriesSent() const { return countSent(false); }
    std::size_t announcementsSent() const { return countSent(true); }

    // The spaces around the id are deliberate, since the announcement must carry it trimmed.
    // stableDeviceId is here to show that it stays out of the TXT record, and port belongs in the
    // SRV record instead.
    Json m_payload = {
        {"protocol", "tessary.discovery.v1"},
        {"id", " ts-windows-a1b2c3 "},
        {"stableDeviceId", "sd-windows-7aigaz177bcc"},
        {"name", "Ana Łódź"},
        {"avatarAsset", "fox"},
        {"hasAvatarImageBase64", true},
        {"avatarImageHash", "1a2b3c4d"},
        {"deviceName", "Windows"},
        {"platform", "windows"},
        {"port", 45322},
    };
    FakeClock m_clock;
    FakeInterfaceLister m_interfaces;
    std::vector<Json> m_events;
    std::shared_ptr<FakeMdnsTransport::Log> m_log;
    FakeMdnsTransport* m_transport = nullptr;
    // Declared last so that it is destroyed first, while the payload, clock, interface list and
    // event list that it was given or that its callbacks use still exist.
    std::unique_ptr<TessaryMdnsService> m_service;
};

// The second start() must change nothing: still one open and two datagrams, with the query ahead
// of the announcement.
TEST_F(TessaryMdnsServiceTest, StartOpensThenSendsAQueryAndTheAnnouncementOnce) {
    start();
    start();
    EXPECT_EQ(m_log->opens, 1);
    ASSERT_EQ(m_log->sent.size(), 2u);
    EXPECT_EQ(m_log->sent[0], writeMdnsQuery({{"_tessary._tcp.local", kMdnsTypePtr}}));

    const std::string instance = "ts-windows-a1b2c3._tessary._tcp.local";
    const std::string host = "tessary-ts-windows-a1b2c3.local";
    const std::vector<MdnsRecord> expected = {
        MdnsRecord::ptr("_tessary._tcp.local", 120, instance),
        MdnsRecord::srv(instance, 120, host, 45322),
        MdnsRecord::txt(instance, 120,
                        {{"protocol", "tessary.discovery.v1"},
                         {"id", "ts-windows-a1b2c3"},
                         {"name", "Ana Łódź"},
                         {"avatarAsset", "fox"},
                         {"hasAvatarImageBase64", "1"},
                         {"avatarImageHash", "1a2b3c4d"},
                         {"deviceName", "Windows"},
                         {"platform", "windows"}}),
        // utun0 is a tunnel: the first address of the next interface is taken.
        MdnsRecord::a(host, 120, 0xC0A80114),
    };
    EXPECT_EQ(m_log->sent[1], writeMdnsResponse(expected));
}

// Each row spoils one condition and leaves the others good. The query must still go out, because
// an instance that can't be announced can still look for others.
TEST_F(TessaryMdnsServiceTest, AnnouncesNothingWithoutIdLinkPortOrUsableAddress) {
    struct Row {
        const char* what;
        const char* key;
        Json value;
        std::vector<InterfaceAddress> interfaces;
    };
    const std::vector<InterfaceAddress> tunnelsOnly = {{"utun3", "10.1.1.1", 24},
                                                       {"awdl0", "10.2.2.2", 24},
                                                       {"llw0", "10.3.3.3", 24},
                                                       {"gif0", "10.4.4.4", 24},
                                                       {"stf0", "10.5.5.5", 24}};
    const std::vector<InterfaceAddress> lan = {{"eth0", "192.168.1.20", 24}};
    // 70000 does not fit in 16 bits; narrowed it would become 4464, which looks like a valid port,
    // so it has to be refused before any conversion. The last two rows keep the good port and
    // change only the interfaces.
    const std::vector<Row> rows = {
        {"link port not bound yet", "port", 0, lan},
        {"no port", "port", nullptr, lan},
        {"port as text", "port", "45322", lan},
        {"port beyond 16 bits", "port", 70000, lan},
        {"blank id", "id", "   ", lan},
        {"id not text", "id", 7, lan},
        {"only tunnel interfaces", "port", 45322, tunnelsOnly},
        {"no interfaces", "port", 45322, {}},
    };
    const Json original = m_payload;
    for (const Row& row : rows) {
        // Starts from the unspoiled payload again, otherwise the bad value of one row would still
        // be there in the next.
        m_payload = original;
        m_payload[row.key] = row.value;
        m_interfaces.addresses = row.interfaces;
        // A new service is needed for each row because a second start() on a running one does
        // nothing; it also brings an empty log, so the counts below are for this row alone.
        createService();
        start();
        // Asks directly as well, so the refusal is checked outside the start path too.
        m_service->announce();
        EXPECT_EQ(queriesSent(), 1u) << row.what;
        EXPECT_EQ(announcementsSent(), 0u) << row.what;
    }
}

TEST_F(TessaryMdnsServiceTest, QueriesEveryThreeSecondsAndAnnouncesEveryTen) {
    start();
    m_clock.advance(2999ms);
    EXPECT_EQ(queriesSent(), 1u);
    m_clock.advance(1ms);
    EXPECT_EQ(queriesSent(), 2u);
    EXPECT_EQ(announcementsSent(), 1u);
    m_clock.advance(7000ms); // 10 s after start
    // Queries go out at 0, 3, 6 and 9 s, which makes four; announcements at 0 and 10 s, which
    // makes two.
    EXPECT_EQ(queriesSent(), 4u);
    EXPECT_EQ(announcementsSent(), 2u);
}

TEST_F(TessaryMdnsServiceTest, StaysSilentWhenTheTransportCannotOpen) {
    // Has to be set before start(), which is when the transport is opened. A failed open must
    // leave no timers behind, and direct calls must send nothing either.
    m_log->canOpen = false;
    start();
    m_service->announce();
    m_service->query();
    m_clock.advance(30s);
    EXPECT_TRUE(m_log->sent.empty());
    EXPECT_EQ(m_clock.pendingTimerCount(), 0u);
}

TEST_F(TessaryMdnsServiceTest, AnswersQuestionsAboutOurServiceAndOurNamesOnly) {
    struct Row {
        const char* what;
        std::vector<MdnsQuestion> questions;
        bool answered;
    };
    // Names match regardless of case, but the question type counts too: a TXT question for the
    // service type gets no answer. Three equal questions in one packet get a single announcement.
    const std::vector<Row> rows = {
        {"browse for our type", {{"_tessary._tcp.local", kMdnsTypePtr}}, true},
        {"browse in other case", {{"_Tessary._TCP.Local", kMdnsTypePtr}}, true},
        {"three browses",
         {{"_tessary._tcp.local", 12}, {"_tessary._tcp.local", 12}, {"_tessary._tcp.local", 12}},
         true},
        {"our host name", {{"tessary-ts-windows-a1b2c3.local", kMdnsTypeA}}, true},
        {"our instance name, any type", {{"ts-windows-a1b2c3._tessary._tcp.local", 255}}, true},
        {"another service type", {{"_http._tcp.local", kMdnsTypePtr}}, false},
        {"our type, not as PTR", {{"_tessary._tcp.local", kMdnsTypeTxt}}, false},
        {"another host", {{"tessary-ts-android-ff00.local", kMdnsTypeA}}, false},
    };
    start();
    for (const Row& row : rows) {
        // Lets the minimum interval since the last announcement pass, or the limit on answers
        // would silence a row that should be answered. The count is read after the advance, so a
        // timed announcement sent during it is not taken for an answer.
        m_clock.advance(TessaryMdnsService::kMinAnswerInterval);
        const std::size_t before = announcementsSent();
        receive(writeMdnsQuery(row.questions));
        EXPECT_EQ(announcementsSent() - before, row.answered ? 1u : 0u) << row.what;
    }
}

// The announcement made by start() counts towards the limit. A browse at 999 ms is therefore
// ignored, the first one at 1000 ms is answered, and the second at the same moment is ignored
// again: two announcements in all.
TEST_F(TessaryMdnsServiceTest, AnswersAtMostOnceASecond) {
    const QByteArray browse = writeMdnsQuery({{"_tessary._tcp.local", kMdnsTypePtr}});
    start(); // announces at once
    m_clock.advance(999ms);
    receive(browse);
    EXPECT_EQ(announcementsSent(), 1u);
    m_clock.advance(1ms);
    receive(browse);
    receive(browse);
    EXPECT_EQ(announcementsSent(), 2u);
}

TEST_F(TessaryMdnsServiceTest, ReportsAnotherInstanceWithEverythingDiscoveryNeeds) {
    start();
    receive(announcement("ts-android-ff00", peerTxt("ts-android-ff00"), 50000, kPeerAddress), "192.168.1.99");
    ASSERT_EQ(m_events.size(), 1u);
    // The A record's address wins over the sender's, which is reported beside it: the sender
    // answers for what it makes discovery hold.
    const Json expected = {
        {"event", "found"},
        {"source", "mdns"},
        {"id", "ts-android-ff00"},
        {"name", "Bo"},
        {"avatarAsset", "owl"},
        {"hasAvatarImageBase64", true},
        {"avatarImageHash", "0badf00d"},
        {"deviceName", "Windows"},
        {"platform", "android"},
        {"address", "192.168.1.31"},
        {"port", 50000},
        {"senderAddress", "192.168.1.99"},
    };
    // Comparing the dumps also fails on a missing or extra key and on a value of another type,
    // such as a port given as text.
    EXPECT_EQ(m_events[0].dump(), expected.dump());
}

TEST_F(TessaryMdnsServiceTest, IgnoresOurselvesForeignServicesAndUnusableInstances) {
    start();
    const MdnsTxtEntries noProtocol{{"id", "ts-android-0002"}, {"name", "Bo"}};
    MdnsTxtEntries otherProtocol = peerTxt("ts-android-0003");
    otherProtocol.set("protocol", "tessary.discovery.v2");
    struct Row {
        const char* what;
        QByteArray datagram;
    };
    // sent.at(1) is our announcement, since start() sends the query first. The second row has a
    // foreign label but our id in its TXT, so recognising ourselves must rest on the id and not on
    // the instance name. 0x7F000001 is 127.0.0.1. The malformed packet has ten bytes, fewer than
    // the twelve of a DNS header.
    const std::vector<Row> rows = {
        {"our own announcement looped back", m_log->sent.at(1)},
        {"our id from another address",
         announcement("ts-windows-a1b2c3-copy", peerTxt("ts-windows-a1b2c3"), 50000, kPeerAddress)},
        {"id under another service type", announcement("ts-android-0001", peerTxt("ts-android-0001"), 50000,
                                                       kPeerAddress, "_other._tcp.local")},
        {"our type without the protocol id",
         announcement("ts-android-0002", noProtocol, 50000, kPeerAddress)},
        {"another protocol id", announcement("ts-android-0003", otherProtocol, 50000, kPeerAddress)},
        {"no id",
         announcement("ts-android-0004", {{"protocol", "tessary.discovery.v1"}}, 50000, kPeerAddress)},
        {"port 0", announcement("ts-android-0005", peerTxt("ts-android-0005"), 0, kPeerAddress)},
        {"loopback address", announcement("ts-android-0006", peerTxt("ts-android-0006"), 50000, 0x7F000001)},
        {"malformed packet", QByteArray::fromHex("0000 8400 0000 0004 0000")},
    };
    for (const Row& row : rows) {
        receive(row.datagram);
        EXPECT_TRUE(m_events.empty()) << row.what;
        // Keeps an event wrongly reported for one row from failing the rows after it.
        m_events.clear();
    }
    // Foreign instances never even take an entry.
    EXPECT_EQ(m_service->instanceCount(), 7u);
}

TEST_F(TessaryMdnsServiceTest, ReportsAnInstanceOnceItsSrvAndTxtHaveBothArrived) {
    start();
    const std::string instance = "ts-android-ff00._tessary._tcp.local";
    receive(writeMdnsResponse({MdnsRecord::srv(instance, 120, "tessary-ts-android-ff00.local", 50000)}));
    EXPECT_TRUE(m_events.empty());
    // Only the entries discovery needs; the rest fall back to their defaults. Without an A record the
    // sender's address is the instance's.
    receive(writeMdnsResponse({MdnsRecord::txt(instance, 120,
                                               {{"protocol", "tessary.discovery.v1"},
                                                {"id", "ts-android-ff00"},
                                                {"hasAvatarImageBase64", "yes"}})}),
            "192.168.1.40");
    ASSERT_EQ(m_events.size(), 1u);
    // "yes" is not the "1" that stands for true in a TXT entry, so the flag is false. The other
    // absent entries show their defaults.
    const Json expected = {
        {"event", "found"},        {"source", "mdns"},
        {"id", "ts-android-ff00"}, {"name", "Vantrel User"},
        {"avatarAsset", ""},       {"hasAvatarImageBase64", false},
        {"avatarImageHash", ""},   {"deviceName", "Windows PC"},
        {"platform", "windows"},   {"address", "192.168.1.40"},
        {"port", 50000},           {"senderAddress", "192.168.1.40"},
    };
    EXPECT_EQ(m_events[0].dump(), expected.dump());
}

TEST_F(TessaryMdnsServiceTest, OneSendersMadeUpNamesEvictOnlyItsOwnEntries) {
    start();
    const auto instance = [](const std::string& label) { return label + "._tessary._tcp.local"; };
    // A responder that sends its SRV first and its TXT later: half-built meanwhile.
    const char* responder = "192.168.1.40";
    receive(writeMdnsResponse({MdnsRecord::srv(instance("ts-android-half"), 120, "h.local", 50000)}), responder);
    // A flood of made-up names from another host, one packet each; the first also names the
    // responder's instance by PTR, which does not make it the flooder's.
    const char* flooder = "192.168.1.66";
    const int flood = static_cast<int>(TessaryMdnsService::kMaxInstances) * 3;
    for (int index = 0; index < flood; ++index) {
        std::vector<MdnsRecord> records{
            MdnsRecord::srv(instance("fake-" + std::to_string(index)), 120, "f.local", 50000)};
        // Sent with the very first flood packet: if the PTR made the half-built instance count as
        // the flooder's, it would be among its oldest entries and soon be evicted.
        if (index == 0) {
            records.push_back(MdnsRecord::ptr("_tessary._tcp.local", 120, instance("ts-android-half")));
        }
        receive(writeMdnsResponse(records), flooder);
        // The one extra entry is the responder's. The limit is checked after each packet, so the
        // table may not grow past it even for a moment.
        EXPECT_LE(m_service->instanceCount(), 1 + TessaryMdnsService::kMaxInstancesPerSender);
    }
    m_events.clear();
    // An event with port 50000 can only come from the SRV sent before the flood, so this shows
    // that the half-built entry survived with its contents.
    receive(writeMdnsResponse({MdnsRecord::txt(instance("ts-android-half"), 120, peerTxt("ts-android-half"))}),
            responder);
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0]["port"], 50000);
    EXPECT_EQ(m_events[0]["senderAddress"], responder);
    // The flooder's newest names are the ones it kept.
    m_events.clear();
    // flood - 8 is kept and flood - 9 is gone, so the flooder holds its eight newest names. A TXT
    // completes an instance only if its SRV is still held, which makes the event a probe for the
    // entry. The kept names are tried first, so that nothing a TXT for an evicted name does to the
    // table can disturb them.
    for (const auto& [index, kept] :
         std::vector<std::pair<int, bool>>{{flood - 1, true}, {flood - 8, true}, {flood - 9, false}, {0, false}}) {
        m_events.clear();
        receive(writeMdnsResponse({MdnsRecord::txt(instance("fake-" + std::to_string(index)), 120,
                                                   peerTxt("id-" + std::to_string(index)))}),
                flooder);
        EXPECT_EQ(m_events.size(), kept ? 1u : 0u) << index;
    }
}

TEST_F(TessaryMdnsServiceTest, AFullInstanceTableTakesRoomFromTheSenderHoldingMost) {
    start();
    // Sends an SRV without a TXT, which takes an entry but reports nothing; a TXT sent later can
    // then show whether the entry is still there.
    const auto srvFrom = [this](const std::string& label, const std::string& sender) {
        receive(writeMdnsResponse({MdnsRecord::srv(label + "._tessary._tcp.local", 120, "h.local", 50000)}),
                sender.c_str());
    };
    // Senders of one entry each fill the table but one place, then one sender takes two places.
    const std::size_t singles = TessaryMdnsService::kMaxInstances - 2;
    for (std::size_t index = 0; index < singles; ++index) {
        // Gives each index its own sender address with octets below 200 at the end: index 250
        // becomes 10.1.1.50.
        srvFrom("single-" + std::to_string(index), "10.1." + std::to_string(index / 200) + "." + std::to_string(index % 200));
    }
    srvFrom("pair-0", "10.9.0.1");
    srvFrom("pair-1", "10.9.0.1");
    EXPECT_EQ(m_service->instanceCount(), TessaryMdnsService::kMaxInstances);
    // A newcomer from a new sender takes the older entry of the pair, not the oldest single.
    srvFrom("newcomer", "10.9.0.2");
    EXPECT_EQ(m_service->instanceCount(), TessaryMdnsService::kMaxInstances);
    // The pair's sender holds two entries and the others one each, so pair-0 has to go although
    // single-0 is older. It is probed last, after the entries that must still be there.
    for (const auto& [label, kept] : std::vector<std::pair<std::string, bool>>{
             {"single-0", true}, {"pair-1", true}, {"newcomer", true}, {"pair-0", false}}) {
        m_events.clear();
        receive(writeMdnsResponse({MdnsRecord::txt(label + "._tessary._tcp.local", 120, peerTxt("id-" + label))}),
                "10.9.0.3");
        EXPECT_EQ(m_events.size(), kept ? 1u : 0u) << label;
    }
}

TEST_F(TessaryMdnsServiceTest, StopCancelsTimersClosesAndForgetsInstances) {
    start();
    receive(announcement("ts-android-ff00", peerTxt("ts-android-ff00"), 50000, kPeerAddress));
    EXPECT_EQ(m_service->instanceCount(), 1u);
    m_service->stop();
    EXPECT_EQ(m_log->closes, 1);
    EXPECT_EQ(m_clock.pendingTimerCount(), 0u);
    EXPECT_EQ(m_service->instanceCount(), 0u);
    // From here on the log must not grow, neither through timers in the next 30 s nor through
    // direct calls.
    const std::size_t sent = m_log->sent.size();
    m_clock.advance(30s);
    m_service->announce();
    m_service->query();
    EXPECT_EQ(m_log->sent.size(), sent);
    // Removes the event of the instance found before stop(), so that the check below sees only
    // what arrives afterwards.
    m_events.clear();
    receive(announcement("ts-android-ff00", peerTxt("ts-android-ff00"), 50000, kPeerAddress));
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(m_service->instanceCount(), 0u);
    // Stopping twice is allowed and must not close the transport a second time.
    m_service->stop();
    EXPECT_EQ(m_log->closes, 1);
}

TEST(TessaryMdnsNamesTest, LabelsAreLowerCaseDnsLabels) {
    const std::string sixty(60, 'q');
    const std::string fortySeven(47, 'a');
    // A run of other characters becomes one hyphen, while hyphens already present are kept: in
    // "a__-b" the underscores give one and the original stays, hence "a--b". Hyphens at the ends
    // are removed, and if nothing is left the label is "peer". The cut to 48 characters comes
    // after that trimming: 47 letters plus "_b" become 49 characters, and the cut leaves a hyphen
    // at the end.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"ts-windows-a1b2c3", "ts-windows-a1b2c3"},
        {"ts-windows-AB_12", "ts-windows-ab-12"},
        {"****", "peer"},
        {"", "peer"},
        {"--Héllo  World--", "h-llo-world"},
        {"a__-b", "a--b"},
        {sixty, sixty.substr(0, 48)},
        {fortySeven + "_b", fortySeven + "-"},
    };
    for (const auto& [id, label] : rows) {
        EXPECT_EQ(TessaryMdnsService::label(id), label) << id;
    }
    EXPECT_EQ(TessaryMdnsService::instanceName("ts-windows-a1b2c3"), "ts-windows-a1b2c3._tessary._tcp.local");
    EXPECT_EQ(TessaryMdnsService::hostName("ts-windows-a1b2c3"), "tessary-ts-windows-a1b2c3.local");
}

TEST(TessaryMdnsNamesTest, FiveTunnelPrefixesAndLinuxVirtualInterfacesAreVirtual) {
    for (const char* name : {"utun0", "awdl0", "llw0", "gif0", "stf0", "docker0", "virbr0", "br-3f2a9c1d7e4b", "veth1",
                             "tun0", "tap0", "wg0", "lxcbr0", "vmnet8", "zt5u4y3xkp"}) {
        EXPECT_TRUE(TessaryMdnsService::isVirtualInterface(name)) << name;
    }
    // The match is case-sensitive, so "Utun0" passes as real, and it needs the whole prefix:
    // "bridge0" starts with "br" but lacks the hyphen of "br-3f2a9c1d7e4b".
    for (const char* name : {"eth0", "bridge0", "Utun0", "lan0", "enp3s0", "wlp2s0"}) {
        EXPECT_FALSE(TessaryMdnsService::isVirtualInterface(name)) << name;
    }
}

} // namespace
} // namespace vantrel
