/*
 * Exercises AppState from outside: start-up, disposal, notifications, lifecycle changes and
 * conversation commands, with testAccess() used to look at the services behind it. AppStateTest
 * runs one state with a probe media library, a probe player and a host end that records method
 * calls, while AppStateLoopback runs two states that talk over 127.0.0.1. Two kinds of time are in
 * play: delays run on the fixture's fake clock and move when a test advances it, while file
 * writes, host calls and notification frames need real event loop turns. Tests therefore advance
 * the clock and then call waitUntil() for an expected effect, or drainEvents() before checking
 * that nothing happened.
 */
#include "app/app_state.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "cloud/cloud_transfer_queue.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "engine/method_channel.h"
#include "media/library_previews.h"
#include "state/connection_manager.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state/storage_statistics.h"
#include "state_services_fixture.h"
#include "storage/app_folders.h"
#include "storage/media_previews.h"
#include "storage/receive_locations.h"
#include "support/strict_permissions.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_engine.h"
#include "utils/json_read.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or five seconds pass (file writes and host calls are queued
// on the real loop; timers run on the fake clock).
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the first pass, so one that already holds returns at once
    // without handling an event.
    while (!done() && timer.elapsed() < 5000) {
        // A pass handles events for about 10 ms at most, so the condition is looked at again often
        // even when the queue keeps filling.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more after the loop, so an effect that arrived in the last pass still counts. The
    // condition therefore has to bear being called repeatedly.
    return done();
}

// Lets `count` notification frames of real time pass.
void waitFrames(int count) {
    QElapsedTimer timer;
    timer.start();
    // Measured in real milliseconds, not on the fake clock, because the tests see notifications
    // arrive without advancing that clock.
    while (timer.elapsed() < count * AppState::kNotificationFrame.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Used before checks that something did not happen. Several rounds are needed because handling one
// event may queue the next, and a single pass could stop before the end of such a chain. It does
// not wait for time to pass, so it returns quickly when the queue is empty.
void drainEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// What the start-up asks of the media library, with a load that takes 500 ms of the fake clock.
struct LibraryProbe {
    // Raised when the load begins, not when it ends, so a value of 1 tells a test that the 500 ms
    // delay is now pending.
    int loads = 0;
    int heals = 0;
    // Taken at the moment of the load, which shows whether the stored settings had been applied by
    // then.
    std::string languageAtLoad;
    std::optional<std::string> documentsAtHeal;
    std::string imagesFolderAtHeal;
    // The one record the library holds, and the records written back to it.
    std::optional<MediaFileRef> record;
    // Kept in call order and apart from the record, so a test can compare what was written back
    // with what was there.
    std::vector<MediaFileRef> updates;
};

// Stands in for the real library and writes what it is asked into a LibraryProbe owned by the test
// fixture. The AppState owns the library itself, so the results are kept outside it, where a test
// can read them without reaching into the state.
class ProbeLibrary final : public MediaLibraryService {
public:
    // The language callback is stored and first called in load(). It must not run in this
    // constructor, since the state it reads may still be under construction.
    ProbeLibrary(LibraryProbe& probe, Clock& clock, std::function<std::string()> languageNow,
                 std::function<std::string()> appSupport)
        : MediaLibraryService(std::move(appSupport), clock), m_probe(probe), m_clock(clock),
          m_languageNow(std::move(languageNow)) {}

    QCoro::Task<> load() override {
        ++m_probe.loads;
        m_probe.languageAtLoad = m_languageNow();
        // Holds the start-up here until a test moves the fake clock by 500 ms, which gives tests a
        // window to look at the half-started state or dispose it.
        co_await m_clock.delay(500ms);
    }
    QCoro::Task<int> healPersistedPaths(std::optional<std::string> documentsPath,
                                        StorageDirectory storageDirectory) override {
        ++m_probe.heals;
        m_probe.documentsAtHeal = documentsPath;
        // Calls the directory callback for images as a sample, so a test can check which folder
        // the application would give for that kind.
        m_probe.imagesFolderAtHeal = storageDirectory(MediaFileKind::image);
        co_return 0;
    }
    std::optional<MediaFileRef> fileById(const std::string& id) const override {
        // A lookup with another id, or with no record set, finds nothing.
        return m_probe.record && m_probe.record->id == id ? m_probe.record : std::nullopt;
    }
    QCoro::Task<> updateFile(MediaFileRef file) override {
        // The update is noted but not applied to the probe's record, so a later fileById() still
        // returns the record as the test set it.
        m_probe.updates.push_back(std::move(file));
        co_return;
    }

private:
    LibraryProbe& m_probe;
    Clock& m_clock;
    std::function<std::string()> m_languageNow;
};

// Notes the lifecycle states it is given, in order, in a vector that belongs to the test fixture
// and so outlives the player.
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

class AppStateTest : public ::testing::Test {
protected:
    // One method call that reached the host end. The enabled field is empty when the call carried
    // no argument of that name, which keeps a missing argument apart from false; atMs is fake
    // clock time.
    struct HostCall {
        std::string method;
        std::optional<bool> enabled;
        std::int64_t atMs;
    };

    AppStateTest() {
        // The two messenger ends are joined before any state is made, so calls made as early as
        // construction would already reach the recording handler.
        engine::BinaryMessenger::connectEnds(fixture.messenger, m_host);
        // The Linux host serves none of these: it answers "not implemented", as a missing handler would.
        engine::MethodChannel(m_host, "tessary/file_actions")
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         std::unique_ptr<engine::MethodResultSink> result) {
                const engine::EncodableValue* enabled = call.arguments.find("enabled");
                // The call is recorded before it is answered, so callsOf() counts attempts by the
                // application, whatever it makes of the refusal.
                hostCalls.push_back({call.method, enabled ? enabled->asBool() : std::nullopt,
                                     fixture.clock.monotonicMilliseconds()});
                result->notImplemented();
            });
    }

    // Builds a state on the loopback dependencies but puts in the given texts, the probe library
    // and the probe player. The caller has to store the result in the state member, because the
    // language callback reads that member.
    std::unique_ptr<AppState> makeState(LocalizedTextSource texts = {}) {
        AppStateDependencies dependencies = loopbackDependencies(fixture);
        dependencies.localizedTexts = std::move(texts);
        // This is a factory, not a finished library, so the inner callback reads the state member
        // when the load runs. By then makeState() has returned and the member is set; calling it
        // earlier would go through a null pointer.
        dependencies.mediaLibrary = [this](std::function<std::string()> appSupport) {
            return std::make_unique<ProbeLibrary>(
                library, fixture.clock, [this] { return state->testAccess().settings().languageCode(); },
                std::move(appSupport));
        };
        dependencies.playback = std::make_unique<ProbePlayback>(lifecycle);
        auto made = std::make_unique<AppState>(std::move(dependencies));
        // Connected after construction, so the counter covers what is announced from here on. The
        // state is also the context object, which ends the connection when the state is destroyed.
        QObject::connect(made.get(), &AppState::changed, made.get(), [this] { ++notifications; });
        return made;
    }

    // Counts from the start of the test, so a test that has already caused calls takes the number
    // beforehand and compares the difference.
    int callsOf(std::string_view method) const {
        return static_cast<int>(std::count_if(hostCalls.begin(), hostCalls.end(),
                                              [method](const HostCall& call) { return call.method == method; }));
    }

    void writeSettings(const std::string& text) {
        // The stream is a temporary and closes at the end of the statement, so the text is in the
        // file before a state made on the next line reads it.
        std::ofstream(fixture.folders.appSupport() + "/settings.json", std::ios::trunc) << text;
    }

    // Runs the start-up sequence to its end (the library load takes 500 ms).
    void startUp() {
        // Advancing by zero fires what is due now, which sets the start-up going without letting
        // any delay pass.
        fixture.clock.advance(0ms);
        // The load must have begun before the clock moves on. Its 500 ms count from the moment it
        // asks for the delay, so advancing too early would leave it waiting.
        ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
        fixture.clock.advance(500ms);
        // The port stays 0 until the connection service has started, so a port other than 0 serves
        // as the sign that the sequence has got past the library.
        ASSERT_TRUE(waitUntil([this] { return state->testAccess().connectionService().port() != 0; }));
    }

    // Reads the message store from disk, not from memory, so it shows what was really saved. A
    // file that is absent or does not parse gives a null Json.
    Json storedMessages() const {
        std::ifstream in(fixture.folders.appSupport() + "/messages.json");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return parseJson(text).value_or(Json());
    }

    StateServicesFixture fixture;
    engine::BinaryMessenger m_host;
    std::vector<HostCall> hostCalls;
    LibraryProbe library;
    std::vector<AppLifecycleState> lifecycle;
    int notifications = 0;
    // Declared last and so destroyed first: the state's probes hold references to the clock, the
    // library probe and the lifecycle vector above, which have to outlive it.
    std::unique_ptr<AppState> state;
};

