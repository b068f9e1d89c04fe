/*
 * Exercises the connection service over real local sockets while its time-outs run on a fake
 * clock. Some tests join two complete nodes; others put a raw socket on the far side to send exact
 * bytes and see the answer or the close. Network progress needs the event loop, so the usual
 * course is to start a task, await it, then process events until a recorder or log shows the
 * effect. Draining posted events before a comparison brings out surplus events. The tests cover
 * handshake, duplicate connections, packet mapping, failures, input limits and shutdown.
 */
#include "link/orvane_connection_service.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QTcpServer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/record_printers.h"
#include "link/orvane_connection_test_support.h"
#include "utils/base64.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace connection_test;

// Peer ids in plain character order: kLow < kMiddle < kHigh.
const std::string kLow = "ts-windows-aaa";
// Lies between the other two, so one node with this id can meet both a smaller and a greater peer.
const std::string kMiddle = "ts-windows-mmm";
const std::string kHigh = "ts-windows-zzz";
// An id of the usual form to which no test connects.
const std::string kNobody = "ts-windows-nobody";

// The digits after the milliseconds matter: received timestamps are compared for equality, so a
// loss of precision on the wire would show.
const DateTime kTime = *DateTime::parseIso8601("2024-05-01T14:03:09.120456");

// The profile of hand-driven peers. Its values differ from those of a Node ("Raw", android), so an
// event shows which kind of peer sent it.
ProfileBlock rawProfile() {
    return ProfileBlock{.stableDeviceId = "sd-raw", .name = "Raw", .avatarAsset = "", .avatarImageBase64 = "",
                        .deviceName = "raw-device", .platform = "android", .port = 0};
}

// Contact, direction and status are filled in as the sender sees them. The receiver is expected to
// replace them, so "whoever", outgoing and sending must not turn up in a received message.
TransferMessage textMessage(std::string id, std::string text) {
    TransferMessage message;
    message.id = std::move(id);
    message.contactId = "whoever";
    message.kind = TransferKind::text;
    message.direction = TransferDirection::outgoing;
    message.timestamp = kTime;
    message.status = TransferStatus::sending;
    message.text = std::move(text);
    return message;
}

class OrvaneConnectionTest : public ::testing::Test {
protected:
    // Creates a node on the fixture's clock and starts it. A failed start is reported with EXPECT,
    // since the ASSERT macros can't be used in a function that returns a value; the node is
    // returned in either case.
    std::unique_ptr<Node> startedNode(const std::string& peerId) {
        auto node = std::make_unique<Node>(peerId, clock);
        EXPECT_TRUE(node->start());
        return node;
    }

    // `opener` connects to `accepter`; returns once each has the other's hello.
    static void connectNodes(Node& opener, Node& accepter) {
        // The connect task comes first and the hellos second: the task can be true before the
        // peer's hello has been read, and tests that look at events need both profiles.
        auto connected = opener.service.connectToPeer(accepter.asPeer());
        ASSERT_EQ(awaitTask(connected), true);
        ASSERT_TRUE(processEventsUntil([&]() {
            return hasHelloFrom(opener, accepter.service.peerId()) && hasHelloFrom(accepter, opener.service.peerId());
        }));
    }

    // Looks for a profile event with this id. The list is kept in a local so that begin and end
    // belong to the same container.
    static bool hasHelloFrom(const Node& node, const std::string& peerId) {
        const auto profiles = node.recorder.profileEvents();
        return std::any_of(profiles.begin(), profiles.end(),
                           [&peerId](const PeerLinkEvent& event) { return event.peerId == peerId; });
    }

    // A raw peer that connected to the node and said hello as `peerId` (answer read).
    static std::unique_ptr<RawPeer> identifiedRawPeer(Node& node, const std::string& peerId) {
        // Gives null when the socket does not open, no answer arrives or the node does not
        // register the peer, so callers assert the pointer before using it.
        auto raw = RawPeer::connectTo(node.service.port());
        if (!raw) {
            return nullptr;
        }
        raw->write(packet_writer::hello(peerId, rawProfile()));
        // The node's hello is taken off the stream here; the caller's next nextLine() then returns
        // the first packet after the handshake.
        if (!raw->nextLine() || !processEventsUntil([&]() { return node.service.hasConnection(peerId); })) {
            return nullptr;
        }
        return raw;
    }

    // One clock for all nodes of a test. Nodes are locals of the test body, so the clock outlives
    // them, and advancing it still works after a node is gone.
    FakeClock clock;
};

// Reduces events to their states, so a whole sequence can be compared and an extra or missing
// event fails the test.
std::vector<PeerLinkState> statesOf(const std::vector<PeerLinkEvent>& events) {
    std::vector<PeerLinkState> states;
    for (const auto& event : events) {
        states.push_back(event.state);
    }
    return states;
}

// Checks the addresses and ports that a connect would try, in order. An ordinary peer has just its
// announced address and port.
TEST(OrvaneConnectionCandidates, OnlyTheSimulatorAddsLoopbackAndTheDefaultPorts) {
    struct Row {
        std::string id;
        std::string address;
        int port;
        std::vector<ConnectionCandidate> expected;
    };
    const std::vector<Row> rows{
        {"ts-windows-k3x9q2", "192.168.1.20", 50000, {{"192.168.1.20", 50000}}},
        {"ts-ios-simulatorx", "192.168.1.20", 50000, {{"192.168.1.20", 50000}}},
        {"ts-ios-simulator",
         "192.168.1.20",
         50000,
         {{"192.168.1.20", 50000},
          {"192.168.1.20", 45322},
          {"192.168.1.20", 45323},
          {"127.0.0.1", 50000},
          {"127.0.0.1", 45322},
          {"127.0.0.1", 45323}}},
        // Repeats are left out, the order stays.
        {"ts-ios-simulator", "127.0.0.1", 45323, {{"127.0.0.1", 45323}, {"127.0.0.1", 45322}}},
    };
    for (const auto& row : rows) {
        DiscoveredPeer peer;
        peer.id = row.id;
        peer.address = row.address;
        peer.port = row.port;
        const auto candidates = connectionCandidates(peer);
        // Fatal, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ(candidates.size(), row.expected.size()) << row.id << " " << row.address;
        for (std::size_t index = 0; index < candidates.size(); ++index) {
            EXPECT_EQ(candidates[index].address, row.expected[index].address) << index;
            EXPECT_EQ(candidates[index].port, row.expected[index].port) << index;
        }
    }
}

