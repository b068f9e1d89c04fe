#include "state/app_state.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "state/app_folders.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state_services_fixture.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or five seconds pass (file writes and host calls are queued
// on the real loop; timers run on the fake clock).
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

void drainEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// What the start-up asks of the media library, with a load that takes 500 ms of the fake clock.
struct LibraryProbe {
    int loads = 0;
    int heals = 0;
    std::string languageAtLoad;
    std::optional<std::string> documentsAtHeal;
    std::string imagesFolderAtHeal;
};

class ProbeLibrary final : public MediaLibraryPort {
public:
    ProbeLibrary(LibraryProbe& probe, Clock& clock, std::function<std::string()> languageNow)
        : m_probe(probe), m_clock(clock), m_languageNow(std::move(languageNow)) {}

    QCoro::Task<> load() override {
        ++m_probe.loads;
        m_probe.languageAtLoad = m_languageNow();
        co_await m_clock.delay(500ms);
    }
    QCoro::Task<int> healPersistedPaths(std::optional<std::string> documentsPath,
                                        StorageDirectory storageDirectory) override {
        ++m_probe.heals;
        m_probe.documentsAtHeal = documentsPath;
        m_probe.imagesFolderAtHeal = storageDirectory(MediaFileKind::image);
        co_return 0;
    }

private:
    LibraryProbe& m_probe;
    Clock& m_clock;
    std::function<std::string()> m_languageNow;
};

class ProbePlayback final : public PlaybackPort {
public:
    explicit ProbePlayback(std::vector<AppLifecycleState>& states) : m_states(states) {}
    QCoro::Task<> handleAppLifecycle(AppLifecycleState state) override {
        m_states.push_back(state);
        co_return;
    }

private:
    std::vector<AppLifecycleState>& m_states;
};

// The link on 127.0.0.1 (any free port) and every discovery source off: nothing reaches a network.
AppStateDependencies loopbackDependencies(StateServicesFixture& fixture) {
    AppStateDependencies dependencies{fixture.clock,       fixture.folders,    fixture.messenger,
                                      fixture.transferLog, fixture.deviceInfo, fixture.interfaces};
    dependencies.connection.listenPort = 0;
    dependencies.connection.bindAddresses = {"127.0.0.1"};
    dependencies.discovery.beacons = false;
    dependencies.discovery.mdns = false;
    dependencies.discovery.probe = false;
    return dependencies;
}

class AppStateTest : public ::testing::Test {
protected:
    struct HostCall {
        std::string method;
        std::optional<bool> enabled;
        std::int64_t atMs;
    };

    AppStateTest() {
        engine::BinaryMessenger::connectEnds(fixture.messenger, m_host);
        // The Linux host serves none of these: it answers "not implemented", as a missing handler would.
        engine::MethodChannel(m_host, "tessary/file_actions")
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         std::unique_ptr<engine::MethodResultSink> result) {
                const engine::EncodableValue* enabled = call.arguments.find("enabled");
                hostCalls.push_back({call.method, enabled ? enabled->asBool() : std::nullopt,
                                     fixture.clock.monotonicMilliseconds()});
                result->notImplemented();
            });
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(fixture);
        dependencies.mediaLibrary = [this](std::function<std::string()>) {
            return std::make_unique<ProbeLibrary>(library, fixture.clock,
                                                  [this] { return state->settings().languageCode(); });
        };
        dependencies.playback = std::make_unique<ProbePlayback>(lifecycle);
        auto made = std::make_unique<AppState>(std::move(dependencies));
        QObject::connect(made.get(), &AppState::changed, made.get(), [this] { ++notifications; });
        return made;
    }

    int callsOf(std::string_view method) const {
        return static_cast<int>(std::count_if(hostCalls.begin(), hostCalls.end(),
                                              [method](const HostCall& call) { return call.method == method; }));
    }

    void writeSettings(const std::string& text) {
        std::ofstream(fixture.folders.appSupport() + "/settings.json", std::ios::trunc) << text;
    }

    StateServicesFixture fixture;
    engine::BinaryMessenger m_host;
    std::vector<HostCall> hostCalls;
    LibraryProbe library;
    std::vector<AppLifecycleState> lifecycle;
    int notifications = 0;
    std::unique_ptr<AppState> state;
};

TEST_F(AppStateTest, StartUpLoadsInOrderAndStartsDiscoveryLast) {
    writeSettings(R"({"languageCode":"en","themeMode":"dark"})");
    state = makeState();
    // Construction restores only the theme; nothing asynchronous has run.
    EXPECT_EQ(state->settings().themeMode(), ThemeMode::dark);
    EXPECT_EQ(state->settings().languageCode(), "zh-Hans");
    EXPECT_EQ(notifications, 0);

    fixture.clock.advance(0ms);
    ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
    EXPECT_EQ(library.languageAtLoad, "en"); // settings were in place before the library
    EXPECT_EQ(library.heals, 0);
    drainEvents();
    EXPECT_EQ(state->connectionService().port(), 0);

    fixture.clock.advance(500ms);
    ASSERT_TRUE(waitUntil([this] { return state->connectionService().port() != 0; }));
    EXPECT_EQ(library.heals, 1);
    EXPECT_EQ(library.documentsAtHeal, fixture.folders.documents());
    EXPECT_EQ(library.imagesFolderAtHeal, fixture.folders.documents() + "/Vantrel/MediaLibrary/Images");
    EXPECT_FALSE(state->discoveryService().activeScanning());
    EXPECT_GE(notifications, 2); // the settings load and the end of the start-up

    // The storage figures come 1200 ms after the message store was loaded.
    fixture.clock.advance(1199ms);
    drainEvents();
    EXPECT_EQ(callsOf("storageStats"), 0);
    fixture.clock.advance(1ms);
    EXPECT_TRUE(waitUntil([this] { return callsOf("storageStats") == 1; }));

    // One notification per change, none for no change, none after dispose.
    notifications = 0;
    state->settings().setLanguage("de");
    EXPECT_EQ(notifications, 1);
    state->settings().setLanguage("de");
    EXPECT_EQ(notifications, 1);
    state->dispose();
    state->notifyListeners();
    state->settings().setLanguage("fr");
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(waitUntil([this] { return state->connectionService().isDisposed(); }));
}