TEST_F(AppStateTest, StartUpLoadsInOrderAndStartsDiscoveryLast) {
    writeSettings(R"({"languageCode":"en","themeMode":"dark"})");
    state = makeState();
    // Construction restores only the theme; nothing asynchronous has run.
    EXPECT_EQ(state->testAccess().settings().themeMode(), ThemeMode::dark);
    // The file says "en", but the language is still the default here, because it is applied by the
    // later settings load and not by the constructor.
    EXPECT_EQ(state->testAccess().settings().languageCode(), "zh-Hans");
    EXPECT_EQ(notifications, 0);

    fixture.clock.advance(0ms);
    ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
    EXPECT_EQ(library.languageAtLoad, "en"); // settings were in place before the library
    EXPECT_EQ(library.heals, 0);
    drainEvents();
    // No port yet: the connections wait for the library load, which is still inside its 500 ms
    // delay even after the queued events were handled.
    EXPECT_EQ(state->testAccess().connectionService().port(), 0);

    fixture.clock.advance(500ms);
    ASSERT_TRUE(waitUntil([this] { return state->testAccess().connectionService().port() != 0; }));
    EXPECT_EQ(library.heals, 1);
    EXPECT_EQ(library.documentsAtHeal, fixture.folders.documents());
    // The folder comes from the callback the state passed to the library, and lies below the
    // documents folder that was handed over with it.
    EXPECT_EQ(library.imagesFolderAtHeal, fixture.folders.documents() + "/Vantrel/MediaLibrary/Images");
    EXPECT_FALSE(state->testAccess().discoveryService().activeScanning());
    // The settings load and the end of the start-up, in one frame or two.
    EXPECT_TRUE(waitUntil([this] { return notifications >= 1; }));

    // The storage figures come 1200 ms after the message store was loaded.
    fixture.clock.advance(1199ms);
    // The clock has stood still since the library load ended, so 1199 ms here and 1 ms below add
    // up to exactly 1200 ms from that point.
    drainEvents();
    EXPECT_EQ(callsOf("storageStats"), 0);
    fixture.clock.advance(1ms);
    EXPECT_TRUE(waitUntil([this] { return callsOf("storageStats") == 1; }));

    // Changes within a frame make one notification at its end; no change makes none; nothing comes
    // after dispose, not even for a change announced in the frame it ended.
    const int before = notifications;
    // Three calls follow in one frame: a real change, an explicit announcement and a repeat of the
    // same value. The counter must not move at once and then rise by one, not by three.
    state->testAccess().settings().setLanguage("de");
    state->notifyListeners();
    state->testAccess().settings().setLanguage("de");
    EXPECT_EQ(notifications, before);
    ASSERT_TRUE(waitUntil([&] { return notifications == before + 1; }));
    // Waits longer than a frame after the expected notification, so that a second one, had it been
    // queued, would have shown up.
    waitFrames(3);
    EXPECT_EQ(notifications, before + 1);
    // The language is already "de", so this sets nothing new and must stay silent.
    state->testAccess().settings().setLanguage("de");
    waitFrames(3);
    EXPECT_EQ(notifications, before + 1);
    // A real change leaves a notification pending, and the dispose on the next line has to drop it
    // before the frame ends.
    state->testAccess().settings().setLanguage("fr");
    state->dispose();
    state->notifyListeners();
    waitFrames(3);
    EXPECT_EQ(notifications, before + 1);
    // The connection service is shut down through the event loop, so this is waited for. The state
    // object is still alive and can be asked, since dispose() does not destroy it.
    EXPECT_TRUE(waitUntil([this] { return state->testAccess().connectionService().isDisposed(); }));
}