TEST_F(OrvaneConnectionTest, HandshakeFromEitherSideGivesEachSideThePeersProfile) {
    // Both cases are needed because the order of the ids decides between duplicate connections; a
    // single connection must work whichever side opened it.
    for (const bool lowOpens : {true, false}) {
        SCOPED_TRACE(lowOpens ? "the low id opens" : "the high id opens");
        auto low = startedNode(kLow);
        auto high = startedNode(kHigh);
        Node& opener = lowOpens ? *low : *high;
        Node& accepter = lowOpens ? *high : *low;
        connectNodes(opener, accepter);
        drainPostedEvents();

        // Runs the same checks from both ends, with the roles of self and other exchanged.
        for (const auto& [self, other] : {std::pair{&opener, &accepter}, std::pair{&accepter, &opener}}) {
            const std::string& otherId = other->service.peerId();
            EXPECT_TRUE(self->service.hasConnection(otherId));
            EXPECT_TRUE(self->service.hasConnections());
            const auto profiles = self->recorder.profileEvents();
            // Exactly one profile event, so the answer to a hello does not cause a further hello
            // event.
            ASSERT_EQ(profiles.size(), 1u);
            const PeerLinkEvent& hello = profiles.front();
            EXPECT_EQ(hello.peerId, otherId);
            EXPECT_EQ(hello.stableDeviceId, "sd-" + otherId);
            EXPECT_EQ(hello.name, "Name of " + otherId);
            EXPECT_EQ(hello.avatarAsset, "avatar.fox");
            EXPECT_EQ(hello.avatarImageBase64, "");
            // The image is empty but counts as provided: the hello says that the peer has no
            // image, which differs from a packet that says nothing about it.
            EXPECT_TRUE(hello.avatarImageProvided);
            EXPECT_EQ(hello.deviceName, "test-device");
            EXPECT_EQ(hello.platform, DevicePlatform::windows);
            // The port is the one the peer listens on, as carried in its hello. For the accepter
            // this can't be read from the socket, whose remote port belongs to the outgoing
            // connection.
            EXPECT_EQ(hello.port, other->service.port());
        }
        // The opener reports `connecting`, then the peer's hello; the accepter only the hello.
        EXPECT_EQ(statesOf(opener.recorder.events),
                  (std::vector<PeerLinkState>{PeerLinkState::connecting, PeerLinkState::connected}));
        EXPECT_EQ(statesOf(accepter.recorder.events), (std::vector<PeerLinkState>{PeerLinkState::connected}));

        // Connecting again finds the working connection: a keepalive, a plain `connected`, no new socket.
        auto again = opener.service.connectToPeer(accepter.asPeer());
        EXPECT_EQ(awaitTask(again), true);
        // The third event follows `connecting` and the hello recorded above.
        ASSERT_TRUE(opener.recorder.waitForCount(3));
        EXPECT_EQ(opener.recorder.events.back().state, PeerLinkState::connected);
        // Without a stable device id this is a bare state event and not a second profile.
        EXPECT_FALSE(opener.recorder.events.back().stableDeviceId.has_value());
        drainPostedEvents();
        // The accepter still has its single event, so the keepalive leaves no trace in the peer's
        // stream.
        EXPECT_EQ(accepter.recorder.events.size(), 1u);
        EXPECT_EQ(opener.recorder.count(PeerLinkState::connecting), 1u);
    }
}

// Both connects are started before the loop runs, so two sockets are opened and each side has to
// give up the same one.
TEST_F(OrvaneConnectionTest, SimultaneousConnectsEndWithOneSharedConnectionAndNoDisconnect) {
    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    auto lowConnects = low->service.connectToPeer(high->asPeer());
    auto highConnects = high->service.connectToPeer(low->asPeer());
    EXPECT_EQ(awaitTask(lowConnects), true);
    EXPECT_EQ(awaitTask(highConnects), true);
    // Wait for both hellos first; from then on both sides know the peer and can have chosen
    // between the sockets.
    ASSERT_TRUE(processEventsUntil([&]() { return hasHelloFrom(*low, kHigh) && hasHelloFrom(*high, kLow); }));

    // Had the two sides kept different connections, each would lose its live socket and these messages
    // could not pass.
    auto fromLow = low->service.send(kHigh, MessagePacket{textMessage("m-low", "from low")});
    auto fromHigh = high->service.send(kLow, MessagePacket{textMessage("m-high", "from high")});
    EXPECT_EQ(awaitTask(fromLow), true);
    EXPECT_EQ(awaitTask(fromHigh), true);
    const auto hasMessage = [](const Node& node, const std::string& id) {
        return std::any_of(node.recorder.events.begin(), node.recorder.events.end(),
                           [&id](const PeerLinkEvent& event) { return event.message && event.message->id == id; });
    };
    ASSERT_TRUE(processEventsUntil([&]() { return hasMessage(*high, "m-low") && hasMessage(*low, "m-high"); }));
    drainPostedEvents();

    // The surplus socket has to go quietly. A `disconnected` event or a detach line would tell the
    // rest of the program that a peer was lost which is still connected.
    for (Node* node : {low.get(), high.get()}) {
        EXPECT_TRUE(node->service.hasConnections());
        EXPECT_EQ(node->recorder.count(PeerLinkState::disconnected), 0u);
        EXPECT_TRUE(linesOf(node->log, "detach").empty());
    }
}

// The node's id lies in the middle, so it meets both outcomes. Against kLow its own id is greater
// and the connection it opened stays; against kHigh the raw peer's id is greater and the one
// opened by the raw peer stays.
TEST_F(OrvaneConnectionTest, DuplicateRuleKeepsTheConnectionOpenedByTheGreaterPeerId) {
    for (const std::string& rawId : {kLow, kHigh}) {
        const bool rawSortsLast = rawId == kHigh;
        SCOPED_TRACE(rawId);
        auto node = startedNode(kMiddle);
        RawServer rawServer;
        DiscoveredPeer rawPeer;
        rawPeer.id = rawId;
        rawPeer.address = "127.0.0.1";
        rawPeer.port = rawServer.port();

        // The service opens one connection and says hello on it...
        auto connected = node->service.connectToPeer(rawPeer);
        // The connect succeeds although the raw server has not said hello; an open socket is
        // enough for the opening side.
        EXPECT_EQ(awaitTask(connected), true);
        auto openedByService = rawServer.accept();
        ASSERT_TRUE(openedByService);
        // Reading the hello also clears it from the stream, so that the next line on this socket
        // can only be the pause sent further down.
        const auto serviceHello = openedByService->nextLine();
        ASSERT_TRUE(serviceHello);
        EXPECT_EQ(Json::parse(*serviceHello)["peerId"], kMiddle);

        // ...while the raw peer opens the other one.
        auto openedByRaw = RawPeer::connectTo(node->service.port());
        ASSERT_TRUE(openedByRaw);
        openedByRaw->write(packet_writer::hello(rawId, rawProfile()));

        // Points at the raw end of the connection that should survive; the checks after the
        // branches are then the same for both cases.
        RawPeer* kept = nullptr;
        if (rawSortsLast) {
            // Accepted and answered; the service's own connection is closed.
            const auto answer = openedByRaw->nextLine();
            ASSERT_TRUE(answer);
            EXPECT_EQ(Json::parse(*answer)["type"], "hello");
            EXPECT_TRUE(openedByService->waitClosed());
            kept = openedByRaw.get();
        } else {
            // Refused without an answer; the service's own connection stays.
            EXPECT_TRUE(openedByRaw->waitClosed());
            // Nothing at all was received, so the refused peer gets no hello that it could mistake
            // for an accepted connection.
            EXPECT_EQ(openedByRaw->received(), "");
            kept = openedByService.get();
        }
        // The packet is addressed by peer id, not by socket. Its arrival on `kept` shows that the
        // service uses the surviving connection.
        auto pause = node->service.send(rawId, FilePausePacket{"t-1"});
        EXPECT_EQ(awaitTask(pause), true);
        const auto packet = kept->nextLine();
        ASSERT_TRUE(packet);
        EXPECT_EQ(Json::parse(*packet)["type"], "filePause");
        EXPECT_FALSE(kept->isClosed());

        drainPostedEvents();
        EXPECT_TRUE(node->service.hasConnection(rawId));
        // The peer stayed connected throughout, whichever socket was closed, so no loss may be
        // reported.
        EXPECT_EQ(node->recorder.count(PeerLinkState::disconnected), 0u);
        EXPECT_TRUE(linesOf(node->log, "detach").empty());
    }
}