TEST_F(AppStateTest, DisposedBeforeStartUpLoadsAndStartsNothing) {
    writeSettings(R"({"languageCode":"en"})");
    state = makeState();
    state->dispose();
    fixture.clock.advance(0ms);
    drainEvents();
    fixture.clock.advance(3000ms);
    drainEvents();
    EXPECT_EQ(library.loads, 0);
    EXPECT_EQ(state->settings().languageCode(), "zh-Hans");
    EXPECT_EQ(state->connectionService().port(), 0);
    EXPECT_EQ(callsOf("storageStats"), 0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(AppStateTest, DisposeDuringTheLibraryLoadStillLoadsMessagesButStartsNothing) {
    state = makeState();
    fixture.clock.advance(0ms);
    ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
    state->dispose();
    const int before = notifications;
    fixture.clock.advance(500ms);
    EXPECT_TRUE(waitUntil([this] { return library.heals == 1; }));
    drainEvents();
    fixture.clock.advance(2000ms);
    drainEvents();
    EXPECT_EQ(state->connectionService().port(), 0);
    EXPECT_FALSE(state->discoveryService().isStarted());
    EXPECT_EQ(callsOf("storageStats"), 0);
    EXPECT_EQ(notifications, before);
}

TEST_F(AppStateTest, LifecycleDrivesKeepScreenOnAndReachesThePlayerFirst) {
    state = makeState();
    bool transferring = true;
    state->setActiveFileTransferProbe([&transferring] { return transferring; });

    state->didChangeAppLifecycleState(AppLifecycleState::paused); // a file is being sent: screen stays as is
    drainEvents();
    EXPECT_EQ(callsOf("setKeepScreenOn"), 0);

    transferring = false;
    state->didChangeAppLifecycleState(AppLifecycleState::paused);
    ASSERT_TRUE(waitUntil([this] { return callsOf("setKeepScreenOn") == 1; }));
    EXPECT_EQ(hostCalls.back().enabled, false);

    transferring = true;
    state->didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([this] { return callsOf("setKeepScreenOn") == 2; }));
    EXPECT_EQ(hostCalls.back().enabled, true);

    state->didChangeAppLifecycleState(AppLifecycleState::hidden);
    drainEvents();
    EXPECT_EQ(callsOf("setKeepScreenOn"), 2);
    EXPECT_EQ(lifecycle, (std::vector<AppLifecycleState>{AppLifecycleState::paused, AppLifecycleState::paused,
                                                         AppLifecycleState::resumed, AppLifecycleState::hidden}));
}

// Two application instances on one machine: they become contacts over 127.0.0.1, and a conversation
// survives both being disposed and made again on the same folders.
TEST(AppStateLoopback, PeersConnectAndConversationsSurviveARestart) {
    StateServicesFixture first;
    StateServicesFixture second;
    const auto start = [](StateServicesFixture& fixture) {
        auto state = std::make_unique<AppState>(loopbackDependencies(fixture));
        fixture.clock.advance(0ms);
        return state;
    };
    auto a = start(first);
    auto b = start(second);
    ASSERT_TRUE(waitUntil([&] { return a->connectionService().port() != 0 && b->connectionService().port() != 0; }));

    const std::string aId = a->identity().localPeerId();
    const std::string bId = b->identity().localPeerId();
    DiscoveredPeer peerB;
    peerB.id = bId;
    peerB.stableDeviceId = b->identity().localStableDeviceId();
    peerB.name = "Second";
    peerB.address = "127.0.0.1";
    peerB.port = b->connectionService().port();
    peerB.lastSeen = first.clock.now();
    a->peers().handleDiscoveredPeers({peerB});
    EXPECT_TRUE(QCoro::waitFor(a->connections().connectToPeer(bId)));
    EXPECT_TRUE(waitUntil([&] {
        return a->connections().connectionStateFor(bId) == PeerLinkState::connected &&
               b->connections().connectionStateFor(aId) == PeerLinkState::connected;
    }));
    EXPECT_NE(a->peers().storedContact(bId), nullptr);
    EXPECT_TRUE(waitUntil([&] { return b->peers().storedContact(aId) != nullptr; }));

    // Incoming messages are recorded by the transfer engine, which is not part of the hub yet: the
    // sending side records its own message as the send operation will.
    TransferMessage hello;
    hello.id = "local-1";
    hello.contactId = bId;
    hello.text = "hello";
    hello.timestamp = first.clock.now();
    EXPECT_TRUE(QCoro::waitFor(a->connectionService().sendMessage(bId, hello)));
    a->conversations().addConversationContact(bId);
    a->conversations().appendMessage(hello);
    QCoro::waitFor(a->messageStore().save());

    a->dispose();
    b->dispose();
    a.reset();
    b.reset();
    a = start(first);
    ASSERT_TRUE(waitUntil([&] { return a->connectionService().port() != 0; }));
    EXPECT_EQ(a->identity().localPeerId(), aId);
    const std::vector<TransferMessage> messages = a->conversations().messagesFor(bId);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().text, "hello");
}

} // namespace
} // namespace vantrel