TEST_F(AppStateTest, FreshInstallSignatureIsInTheStoredLanguage) {
    writeSettings(R"({"languageCode":"de"})");
    // The text source returns the language and key it was asked for, so the signature shows both:
    // "de:defaultSignature" can come about only if the stored language was known before the
    // signature was made.
    state = makeState([](std::string_view language, std::string_view key) {
        return std::string(language) + ":" + std::string(key);
    });
    startUp();
    EXPECT_EQ(state->testAccess().identity().profile().signature, "de:defaultSignature");
}

TEST_F(AppStateTest, DisposedBeforeStartUpLoadsAndStartsNothing) {
    writeSettings(R"({"languageCode":"en"})");
    state = makeState();
    // Disposed while the start-up is due but not yet run, as the clock has not been advanced since
    // construction.
    state->dispose();
    fixture.clock.advance(0ms);
    drainEvents();
    // 3000 ms is well beyond the 500 ms of the load plus the 1200 ms before the storage figures,
    // 1700 ms together, so a timer left over from either would have fired.
    fixture.clock.advance(3000ms);
    drainEvents();
    EXPECT_EQ(library.loads, 0);
    // Still the default and not the "en" of the file, which shows that the settings were not
    // loaded either.
    EXPECT_EQ(state->testAccess().settings().languageCode(), "zh-Hans");
    EXPECT_EQ(state->testAccess().connectionService().port(), 0);
    EXPECT_EQ(callsOf("storageStats"), 0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(AppStateTest, DisposeDuringTheLibraryLoadStillLoadsMessagesButStartsNothing) {
    state = makeState();
    fixture.clock.advance(0ms);
    ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
    state->dispose();
    // The settings load may or may not have been announced by now, so the count is compared with
    // this value and not with zero.
    const int before = notifications;
    fixture.clock.advance(500ms);
    // The sequence is already waiting in the library load and runs on through the path repair
    // after the delay; what dispose prevents is the starting of services that follows.
    EXPECT_TRUE(waitUntil([this] { return library.heals == 1; }));
    drainEvents();
    // Passes the 1200 ms after which the storage figures would be asked for, so that their absence
    // below means something.
    fixture.clock.advance(2000ms);
    drainEvents();
    EXPECT_EQ(state->testAccess().connectionService().port(), 0);
    EXPECT_FALSE(state->testAccess().discoveryService().isStarted());
    EXPECT_EQ(callsOf("storageStats"), 0);
    EXPECT_EQ(notifications, before);
}

// The link service was made with the profile as it was; a later change of name and picture reaches it.
TEST_F(AppStateTest, AProfileChangeReachesTheLinkService) {
    state = makeState();
    // The clock is not advanced, so the start-up has not run: the change has to reach the service
    // even while it is not yet listening. Fields not named in copyWith() keep their values.
    state->testAccess().identity().updateProfile(state->testAccess().identity().profile().copyWith(
        {.name = "Renamed", .avatarImageBase64 = "aGVsbG8="}));
    EXPECT_EQ(state->testAccess().connectionService().name(), "Renamed");
    EXPECT_EQ(state->testAccess().connectionService().avatarImageBase64(), "aGVsbG8=");
}

// The cloud drives warm up beside the start-up sequence, not after it.
TEST_F(AppStateTest, TheCloudQueueLoadsAtCreationBesideTheStartUpSequence) {
    state = makeState();
    CloudTransferQueueService& queue = state->testAccess().cloud().queue();
    int queueChanges = 0;
    // Connected before the clock is first advanced, so the first change of the queue cannot be
    // missed.
    QObject::connect(&queue, &CloudTransferQueueService::changed, &queue, [&] { ++queueChanges; });

    fixture.clock.advance(0ms);
    ASSERT_TRUE(waitUntil([this] { return library.loads == 1; }));
    EXPECT_TRUE(waitUntil([&] { return queueChanges >= 1; })) << "the queue loads while the library loads";
    // The repair follows the library load, so a count of 0 confirms that the load was still
    // pending when the queue reported its change.
    EXPECT_EQ(library.heals, 0);
}

// Keep-screen-on depends on both the lifecycle state and whether a transfer is active. The test
// walks through paused with a transfer, paused without, resumed with one and hidden with one, and
// expects a host call for the second and third.
TEST_F(AppStateTest, LifecycleDrivesKeepScreenOnAndReachesThePlayerFirst) {
    state = makeState();
    // A message being received is what makes a file transfer active.
    TransferMessage receiving;
    receiving.id = "m1";
    receiving.contactId = "ts-windows-peer01";
    receiving.kind = TransferKind::file;
    receiving.direction = TransferDirection::incoming;
    receiving.status = TransferStatus::receiving;
    state->testAccess().conversations().appendMessage(receiving);
    // Replaced in place: a status change would itself sync keep-screen-on.
    const auto setTransferring = [this, receiving](bool active) {
        // Works on its own copy of the first message, so each call gives the same message with one
        // of two statuses and the store keeps a single entry under that id.
        TransferMessage message = receiving;
        message.status = active ? TransferStatus::receiving : TransferStatus::received;
        state->testAccess().conversations().replaceMessage(message.contactId, message.id, message);
    };

    state->didChangeAppLifecycleState(AppLifecycleState::paused); // a file is being sent: screen stays as is
    // The events are handled first, so a call that had been queued would be counted by now.
    drainEvents();
    EXPECT_EQ(callsOf("setKeepScreenOn"), 0);

    setTransferring(false);
    state->didChangeAppLifecycleState(AppLifecycleState::paused);
    ASSERT_TRUE(waitUntil([this] { return callsOf("setKeepScreenOn") == 1; }));
    // Paused with no active transfer lets the screen turn off again.
    EXPECT_EQ(hostCalls.back().enabled, false);

    setTransferring(true);
    state->didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([this] { return callsOf("setKeepScreenOn") == 2; }));
    EXPECT_EQ(hostCalls.back().enabled, true);

    // A transfer is active, as it was on resume, yet hidden makes no host call: the count stays at
    // 2.
    state->didChangeAppLifecycleState(AppLifecycleState::hidden);
    drainEvents();
    EXPECT_EQ(callsOf("setKeepScreenOn"), 2);
    // The player is told of all four changes, including the two that led to no host call.
    EXPECT_EQ(lifecycle, (std::vector<AppLifecycleState>{AppLifecycleState::paused, AppLifecycleState::paused,
                                                         AppLifecycleState::resumed, AppLifecycleState::hidden}));
}

// The components reach each other as wired: deleting a conversation goes through the peers (trust,
// contact), the connections (link state), the identity merger (stable id), the file deletion, the
// message store and the storage figures.
TEST_F(AppStateTest, DeletingAConversationForgetsThePeerEverywhere) {
    state = makeState();
    startUp();
    const std::string peer = "ts-windows-peer01";
    PeerLinkEvent linked;
    linked.peerId = peer;
    linked.state = PeerLinkState::connected;
    linked.stableDeviceId = "sd-windows-peer01";
    linked.name = "Laptop";
    // Feeds in the link event directly, so no real peer is needed. It supplies the link state, the
    // name and the stable id that the deletion has to clear later.
    state->testAccess().connections().handlePeerLinkEvent(linked);
    state->testAccess().peers().toggleTrust(peer);

    const std::string received = fixture.folders.downloads() + "/Vantrel/notes.txt";
    std::filesystem::create_directories(fixture.folders.downloads() + "/Vantrel");
    // A real file on disk, so its removal can be checked and not just the loss of the record.
    std::ofstream(received) << "notes";
    TransferMessage message;
    message.id = "m1";
    message.contactId = peer;
    message.kind = TransferKind::file;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.fileName = "notes.txt";
    message.localPath = received;
    message.timestamp = fixture.clock.now();
    state->testAccess().conversations().addConversationContact(peer);
    state->testAccess().conversations().appendMessage(message);
    // A folder the user sent that merely has an application folder's name in its path stays; the
    // application's own copy of a sent folder goes.
    const std::string usersFolder = fixture.folders.root() + "/design/previews/assets";
    const std::string ownCopy = fixture.folders.appSupport() + "/outgoing_folders/assets";
    for (const std::string& folder : {usersFolder, ownCopy}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/a.svg") << "svg";
        TransferMessage sent = message;
        // The id is taken from the number of messages so far, which keeps the two apart: one
        // message exists before the loop, so they become "sent-1" and "sent-2".
        sent.id = "sent-" + std::to_string(state->testAccess().conversations().messagesFor(peer).size());
        sent.kind = TransferKind::folderZip;
        sent.direction = TransferDirection::outgoing;
        sent.status = TransferStatus::sent;
        sent.localPath = folder;
        state->testAccess().conversations().appendMessage(sent);
    }
    // Saved explicitly so that the stable id is known to be on disk; otherwise its absence after
    // the deletion would prove nothing.
    QCoro::waitFor(state->testAccess().messageStore().save());
    ASSERT_EQ(storedMessages()["stableDeviceIds"].value(peer, ""), "sd-windows-peer01");
    // These conditions are asserted because the checks after the deletion expect the opposite, and
    // would pass for nothing had the peer never been set up.
    ASSERT_TRUE(state->testAccess().peers().isTrusted(peer));
    ASSERT_TRUE(state->testAccess().peers().isConnectionNamed(peer));
    ASSERT_NE(state->testAccess().peers().storedContact(peer), nullptr);
    ASSERT_EQ(state->testAccess().connections().connectionStateFor(peer), PeerLinkState::connected);

    const int hostStatsCalls = callsOf("storageStats");
    // waitFor() runs the event loop until the deletion has finished, so the checks below need no
    // further waiting.
    QCoro::waitFor(state->facades().conversations.deleteConversation(peer));

    EXPECT_FALSE(state->testAccess().peers().trustFlag(peer));
    EXPECT_FALSE(state->testAccess().peers().isConnectionNamed(peer));
    EXPECT_EQ(state->testAccess().peers().storedContact(peer), nullptr);
    EXPECT_EQ(state->testAccess().connections().connectionStateFor(peer), PeerLinkState::disconnected);
    EXPECT_EQ(state->testAccess().identityMerger().stableDeviceIdFor(peer), "");
    EXPECT_FALSE(std::filesystem::exists(received));
    EXPECT_TRUE(std::filesystem::exists(usersFolder + "/a.svg"));
    EXPECT_FALSE(std::filesystem::exists(ownCopy));
    // The store is read without another save, so the deletion itself must have written it before
    // it finished.
    const Json stored = storedMessages();
    EXPECT_TRUE(stored["messages"].empty());
    EXPECT_FALSE(stored["stableDeviceIds"].contains(peer));
    EXPECT_EQ(callsOf("storageStats"), hostStatsCalls + 1);
}

// A conversation whose received files cannot all be deleted (one lies in a read-only folder) stays
// whole: no file of it is deleted, no message or peer record goes, and the caller is told; once the
// folder can be written, the delete goes through.
TEST_F(AppStateTest, AConversationWhoseFileCannotBeDeletedStaysWhole) {
    state = makeState();
    startUp();
    const std::string peer = "ts-windows-peer01";
    // This message is added first, so its file comes before the one that cannot be deleted.
    // Deleting files one by one until a failure would have lost it.
    const std::string open = fixture.folders.downloads() + "/Vantrel/open/first.txt";
    const std::string locked = fixture.folders.downloads() + "/Vantrel/locked/second.txt";
    state->testAccess().conversations().addConversationContact(peer);
    for (const std::string& path : {open, locked}) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "notes";
        TransferMessage message;
        // The path is unique for each file and so serves as the message id.
        message.id = path;
        message.contactId = peer;
        message.kind = TransferKind::file;
        message.direction = TransferDirection::incoming;
        message.status = TransferStatus::received;
        message.fileName = std::filesystem::path(path).filename().string();
        message.localPath = path;
        message.timestamp = fixture.clock.now();
        state->testAccess().conversations().appendMessage(message);
    }
    const std::filesystem::path lockedFolder = std::filesystem::path(locked).parent_path();
    {
        StrictPermissions strict;
        if (!strict.bindsThisProcess()) {
            // Where permission bits have no effect on the process, as for root, the read-only
            // folder would not stop the deletion and the test could not show anything.
            GTEST_SKIP() << "permission bits do not bind this process";
        }
        // Removing a file needs write permission on its folder, not on the file. Read and execute
        // remain, so the file can still be seen and reached.
        std::filesystem::permissions(lockedFolder, std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
        // EXPECT and not ASSERT, so the permissions are given back on the next line even when this
        // check fails.
        EXPECT_FALSE(QCoro::waitFor(state->facades().conversations.deleteConversation(peer)));
        std::filesystem::permissions(lockedFolder, std::filesystem::perms::owner_all);
    }
    EXPECT_TRUE(std::filesystem::exists(open)) << "a file before the one that could not go stays too";
    EXPECT_TRUE(std::filesystem::exists(locked));
    EXPECT_EQ(state->testAccess().conversations().messagesFor(peer).size(), 2u);
    EXPECT_TRUE(state->testAccess().conversations().conversationIds().contains(peer));
    // Counts the folder's entries: one means that just the original file is there, with no renamed
    // leftover beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(open).parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing is left set aside";

    std::filesystem::remove(open); // gone meanwhile: nothing to delete there
    // One file is gone already and the other can now be deleted; a missing file must not make the
    // whole deletion fail.
    EXPECT_TRUE(QCoro::waitFor(state->facades().conversations.deleteConversation(peer)));
    EXPECT_FALSE(std::filesystem::exists(locked));
    EXPECT_TRUE(state->testAccess().conversations().messagesFor(peer).empty());
}

// Deleting a message removes only its record; a recall that cannot reach the peer changes nothing;
// a resend puts a new record of the same file in place of the failed one.
TEST_F(AppStateTest, MessageCommandsCallTheComponentsInOrder) {
    state = makeState();
    startUp();
    const std::string peer = "ts-windows-peer01";
    // All three messages below point to this one file, so its survival shows that neither deleting
    // nor resending a message touches a file in the user's own folder.
    const std::string kept = fixture.folders.downloads() + "/kept.txt";
    std::filesystem::create_directories(fixture.folders.downloads());
    std::ofstream(kept) << "kept";
    TransferMessage received;
    received.id = "in";
    received.contactId = peer;
    received.kind = TransferKind::file;
    received.direction = TransferDirection::incoming;
    received.status = TransferStatus::received;
    received.fileName = "kept.txt";
    received.localPath = kept;
    received.timestamp = fixture.clock.now();
    TransferMessage sent = received;
    sent.id = "out";
    sent.direction = TransferDirection::outgoing;
    sent.status = TransferStatus::sent;
    TransferMessage failed = sent;
    failed.id = "failed";
    failed.status = TransferStatus::failed;
    state->testAccess().conversations().addConversationContact(peer);
    for (const TransferMessage& message : {received, sent, failed}) {
        state->testAccess().conversations().appendMessage(message);
    }
    const int before = notifications;
    const int hostStatsCalls = callsOf("storageStats");

    QCoro::waitFor(state->facades().conversations.deleteMessage(received));
    EXPECT_FALSE(state->testAccess().conversations().messageFor(peer, "in"));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(state->testAccess().conversations().conversationIds().contains(peer));
    // Three messages were added and one deleted, and the two that remain are already on disk when
    // the command finishes.
    EXPECT_EQ(storedMessages()["messages"].size(), 2u);
    EXPECT_EQ(callsOf("storageStats"), hostStatsCalls + 1);
    EXPECT_TRUE(waitUntil([&] { return notifications > before; }));

    // canRecall() looks at the message and not at the link: it says yes here although the recall
    // itself then ends as not sent.
    EXPECT_TRUE(state->facades().conversations.canRecall(sent));
    EXPECT_EQ(QCoro::waitFor(state->facades().conversations.recall(sent)), RecallOutcome::notSent); // no link to the peer
    EXPECT_TRUE(state->testAccess().conversations().messageFor(peer, "out"));

    EXPECT_TRUE(QCoro::waitFor(state->facades().conversations.resend(failed)));
    EXPECT_FALSE(state->testAccess().conversations().messageFor(peer, "failed"));
    const std::vector<TransferMessage> messages = state->testAccess().conversations().messagesFor(peer);
    // The sent message and the replacement for the failed one. The new record stands at the end,
    // which is why the checks below look at back().
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back().fileName, "kept.txt");
    EXPECT_EQ(messages.back().direction, TransferDirection::outgoing);
    // The final status is left open, because there is no link in this test; what counts is that
    // the new record does not begin as failed.
    EXPECT_NE(messages.back().status, TransferStatus::failed);
    EXPECT_TRUE(std::filesystem::exists(kept));
}