// A hello marked as a probe asks for the profile alone: the node answers, closes the socket and
// keeps no connection.
TEST_F(OrvaneConnectionTest, ProbeHelloIsAnsweredWithAHelloAndClosedWithoutAttaching) {
    auto node = startedNode(kLow);
    auto probe = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(probe);
    probe->write(R"({"type":"hello","peerId":"ts-windows-prober","probe":true})"
                 "\n");
    const auto answer = probe->nextLine();
    ASSERT_TRUE(answer);
    const Json hello = Json::parse(*answer);
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["peerId"], kLow);
    // The answer carries the listening port, so a prober learns where to connect.
    EXPECT_EQ(hello["port"], node->service.port());
    EXPECT_TRUE(probe->waitClosed());

    // Drained first, so that an event posted during the exchange would be in the list by now.
    drainPostedEvents();
    EXPECT_TRUE(node->recorder.events.empty());
    EXPECT_FALSE(node->service.hasConnections());
}

// A node that reaches itself must not become its own peer. Unlike a probe, this hello gets no
// answer.
TEST_F(OrvaneConnectionTest, HelloWithTheOwnPeerIdClosesWithoutAnswer) {
    auto node = startedNode(kLow);
    auto mirror = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(mirror);
    mirror->write(packet_writer::hello(kLow, rawProfile()));
    EXPECT_TRUE(mirror->waitClosed());
    EXPECT_EQ(mirror->received(), "");

    drainPostedEvents();
    EXPECT_TRUE(node->recorder.events.empty());
    EXPECT_FALSE(node->service.hasConnections());
}

// Compares field by field, so a failure names the field. Fields that a row leaves at their
// defaults are compared too, which means that an event may not carry more than its packet type
// provides.
void expectSameTransfer(const FileTransferEvent& actual, const FileTransferEvent& expected) {
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.fileName, expected.fileName);
    EXPECT_EQ(actual.bytes, expected.bytes);
    EXPECT_EQ(actual.timestamp, expected.timestamp);
    EXPECT_EQ(actual.chunkIndex, expected.chunkIndex);
    EXPECT_EQ(actual.offset, expected.offset);
    EXPECT_EQ(actual.payloadBase64, expected.payloadBase64);
    EXPECT_EQ(actual.relativePath, expected.relativePath);
    EXPECT_EQ(actual.fileCount, expected.fileCount);
    EXPECT_EQ(actual.accepted, expected.accepted);
    EXPECT_EQ(actual.reason, expected.reason);
}