// A change of a receive folder is written with the settings and measured again.
TEST_F(AppStateTest, ReceiveFolderChangesAreSavedWithTheSettingsAndMeasured) {
    state = makeState();
    startUp();
    const std::string inbox = fixture.folders.root() + "/inbox";
    // Sets the folders directly in the service, with the same folder for the common place and for
    // images, so that a reset of one can be told from a reset of both.
    state->testAccess().receiveLocations().restore(
        Json{{"commonPath", inbox}, {"categoryPaths", {{"image", inbox}}}}, Json::object());
    const int hostStatsCalls = callsOf("storageStats");

    // No category means the common folder: it goes back to the default, while the image folder
    // keeps its own setting.
    QCoro::waitFor(state->facades().settings.resetReceiveLocation(std::nullopt));

    std::ifstream in(fixture.folders.appSupport() + "/settings.json");
    const Json settings = parseJson(std::string(std::istreambuf_iterator<char>(in), {})).value_or(Json());
    // The reset is stored as null and not as the default path, so the default is worked out again
    // when it is needed, as the last check shows.
    EXPECT_TRUE(settings["receiveSaveLocations"]["commonPath"].is_null());
    EXPECT_EQ(settings["receiveSaveLocations"]["categoryPaths"]["image"], inbox);
    EXPECT_EQ(callsOf("storageStats"), hostStatsCalls + 1);
    EXPECT_EQ(state->testAccess().receiveLocations().receivedFilesDirectory(),
              fixture.folders.downloads() + "/Vantrel");
}

// A received picture moved to another folder since the last run is found again by the start-up
// repair (through the local file resolver) and the store is rewritten; the storage figures follow
// 1200 ms after the load.
TEST_F(AppStateTest, StartUpRepairsAMovedPictureAndMeasuresStorageLater) {
    // The picture lies one folder below the place its message names, under the same file name and
    // with the same size: 5 characters here and 5 in the record.
    const std::string moved = fixture.folders.downloads() + "/Vantrel/Sorted/IMG_1.jpg";
    std::filesystem::create_directories(fixture.folders.downloads() + "/Vantrel/Sorted");
    std::ofstream(moved) << "12345";
    TransferMessage picture;
    picture.id = "m-image";
    picture.contactId = "ts-windows-peer02";
    picture.kind = TransferKind::image;
    picture.direction = TransferDirection::incoming;
    picture.status = TransferStatus::received;
    picture.fileName = "IMG_1.jpg";
    picture.bytes = 5;
    // No file is ever created at this path, so the record starts out pointing at nothing and needs
    // the repair.
    picture.localPath = fixture.folders.downloads() + "/Vantrel/IMG_1.jpg";
    picture.timestamp = fixture.clock.now();
    Json document = Json::object();
    document["messages"] = Json::array({picture.toJson()});
    // Written before the state is made, as the store a previous run would have left.
    std::ofstream(fixture.folders.appSupport() + "/messages.json") << document.dump();

    state = makeState();
    startUp();
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> messages =
            state->testAccess().conversations().messagesFor(picture.contactId);
        return messages.size() == 1 && messages.front().localPath == moved;
    }));
    // Waited for separately: the corrected path shows in memory first, and the store file is
    // written in its own time.
    EXPECT_TRUE(waitUntil([&] { return storedMessages()["messages"][0].value("localPath", "") == moved; }));

    // An empty snapshot shows that nothing has been measured yet, although the repair is already
    // done.
    EXPECT_EQ(state->testAccess().storage().snapshot(), StorageSnapshot{});
    fixture.clock.advance(1199ms);
    drainEvents();
    EXPECT_EQ(state->testAccess().storage().snapshot(), StorageSnapshot{});
    fixture.clock.advance(1ms);
    // A lower bound, not an exact figure, because files other than the 5-byte picture count as
    // well.
    EXPECT_TRUE(waitUntil([&] { return state->testAccess().storage().snapshot().usedBytes > 5; }));
}