TEST_F(OrvaneConnectionTest, EveryPacketArrivesAsItsEvent) {
    using Type = FileTransferEventType;
    using Send = std::function<QCoro::Task<bool>(OrvaneConnectionService&)>;
    // One packet and the event it must become at the receiver. `carriesProfile` marks the packets
    // whose event also brings the sender's name, here the starts of a file and of a folder.
    struct Row {
        const char* name;
        Send send;
        FileTransferEvent expected;
        bool carriesProfile = false;
    };
    // A whole chunk, encoded by the writer straight into its line.
    const std::uint8_t abc[] = {'A', 'B', 'C'};
    // Three bytes fill a Base64 group exactly and four do not: "ABC" becomes "QUJD", while "ABCD"
    // needs padding and becomes "QUJDRA==".
    const std::uint8_t def[] = {'D', 'E', 'F'};
    const std::uint8_t abcd[] = {'A', 'B', 'C', 'D'};
    // The length leaves one byte over when divided by three (262144 = 3 * 87381 + 1), so the long
    // payload ends in padding as well.
    std::vector<std::uint8_t> chunk(262144);
    for (std::size_t index = 0; index < chunk.size(); ++index) {
        // The factor 7 alone would repeat every 256 bytes. The second term shifts the pattern, so
        // byte 0 is 0 but byte 256 is 1793 mod 256 = 1, and a repeated or displaced block changes
        // the text.
        chunk[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
    }
    const std::string chunkText = base64Encode(chunk);
    // The chunk offsets continue one another: chunk 3 starts at 3 * 262144 = 786432, and the next
    // ones follow after 3, 3 and 4 bytes. The lambdas refer to the arrays above, which stay alive
    // until the rows have been sent.
    const std::vector<Row> rows{
        {"fileStart",
         [](auto& s) { return s.send(kHigh, FileStartPacket{"t-1", TransferKind::video, "clip.mp4", 1234567, kTime}); },
         {.type = Type::start, .id = "t-1", .kind = TransferKind::video, .fileName = "clip.mp4", .bytes = 1234567,
          .timestamp = kTime},
         true},
        {"fileChunk flushed", [&abc](auto& s) { return s.send(kHigh, FileChunkPacket{"t-1", 3, 786432, abc}); },
         {.type = Type::chunk, .id = "t-1", .chunkIndex = 3, .offset = 786432, .payloadBase64 = "QUJD"}},
        {"fileChunk unflushed",
         [&def](auto& s) { return s.send(kHigh, FileChunkPacket{"t-1", 4, 786435, def}, PeerLink::Flush::no); },
         {.type = Type::chunk, .id = "t-1", .chunkIndex = 4, .offset = 786435, .payloadBase64 = "REVG"}},
        {"fileChunk with padding", [&abcd](auto& s) { return s.send(kHigh, FileChunkPacket{"t-1", 5, 786438, abcd}); },
         {.type = Type::chunk, .id = "t-1", .chunkIndex = 5, .offset = 786438, .payloadBase64 = "QUJDRA=="}},
        {"whole fileChunk from bytes",
         [&chunk](auto& s) { return s.send(kHigh, FileChunkPacket{"t-1", 6, 786442, chunk}, PeerLink::Flush::no); },
         {.type = Type::chunk, .id = "t-1", .chunkIndex = 6, .offset = 786442, .payloadBase64 = chunkText}},
        {"fileChunkAck", [](auto& s) { return s.send(kHigh, FileChunkAckPacket{"t-1", 4, 786438}); },
         {.type = Type::chunkAck, .id = "t-1", .chunkIndex = 4, .offset = 786438}},
        {"filePause", [](auto& s) { return s.send(kHigh, FilePausePacket{"t-1"}); }, {.type = Type::pause, .id = "t-1"}},
        {"fileResume", [](auto& s) { return s.send(kHigh, FileResumePacket{"t-1", 1000}); },
         {.type = Type::resume, .id = "t-1", .offset = 1000}},
        {"fileComplete", [](auto& s) { return s.send(kHigh, FileCompletePacket{"t-1"}); },
         {.type = Type::complete, .id = "t-1"}},
        {"folderStart", [](auto& s) { return s.send(kHigh, FolderStartPacket{"f-1", "Holiday", 5000, 3, kTime}); },
         {.type = Type::folderStart, .id = "f-1", .fileName = "Holiday", .bytes = 5000, .timestamp = kTime,
          .fileCount = 3},
         true},
        {"folderFile", [](auto& s) { return s.send(kHigh, FolderFilePacket{"f-1", "sub/a b.jpg", 2000}); },
         {.type = Type::folderFile, .id = "f-1", .bytes = 2000, .relativePath = "sub/a b.jpg"}},
        {"folderComplete", [](auto& s) { return s.send(kHigh, FolderCompletePacket{"f-1"}); },
         {.type = Type::folderComplete, .id = "f-1"}},
        {"messageDecision refused", [](auto& s) { return s.send(kHigh, MessageDecisionPacket{"m-1", false, "rejected"}); },
         {.type = Type::decision, .id = "m-1", .accepted = false, .reason = "rejected"}},
        {"messageDecision accepted", [](auto& s) { return s.send(kHigh, MessageDecisionPacket{"m-2", true, std::nullopt}); },
         {.type = Type::decision, .id = "m-2", .accepted = true}},
        {"messageRecall", [](auto& s) { return s.send(kHigh, MessageRecallPacket{"m-3"}); }, {.type = Type::recall, .id = "m-3"}},
    };

    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    connectNodes(*low, *high);
    // The events of the handshake have to be delivered before the first count is taken.
    drainPostedEvents();

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows run one at a time, and the count taken before the send makes the last event the one
        // that belongs to this row.
        const std::size_t before = high->recorder.events.size();
        auto sent = row.send(low->service);
        EXPECT_EQ(awaitTask(sent), true);
        ASSERT_TRUE(high->recorder.waitForCount(before + 1));
        const PeerLinkEvent& event = high->recorder.events.back();
        EXPECT_EQ(event.peerId, kLow);
        // The state stays `connected` in a transfer event; the packet travels in its own part of
        // the event.
        EXPECT_EQ(event.state, PeerLinkState::connected);
        EXPECT_FALSE(event.message.has_value());
        ASSERT_TRUE(event.fileTransfer.has_value());
        expectSameTransfer(*event.fileTransfer, row.expected);
        // Where the packet carries no profile the name must be absent, not empty, or a receiver
        // could overwrite a known name with nothing.
        EXPECT_EQ(event.name, row.carriesProfile ? std::optional<std::string>("Name of " + kLow) : std::nullopt);
    }

    // A keepalive and a flush give true and no event; the next event is the message.
    auto keepalive = low->service.verifyConnection(kHigh);
    EXPECT_EQ(awaitTask(keepalive), true);
    auto flushed = low->service.flush(kHigh);
    EXPECT_EQ(awaitTask(flushed), true);
    // Taken after the keepalive and the flush have finished; the message must then add exactly one
    // event.
    const std::size_t beforeMessage = high->recorder.events.size();
    auto sent = low->service.send(kHigh, MessagePacket{textMessage("local-1", "hi ✓")});
    EXPECT_EQ(awaitTask(sent), true);
    ASSERT_TRUE(high->recorder.waitForCount(beforeMessage + 1));
    const PeerLinkEvent& carried = high->recorder.events.back();
    ASSERT_TRUE(carried.message.has_value());
    EXPECT_EQ(carried.name, "Name of " + kLow);
    EXPECT_EQ(carried.message->id, "local-1");
    // The receiver rewrites its point of view: contact "whoever" becomes the sender's id, outgoing
    // becomes incoming, and sending becomes received. Id, kind, text and timestamp pass unchanged.
    EXPECT_EQ(carried.message->contactId, kLow);
    EXPECT_EQ(carried.message->kind, TransferKind::text);
    EXPECT_EQ(carried.message->direction, TransferDirection::incoming);
    EXPECT_EQ(carried.message->status, TransferStatus::received);
    EXPECT_EQ(carried.message->text, "hi ✓");
    EXPECT_EQ(carried.message->timestamp, kTime);

    // A profile change reaches the peer as a profile event.
    low->service.updateProfile("avatar.owl", "AAAA", "link-1", "New Name");
    // Plus two: the message above and the profile update.
    ASSERT_TRUE(high->recorder.waitForCount(beforeMessage + 2));
    const PeerLinkEvent& profile = high->recorder.events.back();
    EXPECT_EQ(profile.peerId, kLow);
    EXPECT_EQ(profile.name, "New Name");
    EXPECT_EQ(profile.avatarAsset, "avatar.owl");
    EXPECT_EQ(profile.avatarImageBase64, "AAAA");
    // A profile update comes alone, without a message or a transfer part.
    EXPECT_FALSE(profile.message || profile.fileTransfer);
    EXPECT_TRUE(linesOf(high->log, "line_parse_failed").empty());
}

// On an accepted socket the hello tells the node who is speaking, so a message before it has no
// sender and is dropped. On a socket the node opened itself, the id is known from the connect
// call.
TEST_F(OrvaneConnectionTest, MessageBeforeHelloIsDroppedOnAcceptedSocketsAndDeliveredOnOpenedOnes) {
    auto node = startedNode(kLow);
    {
        SCOPED_TRACE("accepted");
        auto raw = RawPeer::connectTo(node->service.port());
        ASSERT_TRUE(raw);
        // The three lines go out back to back; dropping the first must not disturb the hello and
        // the message behind it.
        raw->write(packet_writer::message(textMessage("too-early", "x"), rawProfile()));
        raw->write(packet_writer::hello(kHigh, rawProfile()));
        raw->write(packet_writer::message(textMessage("in-time", "y"), rawProfile()));
        // Two events are expected, the hello and "in-time". The drain and the exact count that
        // follow rule out a late event for "too-early".
        ASSERT_TRUE(node->recorder.waitForCount(2));
        drainPostedEvents();
        ASSERT_EQ(node->recorder.events.size(), 2u);
        EXPECT_EQ(node->recorder.events[0].name, "Raw");
        EXPECT_FALSE(node->recorder.events[0].message.has_value());
        ASSERT_TRUE(node->recorder.events[1].message.has_value());
        EXPECT_EQ(node->recorder.events[1].message->id, "in-time");
    }
    {
        SCOPED_TRACE("opened");
        RawServer rawServer;
        DiscoveredPeer peer;
        peer.id = kMiddle;
        peer.address = "127.0.0.1";
        peer.port = rawServer.port();
        auto connected = node->service.connectToPeer(peer);
        EXPECT_EQ(awaitTask(connected), true);
        auto raw = rawServer.accept();
        ASSERT_TRUE(raw);
        raw->write(packet_writer::message(textMessage("before-hello", "z"), rawProfile()));
        // The `connecting` event of this attempt may come first, so wait for an event with a
        // message instead of a fixed number.
        ASSERT_TRUE(processEventsUntil([&]() {
            return !node->recorder.events.empty() && node->recorder.events.back().message.has_value();
        }));
        const PeerLinkEvent& event = node->recorder.events.back();
        // The id comes from the connect call, as this raw peer has not said hello.
        EXPECT_EQ(event.peerId, kMiddle);
        EXPECT_EQ(event.message->id, "before-hello");
        EXPECT_EQ(event.message->contactId, kMiddle);
    }
}