// The previews read and write library records through the library AppState makes on first use.
TEST_F(AppStateTest, PreviewsReachTheMediaLibrary) {
    MediaFileRef record;
    record.id = "import-1";
    record.kind = MediaFileKind::audio;
    // Never created on disk, so the record exists but cannot lead to a readable file.
    record.localPath = fixture.folders.documents() + "/gone.mp3";
    library.record = record;
    state = makeState();

    MediaFileRef stale;
    // Carries just the id, without a path, so the path checked below can only have come from the
    // library's record.
    stale.id = "import-1";
    EXPECT_FALSE(QCoro::waitFor(state->testAccess().libraryPreviews().resolveReadableMediaFile(stale)));
    ASSERT_EQ(library.updates.size(), 1u);
    EXPECT_EQ(library.updates.front().localPath, record.localPath);
    // The failed lookup is written back: the record keeps its path but is marked as moved.
    EXPECT_EQ(library.updates.front().availability, MediaFileAvailability::moved);
}

// Two application instances on one machine: they become contacts over 127.0.0.1, and a conversation
// survives both being disposed and made again on the same folders.
// Two application states on the loopback link; connect() links a to b.
class AppStateLoopback : public ::testing::Test {
protected:
    // Uses the loopback dependencies as they are, without the probe library, so no 500 ms have to
    // be let pass. Advancing by zero sets the start-up going.
    static std::unique_ptr<AppState> start(StateServicesFixture& fixture) {
        auto state = std::make_unique<AppState>(loopbackDependencies(fixture));
        fixture.clock.advance(0ms);
        return state;
    }

    // Also used for a restart: called again after both states are gone, it builds new ones on the
    // same two fixtures and so on the same folders.
    void startBoth() {
        a = start(first);
        b = start(second);
        ASSERT_TRUE(waitUntil([&] {
            return a->testAccess().connectionService().port() != 0 &&
                   b->testAccess().connectionService().port() != 0;
        }));
        aId = a->testAccess().identity().localPeerId();
        bId = b->testAccess().identity().localPeerId();
    }

    // Stands in for discovery: a is told of b by hand, with the port b really listens on. Only a
    // is told, so b has to learn of a through the link itself.
    void connect() {
        DiscoveredPeer peerB;
        peerB.id = bId;
        peerB.stableDeviceId = b->testAccess().identity().localStableDeviceId();
        peerB.name = "Second";
        peerB.address = "127.0.0.1";
        peerB.port = b->testAccess().connectionService().port();
        peerB.lastSeen = first.clock.now();
        a->testAccess().peers().handleDiscoveredPeers({peerB});
        EXPECT_TRUE(QCoro::waitFor(a->testAccess().connections().connectToPeer(bId)));
        // The two sides reach the connected state at different moments, so both are waited for
        // before anything is sent.
        EXPECT_TRUE(waitUntil([&] {
            return a->testAccess().connections().connectionStateFor(bId) == PeerLinkState::connected &&
                   b->testAccess().connections().connectionStateFor(aId) == PeerLinkState::connected;
        }));
        EXPECT_NE(a->testAccess().peers().storedContact(bId), nullptr);
        // The contact on a's side exists once connecting has finished, while b makes its own as
        // its events are handled.
        EXPECT_TRUE(waitUntil([&] { return b->testAccess().peers().storedContact(aId) != nullptr; }));
    }

    // Each instance has its own folders and fake clock. The fixtures are declared before the
    // states, so they are destroyed after them and also outlive a restart.
    StateServicesFixture first;
    StateServicesFixture second;
    std::unique_ptr<AppState> a;
    std::unique_ptr<AppState> b;
    std::string aId;
    std::string bId;
};

TEST_F(AppStateLoopback, PeersConnectAndConversationsSurviveARestart) {
    startBoth();
    connect();

    // The send records the message on a's side, the transfer engine of b records it as received.
    EXPECT_TRUE(QCoro::waitFor(a->facades().conversations.sendText(bId, "hello")));
    EXPECT_TRUE(waitUntil([&] { return b->testAccess().conversations().messagesFor(aId).size() == 1; }));

    // Both are disposed before either is destroyed. Nothing is saved by hand here, so what the new
    // states find is what the application wrote by itself.
    a->dispose();
    b->dispose();
    a.reset();
    b.reset();
    // The new states are not linked again, so the messages below can only come from their own
    // folders.
    startBoth();
    EXPECT_EQ(a->testAccess().identity().localPeerId(), aId);
    const std::vector<TransferMessage> sent = a->testAccess().conversations().messagesFor(bId);
    const std::vector<TransferMessage> received = b->testAccess().conversations().messagesFor(aId);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(sent.front().text, "hello");
    EXPECT_EQ(sent.front().direction, TransferDirection::outgoing);
    EXPECT_EQ(received.front().text, "hello");
    EXPECT_EQ(received.front().direction, TransferDirection::incoming);
    // Both sides keep the message under the same id, which gives a recall something to name it by
    // on the other side.
    EXPECT_EQ(received.front().id, sent.front().id);
}