TEST_F(OrvaneConnectionTest, SendsWithoutConnectionGiveFalseAndDropReportsOnce) {
    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    connectNodes(*low, *high);
    drainPostedEvents();

    using Send = std::function<QCoro::Task<bool>(OrvaneConnectionService&, const std::string&)>;
    const std::uint8_t a[] = {'A'};
    // Each entry takes the peer id as an argument, so the same list can run against an unknown
    // peer and later against one that was dropped.
    const std::vector<Send> sends{
        [](auto& s, const auto& p) { return s.send(p, MessagePacket{textMessage("m", "t")}); },
        [](auto& s, const auto& p) { return s.send(p, FileStartPacket{"t", TransferKind::file, "f", 1, kTime}); },
        [&a](auto& s, const auto& p) { return s.send(p, FileChunkPacket{"t", 0, 0, a}, PeerLink::Flush::no); },
        [](auto& s, const auto& p) { return s.send(p, FileChunkAckPacket{"t", 0, 1}); },
        [](auto& s, const auto& p) { return s.send(p, FilePausePacket{"t"}); },
        [](auto& s, const auto& p) { return s.send(p, FileResumePacket{"t", 0}); },
        [](auto& s, const auto& p) { return s.send(p, FileCompletePacket{"t"}); },
        [](auto& s, const auto& p) { return s.send(p, FolderStartPacket{"t", "d", 1, 1, kTime}); },
        [](auto& s, const auto& p) { return s.send(p, FolderFilePacket{"t", "a", 1}); },
        [](auto& s, const auto& p) { return s.send(p, FolderCompletePacket{"t"}); },
        [](auto& s, const auto& p) { return s.send(p, MessageDecisionPacket{"t", true, std::nullopt}); },
        [](auto& s, const auto& p) { return s.send(p, MessageRecallPacket{"t"}); },
        [](auto& s, const auto& p) { return s.verifyConnection(p); },
        [](auto& s, const auto& p) { return s.flush(p); },
    };
    // Awaits the calls one by one and names the index in a failure, since the entries have no
    // names of their own.
    const auto expectAllFalse = [&](const std::string& peerId) {
        for (std::size_t index = 0; index < sends.size(); ++index) {
            auto sent = sends[index](low->service, peerId);
            EXPECT_EQ(awaitTask(sent), false) << peerId << " send #" << index;
        }
    };
    expectAllFalse(kNobody);
    // Dropping a peer that was not connected is no event worth logging.
    low->service.dropConnection(kNobody);
    EXPECT_TRUE(linesOf(low->log, "drop").empty());

    low->service.dropConnection(kHigh);
    // The connection is gone as soon as the call returns, before the loop has run.
    EXPECT_FALSE(low->service.hasConnection(kHigh));
    const auto drops = linesOf(low->log, "drop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_NE(drops[0].find("role=CONN event=drop peer=ts-windows-zzz reason=explicit"), std::string::npos) << drops[0];

    // The peer sees the end; the dropping side reports the loss once, also after the socket has ended.
    ASSERT_TRUE(processEventsUntil([&]() { return high->recorder.count(PeerLinkState::disconnected) == 1; }));
    // The far side did not ask for the end: it logs that the socket finished and then, once, that
    // the peer was detached.
    EXPECT_EQ(linesOf(high->log, "socket_done").size(), 1u);
    EXPECT_EQ(linesOf(high->log, "detach").size(), 1u);
    EXPECT_NE(linesOf(high->log, "detach").front().find("peer=ts-windows-aaa via=attached"), std::string::npos);
    // The closed socket reports its own end later. By then the drop has been reported, and a
    // second `disconnected` must not follow.
    drainPostedEvents();
    EXPECT_EQ(low->recorder.count(PeerLinkState::disconnected), 1u);
    // The side that dropped logs `drop` and not `detach`, so the log tells a wanted end from a
    // lost peer.
    EXPECT_TRUE(linesOf(low->log, "detach").empty());

    // The second drop finds nothing to close and adds neither a log line nor an event.
    low->service.dropConnection(kHigh);
    EXPECT_EQ(linesOf(low->log, "drop").size(), 1u);
    expectAllFalse(kHigh);
    drainPostedEvents();
    EXPECT_EQ(low->recorder.count(PeerLinkState::disconnected), 1u);
    // A send refused for lack of a connection is no failed write, so nothing is logged for it.
    EXPECT_TRUE(linesOf(low->log, "send_failed").empty());
}

TEST_F(OrvaneConnectionTest, SendToADeadSocketFailsOnceAndLaterPacketsGiveFalseQuietly) {
    auto node = startedNode(kLow);
    auto raw = identifiedRawPeer(*node, kHigh);
    ASSERT_TRUE(raw);

    // The peer resets the connection; the service has not noticed yet when the packets are queued.
    const linger resetOnClose{1, 0};
    // Linger switched on with zero seconds makes the close send a reset instead of an orderly end.
    // It has to be set before abort(), which gives up the descriptor.
    ASSERT_EQ(::setsockopt(static_cast<int>(raw->socket().socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                           sizeof resetOnClose),
              0);
    raw->socket().abort();
    // The three sends start without a turn of the loop after the reset. The first one hits the
    // dead socket and takes the connection down; the others find it gone.
    auto first = node->service.send(kHigh, FilePausePacket{"t-1"});
    auto second = node->service.send(kHigh, FileResumePacket{"t-1", 10});
    auto third = node->service.send(kHigh, FileCompletePacket{"t-1"});
    EXPECT_EQ(awaitTask(first), false);
    EXPECT_EQ(awaitTask(second), false);
    EXPECT_EQ(awaitTask(third), false);

    drainPostedEvents();
    const auto failures = linesOf(node->log, "send_failed");
    // One line for three failed packets, and it names filePause, the first of them.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("peer=ts-windows-zzz type=filePause error="), std::string::npos) << failures[0];
    // The failed write and the end of the socket are two signs of one loss, which is reported
    // once.
    EXPECT_EQ(node->recorder.count(PeerLinkState::disconnected), 1u);
    EXPECT_FALSE(node->service.hasConnection(kHigh));

    // With the connection removed this send is refused before any write, so the number of failure
    // lines stays at one.
    auto later = node->service.send(kHigh, FilePausePacket{"t-1"});
    EXPECT_EQ(awaitTask(later), false);
    EXPECT_EQ(linesOf(node->log, "send_failed").size(), 1u);
}

// Both ways of ending give one `disconnected` event and differ in the log: a reset appears as a
// stream error with the system's text, an orderly end as done.
TEST_F(OrvaneConnectionTest, AResetIsLoggedAsAStreamErrorWithItsTextAndAnOrderlyEndAsDone) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly end");
        auto node = startedNode(kLow);
        auto raw = identifiedRawPeer(*node, kHigh);
        ASSERT_TRUE(raw);
        // A packet just before the end is still read.
        raw->write(packet_writer::filePause("t-last"));
        // Hands the line to the system before the connection ends; abort() discards whatever still
        // waits in the socket's own buffer.
        ASSERT_TRUE(raw->socket().flush());
        if (reset) {
            const linger resetOnClose{1, 0};
            ASSERT_EQ(::setsockopt(static_cast<int>(raw->socket().socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                   &resetOnClose, sizeof resetOnClose),
                      0);
            raw->socket().abort();
        } else {
            // Closes after pending data has been written, so the node sees a normal end of the
            // stream.
            raw->socket().disconnectFromHost();
        }
        ASSERT_TRUE(
            processEventsUntil([&]() { return node->recorder.count(PeerLinkState::disconnected) == 1; }));
        drainPostedEvents();

        const auto last =
            std::find_if(node->recorder.events.begin(), node->recorder.events.end(),
                         [](const PeerLinkEvent& event) { return event.fileTransfer.has_value(); });
        // The packet sent just before the end must have come through in both cases, also when the
        // reset follows directly behind it.
        ASSERT_NE(last, node->recorder.events.end());
        EXPECT_EQ(last->fileTransfer->id, "t-last");
        const auto streamErrors = linesOf(node->log, "socket_stream_error");
        const auto ends = linesOf(node->log, "socket_done");
        // The two log events exclude each other, so one ending is not logged under both names.
        if (reset) {
            ASSERT_EQ(streamErrors.size(), 1u);
            EXPECT_NE(streamErrors[0].find("peer=ts-windows-zzz error=\"Connection reset by peer\""),
                      std::string::npos)
                << streamErrors[0];
            EXPECT_TRUE(ends.empty());
        } else {
            EXPECT_TRUE(streamErrors.empty());
            EXPECT_EQ(ends.size(), 1u);
        }
    }
}

// A second connect to the same peer neither joins the first nor opens another socket: it finishes
// immediately with false and leaves the first to go on.
TEST_F(OrvaneConnectionTest, ConnectWhileConnectingReturnsAtOnceWithoutEvent) {
    auto node = startedNode(kLow);
    RawServer target;
    DiscoveredPeer peer;
    peer.id = kHigh;
    peer.address = "127.0.0.1";
    peer.port = target.port();

    auto first = node->service.connectToPeer(peer);
    // Opening the socket needs the event loop, which has not run yet, so the attempt is surely
    // still pending.
    EXPECT_FALSE(first.isReady());
    EXPECT_TRUE(node->service.isConnecting(kHigh));
    auto second = node->service.connectToPeer(peer);
    // Ready without a turn of the loop; waiting for it afterwards just reads the result.
    ASSERT_TRUE(second.isReady());
    EXPECT_FALSE(QCoro::waitFor(second));

    EXPECT_EQ(awaitTask(first), true);
    EXPECT_FALSE(node->service.isConnecting(kHigh));
    // Connected although the target has not said hello. That is also why the list of states below
    // ends with `connecting`.
    EXPECT_TRUE(node->service.hasConnection(kHigh));
    drainPostedEvents();
    EXPECT_EQ(statesOf(node->recorder.events), (std::vector<PeerLinkState>{PeerLinkState::connecting}));
}

TEST_F(OrvaneConnectionTest, UnreachablePeerGivesConnectingThenFailed) {
    auto node = startedNode(kLow);
    {
        SCOPED_TRACE("refused");
        int closedPort = 0;
        {
            // Listening on port 0 makes the system choose a free port. The inner block then closes
            // the server, so the number is known and nobody listens on it.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        DiscoveredPeer peer;
        peer.id = kHigh;
        peer.address = "127.0.0.1";
        peer.port = closedPort;
        auto connected = node->service.connectToPeer(peer);
        EXPECT_EQ(awaitTask(connected), false);
        drainPostedEvents();
        EXPECT_EQ(statesOf(node->recorder.events),
                  (std::vector<PeerLinkState>{PeerLinkState::connecting, PeerLinkState::failed}));
        EXPECT_FALSE(node->service.isConnecting(kHigh));
    }
    {
        SCOPED_TRACE("no answer within the time-out");
        // The node is used again, so the events of the refused attempt must go before the next
        // sequence is compared.
        node->recorder.events.clear();
        RawServer silent;
        DiscoveredPeer peer = silent.asPeer(kMiddle);
        // Virtual time runs out before the event loop could see the connection open.
        auto connected = node->service.connectToPeer(peer);
        // The loop does not run between the connect and these steps, so the real connection can't
        // be seen first. At 1999 ms the attempt is pending, and one more millisecond reaches the
        // limit of 2000 ms.
        clock.advance(1999ms);
        EXPECT_FALSE(connected.isReady());
        clock.advance(1ms);
        // Advancing the clock resumes the waiting task directly; no event processing is needed for
        // the result.
        ASSERT_TRUE(connected.isReady());
        EXPECT_FALSE(QCoro::waitFor(connected));
        drainPostedEvents();
        EXPECT_EQ(statesOf(node->recorder.events),
                  (std::vector<PeerLinkState>{PeerLinkState::connecting, PeerLinkState::failed}));
        // The server was in fact reachable, yet after the time-out no connection may remain.
        EXPECT_FALSE(node->service.hasConnection(kMiddle));
    }
}

TEST_F(OrvaneConnectionTest, ConcurrentWritersNeverInterleaveLines) {
    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    connectNodes(*low, *high);
    drainPostedEvents();
    // The handshake events were drained above, so everything from this index on belongs to the
    // writers.
    const std::size_t before = high->recorder.events.size();

    // Chunks large enough to fill the socket's send queue, so writers really meet mid-transfer.
    constexpr int kRounds = 40;
    // 200,000 bytes become 266,668 Base64 characters, so forty rounds put more than 10 MB of chunk
    // text in the queue.
    constexpr std::size_t kChunkLength = 200'000;
    // Each chunk consists of one repeated letter chosen by its index, so a piece of a neighbouring
    // line inside it changes the payload.
    const auto bytes = [](int index) { return std::vector<std::uint8_t>(kChunkLength, 'A' + index % 26); };
    const auto payload = [&bytes](int index) { return base64Encode(bytes(index)); };
    // The tasks are collected and awaited later; awaiting each in turn would leave nothing for the
    // writers to compete over.
    std::vector<QCoro::Task<bool>> tasks;
    for (int index = 0; index < kRounds; ++index) {
        tasks.push_back(low->service.send(
            kHigh,
            MessagePacket{textMessage("m-" + std::to_string(index), std::string(5000, static_cast<char>('a' + index % 26)))}));
        // The vector ends with the round while its task may still be pending, so send has to have
        // taken over the bytes by the time it returns.
        const std::vector<std::uint8_t> chunk = bytes(index);
        // Flushing in every fourth round (3, 7, 11 and so on) mixes writers that wait for the
        // flush with writers that do not.
        tasks.push_back(low->service.send(kHigh,
                                          FileChunkPacket{"t-1", index, static_cast<std::int64_t>(index * kChunkLength), chunk},
                                          index % 4 == 3 ? PeerLink::Flush::yes : PeerLink::Flush::no));
    }
    for (auto& task : tasks) {
        EXPECT_EQ(awaitTask(task), true);
    }
    // Two packets per round, so 80 further events.
    ASSERT_TRUE(high->recorder.waitForCount(before + 2 * kRounds));

    // A set for the messages, because only their completeness is checked; repeated ids would make
    // it smaller than 40. The chunk indexes go into a vector, where their order counts too.
    std::set<std::string> messageIds;
    std::vector<std::int64_t> chunkIndexes;
    for (std::size_t index = before; index < high->recorder.events.size(); ++index) {
        const PeerLinkEvent& event = high->recorder.events[index];
        if (event.message) {
            messageIds.insert(event.message->id);
            EXPECT_EQ(event.message->text->size(), 5000u);
        } else {
            ASSERT_TRUE(event.fileTransfer.has_value());
            const auto chunkIndex = *event.fileTransfer->chunkIndex;
            chunkIndexes.push_back(chunkIndex);
            // The expected payload is built again from the index that arrived, so a chunk with the
            // index of one line and the data of another fails.
            EXPECT_EQ(event.fileTransfer->payloadBase64, payload(static_cast<int>(chunkIndex)));
        }
    }
    EXPECT_EQ(messageIds.size(), static_cast<std::size_t>(kRounds));
    std::vector<std::int64_t> inOrder(kRounds);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(chunkIndexes, inOrder); // the chain keeps the writers' order
    // Two lines run into each other would hardly parse, and the failure would appear here.
    EXPECT_TRUE(linesOf(high->log, "line_parse_failed").empty());
    EXPECT_EQ(high->recorder.count(PeerLinkState::disconnected), 0u);
}

TEST_F(OrvaneConnectionTest, InputBoundsAndUnreadableLines) {
    // `closes` says whether the input ends the connection or merely costs a log line. `helloFirst`
    // selects the limit, which is larger once the peer has identified itself.
    struct Row {
        const char* name;
        bool helloFirst;
        std::string bytes;
        bool closes;
        const char* logEvent;
        const char* logFields;
    };
    // 65536, as the first row's lineLen shows. The limit itself is still allowed; one byte more is
    // too long.
    const std::size_t limit = PeerLineFramer::kMaxLineBeforeHello;
    // The rows that are too long have no line end: the node must give up as soon as the limit is
    // passed and not wait for one. 0xC3 opens a two-byte character that 0x28 can't continue. In
    // the row with é, 😀 and x the units are 1 + 2 + 1 = 4, and a carriage return before the line
    // end is not counted.
    const std::vector<Row> rows{
        {"a line at the limit before hello is read", false, std::string(limit, 'x') + "\n", false,
         "line_parse_failed", "lineLen=65536"},
        {"one byte over the limit before hello closes", false, std::string(limit + 1, 'x'), true,
         "socket_listen_error", "error=line_too_long"},
        {"malformed UTF-8 closes", false, "{\"type\":\"\xC3\x28\"}\n", true, "socket_listen_error",
         "error=malformed_utf8"},
        {"after hello a longer line is read", true, std::string(limit * 2, 'x') + "\n", false, "line_parse_failed",
         "lineLen=131072"},
        {"one byte over the limit after hello closes", true, std::string(PeerLineFramer::kMaxLineAfterHello + 1, 'x'),
         true, "socket_listen_error", "error=line_too_long"},
        {"the length counts UTF-16 code units", true, "é😀x\n", false, "line_parse_failed", "lineLen=4"},
        {"the empty line is no JSON", true, "\r\n", false, "line_parse_failed", "lineLen=0"},
    };

    // One node serves all rows, so a bad line from one peer must not harm the connections that
    // follow.
    auto node = startedNode(kLow);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.name);
        // A separate id per row keeps a new raw peer from being taken for a duplicate of an
        // earlier one.
        const std::string rawId = "ts-windows-raw" + std::to_string(index);
        auto raw = RawPeer::connectTo(node->service.port());
        ASSERT_TRUE(raw);
        if (row.helloFirst) {
            raw->write(packet_writer::hello(rawId, rawProfile()));
            // The answer must be read before the test bytes go out, so that the larger limit is
            // already in force.
            ASSERT_TRUE(raw->nextLine());
        }
        // The log grows over the rows, and several rows share an event name, so a new line is
        // recognized by the count.
        const std::size_t linesBefore = linesOf(node->log, row.logEvent).size();
        raw->write(row.bytes);
        ASSERT_TRUE(processEventsUntil([&]() { return linesOf(node->log, row.logEvent).size() > linesBefore; }));
        const std::string line = linesOf(node->log, row.logEvent).back();
        EXPECT_NE(line.find(row.logFields), std::string::npos) << line;
        if (row.helloFirst) {
            // Before the hello the node has no id to log, so the peer is looked for just in the
            // rows that identify themselves.
            EXPECT_NE(line.find("peer=" + rawId), std::string::npos) << line;
        }
        if (row.closes) {
            EXPECT_TRUE(raw->waitClosed());
            continue;
        }
        // The connection stays usable: the next packet is handled.
        const std::size_t eventsBefore = node->recorder.events.size();
        // Sends what fits the state: a pause once the hello is done, otherwise the hello itself,
        // which must still be accepted after an unreadable line.
        raw->write(row.helloFirst ? packet_writer::filePause("t-1") : packet_writer::hello(rawId, rawProfile()));
        ASSERT_TRUE(node->recorder.waitForCount(eventsBefore + 1));
        EXPECT_EQ(node->recorder.events.back().peerId, rawId);
        EXPECT_FALSE(raw->isClosed());
    }
}