// A recall whose own copy of the file cannot be deleted (its folder is read-only) is not sent: the
// message and the copy stay, the peer keeps its message, and the caller is told. Once the folder can
// be written, the recall goes through and the copy goes; it keeps its name until the peer was told.
TEST_F(AppStateLoopback, ARecallWhoseOwnCopyCannotBeDeletedIsNotSent) {
    startBoth();
    connect();
    EXPECT_TRUE(QCoro::waitFor(a->facades().conversations.sendText(bId, "hello")));
    ASSERT_TRUE(waitUntil([&] { return b->testAccess().conversations().messagesFor(aId).size() == 1; }));
    // Lies in the application's own outgoing folder, so a recall is expected to delete it, unlike
    // a source file of the user.
    const std::string copy = first.folders.appSupport() + "/outgoing_queue/locked/notes.txt";
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    std::ofstream(copy) << "notes";
    TransferMessage sent;
    sent.id = "sent-file";
    sent.contactId = bId;
    sent.kind = TransferKind::file;
    sent.direction = TransferDirection::outgoing;
    sent.status = TransferStatus::sent;
    sent.fileName = "notes.txt";
    sent.localPath = copy;
    sent.timestamp = first.clock.now();
    // Added to a's records alone; this file message was never sent to b, which holds just the text
    // from above.
    a->testAccess().conversations().appendMessage(sent);
    ASSERT_TRUE(a->facades().conversations.canRecall(sent));
    const std::filesystem::path locked = std::filesystem::path(copy).parent_path();
    {
        StrictPermissions strict;
        if (!strict.bindsThisProcess()) {
            GTEST_SKIP() << "permission bits do not bind this process";
        }
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // The link is up this time, so the outcome can only be due to the file. Permissions are
        // given back right after, whether or not the check holds.
        EXPECT_EQ(QCoro::waitFor(a->facades().conversations.recall(sent)), RecallOutcome::fileKept);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(a->testAccess().conversations().findMessageById("sent-file"));

    // While the recall is on its way the copy keeps its name, so no new copy can take it meanwhile.
    QCoro::Task<RecallOutcome> pending = a->facades().conversations.recall(sent);
    ASSERT_FALSE(pending.isReady()) << "the recall waits on its way to the peer";
    EXPECT_TRUE(std::filesystem::exists(copy)) << "the copy is hidden while the recall is on its way";
    EXPECT_EQ(QCoro::waitFor(std::move(pending)), RecallOutcome::recalled);
    EXPECT_FALSE(std::filesystem::exists(copy));
    // An empty folder shows that the copy was not merely renamed.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(copy).parent_path())) << "nothing is left hidden";
    EXPECT_FALSE(a->testAccess().conversations().findMessageById("sent-file"));
}

// A recall removes the message on both sides: the receiver's file goes, the user's source file stays.
TEST_F(AppStateLoopback, RecallRemovesTheMessageOnBothSides) {
    startBoth();
    connect();
    const std::string source = first.folders.root() + "/notes.txt";
    std::ofstream(source) << "notes";
    SelectedTransferFile file;
    file.path = source;
    file.name = "notes.txt";
    // Matches the five characters written to the source file.
    file.bytes = 5;
    EXPECT_TRUE(
        QCoro::waitFor(a->testAccess().transfers().sending().sendFile(bId, file, TransferKind::file)));
    // The receiver's path is read next, so the file must have arrived completely and not just have
    // been announced.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> received = b->testAccess().conversations().messagesFor(aId);
        return received.size() == 1 && received.front().status == TransferStatus::received;
    }));
    const std::string receivedPath =
        b->testAccess().conversations().messagesFor(aId).front().localPath.value_or("");
    ASSERT_TRUE(std::filesystem::exists(receivedPath));
    // The sender may learn of the end of the transfer later than the receiver has it. Waiting here
    // gives the recall a message with its final status.
    ASSERT_TRUE(waitUntil([&] {
        return a->testAccess().conversations().messagesFor(bId).front().status == TransferStatus::sent;
    }));
    const TransferMessage sent = a->testAccess().conversations().messagesFor(bId).front();
    EXPECT_TRUE(a->facades().conversations.canRecall(sent));

    EXPECT_EQ(QCoro::waitFor(a->facades().conversations.recall(sent)), RecallOutcome::recalled);
    EXPECT_TRUE(a->testAccess().conversations().messagesFor(bId).empty());
    // The file was sent from the user's own place, outside the application's folders, so the
    // recall leaves it alone.
    EXPECT_TRUE(std::filesystem::exists(source));
    // The recall is finished for a before b is sure to have handled it, so b's side is waited for.
    EXPECT_TRUE(waitUntil([&] { return b->testAccess().conversations().messagesFor(aId).empty(); }));
    // Checked without waiting: once b has dropped the message, its file has to be gone as well.
    EXPECT_FALSE(std::filesystem::exists(receivedPath));
}

} // namespace
} // namespace vantrel