// Bounds how long a socket can stay open without saying who it is. Virtual time makes the wait of
// 10 seconds immediate.
TEST_F(OrvaneConnectionTest, AcceptedConnectionWithoutHelloIsClosedAfterTheDeadline) {
    auto node = startedNode(kLow);
    auto raw = RawPeer::connectTo(node->service.port());
    ASSERT_TRUE(raw);
    // The accepted socket's hello deadline is the only timer.
    ASSERT_TRUE(processEventsUntil([&]() { return clock.pendingTimerCount() == 1; }));
    // 9,999 ms leaves the timer pending, and the next millisecond completes the 10,000 and fires
    // it.
    clock.advance(9'999ms);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1ms);
    EXPECT_TRUE(raw->waitClosed());
    const auto errors = linesOf(node->log, "socket_listen_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("error=hello_timeout"), std::string::npos) << errors[0];
}

// When the configured port is taken the service still starts, on another port. Its hello must then
// name the actual port, or peers would connect to the program that holds the configured one.
TEST_F(OrvaneConnectionTest, TakenPortFallsBackToAFreePortThatProfilesCarry) {
    // Holds the port for the whole test, so that the node can't get it.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    auto config = Node::testConfig();
    config.listenPort = blocker.serverPort();
    // Built here and not with startedNode(), which offers no way to pass a configuration.
    Node node(kLow, clock, config);
    ASSERT_TRUE(node.start());
    EXPECT_NE(node.service.port(), blocker.serverPort());

    auto probe = RawPeer::connectTo(node.service.port());
    ASSERT_TRUE(probe);
    // A probe is the shortest way to read the node's profile, as it leaves no connection behind.
    probe->write(R"({"type":"hello","peerId":"ts-windows-prober","probe":true})"
                 "\n");
    const auto answer = probe->nextLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(*answer)["port"], node.service.port());

    // A second start keeps the server.
    const int port = node.service.port();
    auto again = node.service.start();
    awaitTask(again);
    EXPECT_EQ(node.service.port(), port);
}

// The hub connects to the greater id first. The result kHigh, kLow is therefore the order of
// connecting and not the sorted order.
TEST_F(OrvaneConnectionTest, VerifyAllConnectionsAnswersInConnectionOrder) {
    auto hub = startedNode(kMiddle);
    auto high = startedNode(kHigh);
    auto low = startedNode(kLow);
    connectNodes(*hub, *high);
    connectNodes(*hub, *low);

    auto verified = hub->service.verifyAllConnections();
    EXPECT_EQ(awaitTask(verified), (std::vector<std::string>{kHigh, kLow}));

    high->service.dispose();
    // The hub learns of the end through its socket, so wait until it has removed the peer; the
    // next answer must then contain the remaining one alone.
    ASSERT_TRUE(processEventsUntil([&]() { return !hub->service.hasConnection(kHigh); }));
    auto remaining = hub->service.verifyAllConnections();
    EXPECT_EQ(awaitTask(remaining), (std::vector<std::string>{kLow}));
}

// dispose() takes effect before it returns: the state is checked straight after it, without a turn
// of the loop.
TEST_F(OrvaneConnectionTest, DisposeClosesEverythingAndLaterCallsDoNothing) {
    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    connectNodes(*low, *high);
    RawServer silent;
    const DiscoveredPeer silentPeer = silent.asPeer(kMiddle);

    // Work in flight when the service goes away: a large flushed chunk and a connect.
    const std::vector<std::uint8_t> large(6'000'000, 'A');
    // The chunk grows to 8,000,000 Base64 characters, and the loop does not run before dispose(),
    // so the write is still unfinished when the service closes.
    auto chunk = low->service.send(kHigh, FileChunkPacket{"t-1", 0, 0, large});
    auto connecting = low->service.connectToPeer(silentPeer);
    low->service.dispose();
    EXPECT_TRUE(low->service.isDisposed());
    EXPECT_FALSE(low->service.hasConnections());
    EXPECT_EQ(low->service.port(), 0);
    // A closed stream takes no further events, so whatever the pending tasks still do is not
    // reported to listeners.
    EXPECT_TRUE(low->service.events().isClosed());
    // Pending tasks have to finish with false. One that was left suspended would keep its caller
    // waiting for good.
    EXPECT_EQ(awaitTask(chunk), false);
    EXPECT_EQ(awaitTask(connecting), false);

    // The other node sees an ordinary loss of its peer, once.
    ASSERT_TRUE(processEventsUntil([&]() { return high->recorder.count(PeerLinkState::disconnected) == 1; }));
    // After dispose() the calls may still be made and give false, also for a peer that is
    // reachable.
    auto message = low->service.send(kHigh, MessagePacket{textMessage("m", "t")});
    EXPECT_EQ(awaitTask(message), false);
    auto reconnect = low->service.connectToPeer(high->asPeer());
    EXPECT_EQ(awaitTask(reconnect), false);
}

// Goes further than dispose(): the service object itself is destroyed while its tasks are still
// held outside. The tasks must then end without touching it.
TEST_F(OrvaneConnectionTest, DestroyingTheServiceWithWorkInFlightEndsThatWorkWithFalse) {
    auto low = startedNode(kLow);
    auto high = startedNode(kHigh);
    connectNodes(*low, *high);
    RawServer silent;
    const DiscoveredPeer silentPeer = silent.asPeer(kMiddle);

    const std::vector<std::uint8_t> large(6'000'000, 'A');
    auto chunk = low->service.send(kHigh, FileChunkPacket{"t-1", 0, 0, large});
    // This and the message wait behind the large chunk, so both a running write and queued ones
    // are covered.
    auto queued = low->service.send(kHigh, FileCompletePacket{"t-1"});
    auto message = low->service.send(kHigh, MessagePacket{textMessage("m", "t")});
    auto connecting = low->service.connectToPeer(silentPeer);
    // Destroys the node with its service; the four tasks remain as locals of this test.
    low.reset();
    clock.advance(2s); // the connect's time-out is what resumes it now
    EXPECT_EQ(awaitTask(chunk), false);
    EXPECT_EQ(awaitTask(queued), false);
    EXPECT_EQ(awaitTask(message), false);
    EXPECT_EQ(awaitTask(connecting), false);
    // Destruction has to close the socket as well, or the other node would keep a connection to
    // nobody.
    EXPECT_TRUE(processEventsUntil([&]() { return !high->service.hasConnections(); }));
}

} // namespace
} // namespace vantrel
