/*
 * Checks how the message store puts conversations into a JSON file and reads them back, against
 * the folders and fake clock of a shared fixture. Tests either append to the in-memory
 * conversations and save, or write JSON by hand and load it, then compare the conversations, the
 * identity merger and the file text. Replacing the group of objects under test plays the part of a
 * restart, since what the new group knows has to come from disk. Saves are coroutines that finish
 * while the event loop runs, so the order of append, save, flush and wait decides which state a
 * write holds.
 */
#include "state/message_store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "engine/engine_test_support.h"
#include "storage/app_folders.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "support/scoped_environment.h"

namespace vantrel {
namespace {

// This device's own id, given to the conversations as the local peer. Messages filed under it are
// expected neither to be written nor to be loaded.
constexpr char kLocalPeerId[] = "ts-windows-local1";
constexpr char kPeer[] = "ts-windows-peer01";

// No peers, no contacts, no links: merges see only the stored stable ids.
class NoPeers final : public PeerIdentityBook {
public:
    PeerLinkState linkStateOf(const std::string&) const override { return PeerLinkState::disconnected; }
    const std::vector<DiscoveredPeer>& discoveredPeers() const override { return m_none; }
    std::optional<DiscoveredPeer> knownPeer(const std::string&) const override { return std::nullopt; }
    std::optional<Contact> storedContact(const std::string&) const override { return std::nullopt; }
    bool movePeerIdentity(const std::string&, const std::string&) override { return false; }

private:
    // Stays empty; it exists because discoveredPeers() returns a reference, which needs an object
    // that outlives the call.
    std::vector<DiscoveredPeer> m_none;
};

// Builds the stored form of an outgoing file message that loads without complaint. Tests spoil one
// key at a time, for instance by putting a number in "fileName", so that a rejected message has
// just that one reason.
Json messageJson(const std::string& id, const std::string& contactId, const std::string& timestamp,
                 const std::string& status = "sent") {
    return Json{{"id", id},           {"contactId", contactId}, {"kind", "file"},
                {"direction", "outgoing"}, {"timestamp", timestamp}, {"status", status},
                {"fileName", "a.bin"}, {"bytes", 10}};
}

void writeFile(const std::string& path, const std::string& text) {
    // QFile does not create parent folders, and several tests write into folders that do not exist
    // yet.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile file(QString::fromStdString(path));
    // A fatal assertion returns from this helper alone, so after a failed open the calling test
    // still runs on, already marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// A missing file and an empty one both give an empty string. Callers that parse the result then
// get an exception from Json::parse, which fails the test.
std::string readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One generation of the state hub's message side; a second one over the same folders reads what the
// first one wrote.
struct StoreSide {
    // The members are built in the order of their declaration, and the store takes references or
    // values from the three before it, so that order has to stay. Destruction runs backwards: the
    // store goes first, while the conversations and the merger still exist.
    explicit StoreSide(AppStateServices& services)
        : folders(services),
          conversations(services, kLocalPeerId, {}),
          merger(conversations),
          store(services, folders, conversations, merger) {}

    NoPeers peers;
    AppFolders folders;
    Conversations conversations;
    ConversationIdentityMerger merger;
    MessageStore store;
};

class MessageStoreTest : public ::testing::Test {
protected:
    std::string appSupport() const { return fixture.folders.appSupport(); }
    std::string mainPath() const { return appSupport() + "/messages.json"; }
    // Runs the event loop until the load has ended, and drops its result; the test that needs the
    // result calls the store directly.
    void load() { QCoro::waitFor(side->store.load(side->peers)); }
    // Keeps the order in which the conversation holds its messages, so comparing the result with a
    // list checks the order as well as the content.
    std::vector<std::string> messageIds(const std::string& contactId) const {
        std::vector<std::string> ids;
        for (const TransferMessage& message : side->conversations.messagesFor(contactId)) {
            ids.push_back(message.id);
        }
        return ids;
    }

    // Declared before the side, so it is destroyed after it: the services and folders outlive the
    // store that uses them.
    StateServicesFixture fixture;
    std::unique_ptr<StoreSide> side = std::make_unique<StoreSide>(fixture.services);
};

TEST_F(MessageStoreTest, RoundTripKeepsMessagesConversationsStableIdsAndCreationTimes) {
    Conversations& conversations = side->conversations;
    TransferMessage message;
    message.id = "local-1";
    message.contactId = kPeer;
    message.kind = TransferKind::image;
    // The fraction of .123456 seconds goes below a millisecond, so the time used for the round
    // trip is not a conveniently round one.
    message.timestamp = DateTime::fromMicrosecondsSinceEpoch(1714564800123456);
    message.fileName = "p.png";
    message.attachments = {TransferAttachment{"p.png", 4, "AAAA", "/pictures/p.png"}};
    conversations.appendMessage(message);
    conversations.addConversationContact(kPeer, message.timestamp);
    // A conversation without messages, so its id and creation time can survive only through their
    // own lists in the file. It is one second older than the peer's but expected second, which
    // shows that the ids keep the order of adding, not of time.
    conversations.addConversationContact("ts-windows-empty1", message.timestamp.addMilliseconds(-1000));
    side->merger.recordStableDeviceId(kPeer, "sd-peer", "192.168.1.20");
    TransferMessage local = message;
    local.id = "dropped";
    local.contactId = kLocalPeerId; // never written
    conversations.appendMessage(local);
    QCoro::waitFor(side->store.save());

    const Json written = Json::parse(readFile(mainPath()));
    std::vector<std::string> keys;
    // The expected key order is not alphabetical, so this check relies on Json keeping keys in the
    // order in which they were parsed.
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"messages", "conversations", "stableDeviceIds", "conversationCreatedAt"}));
    EXPECT_EQ(written["messages"].size(), 1u);

    // The new side is built before the old one is destroyed, but it starts empty: what load()
    // finds can only come from the files.
    side = std::make_unique<StoreSide>(fixture.services);
    load();
    const auto loaded = side->conversations.messageFor(kPeer, "local-1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), message.toJson());
    EXPECT_EQ(side->conversations.conversationContactIds(),
              (std::vector<std::string>{kPeer, "ts-windows-empty1"}));
    EXPECT_EQ(side->merger.stableDeviceIdFor(kPeer), "sd-peer");
    EXPECT_EQ(*side->conversations.conversationCreatedAt().find("ts-windows-empty1"),
              message.timestamp.addMilliseconds(-1000));
    // The store writes its text itself: byte for byte what the JSON library writes for that document.
    const std::string text = readFile(mainPath());
    // Compact output, non-ASCII characters left unescaped, and invalid UTF-8 replaced instead of
    // throwing. The store's own writer has to match these settings exactly.
    EXPECT_EQ(text, written.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(side->store.documentText(), text);
}

// Gives all messages the same timestamp, so their order in a file shows the order of appending.
// The length sets how large the saved document becomes.
TransferMessage incomingText(const std::string& id, std::size_t length = 16) {
    TransferMessage message;
    message.id = id;
    message.contactId = kPeer;
    message.kind = TransferKind::text;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.timestamp = DateTime::fromMicrosecondsSinceEpoch(1714564800000000);
    message.text = std::string(length, 'x');
    return message;
}

// The ids of the messages in the main file.
std::vector<std::string> storedIds(const std::string& path) {
    std::vector<std::string> ids;
    const Json document = Json::parse(readFile(path));
    for (const Json& message : document["messages"]) {
        ids.push_back(message["id"].get<std::string>());
    }
    return ids;
}

// A QCoro task starts at once, so save() has been called by the time this returns to the test. The
// flag is set only when the awaited save ends. Both arguments are references; the store is not
// touched after the wait, so it may go earlier, but the flag must live until the coroutine ends.
QCoro::Task<> saveAndNote(MessageStore& store, bool& done) {
    co_await store.save();
    done = true;
}

TEST_F(MessageStoreTest, SavesRequestedDuringAWriteShareTheNextWrite) {
    // Over 1 MiB: the write goes in pieces across turns of the event loop.
    for (int i = 0; i < 12; ++i) {
        side->conversations.appendMessage(incomingText("big-" + std::to_string(i), 100 * 1024));
    }
    bool firstDone = false;
    bool secondDone = false;
    bool thirdDone = false;
    QCoro::Task<> first = saveAndNote(side->store, firstDone);
    // Appended after the first save has begun and before the loop has run, so it belongs to the
    // next write.
    side->conversations.appendMessage(incomingText("second"));
    QCoro::Task<> second = saveAndNote(side->store, secondDone);
    side->conversations.appendMessage(incomingText("third"));
    QCoro::Task<> third = saveAndNote(side->store, thirdDone);
    // The event loop has not run since the saves were asked for, so the first one cannot have
    // ended inside its own call.
    EXPECT_FALSE(firstDone);

    QCoro::waitFor(first);
    // The first write took the state at its start.
    EXPECT_EQ(storedIds(mainPath()).size(), 12u);
    EXPECT_FALSE(secondDone);
    QCoro::waitFor(second);
    // One write took both later changes and ended both saves.
    EXPECT_TRUE(thirdDone);
    const std::vector<std::string> ids = storedIds(mainPath());
    // 12 large messages plus the two later ones make 14, so the later ones stand at indexes 12 and
    // 13.
    ASSERT_EQ(ids.size(), 14u);
    EXPECT_EQ(ids[12], "second");
    EXPECT_EQ(ids[13], "third");
    QCoro::waitFor(third);
}

TEST_F(MessageStoreTest, FlushWritesWhatARunningWriteDoesNotHold) {
    side->store.flush(); // nothing asked for: nothing written
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(mainPath())));

    for (int i = 0; i < 12; ++i) {
        side->conversations.appendMessage(incomingText("big-" + std::to_string(i), 100 * 1024));
    }
    bool firstDone = false;
    bool secondDone = false;
    QCoro::Task<> first = saveAndNote(side->store, firstDone);
    side->conversations.appendMessage(incomingText("waiting"));
    QCoro::Task<> second = saveAndNote(side->store, secondDone);
    // No save is requested for this message, yet the flush must include it: a flush writes the
    // state as it is now, not as it was at the last request. That gives 12 + 1 + 1 = 14 messages.
    side->conversations.appendMessage(incomingText("never-saved"));
    side->store.flush();
    EXPECT_EQ(storedIds(mainPath()).size(), 14u);

    // The store goes with its writes still running: they never put older content back, and every
    // caller still ends.
    side.reset();
    QCoro::waitFor(second);
    // Only the second save was waited for, so the first caller must have been released by then
    // too.
    EXPECT_TRUE(firstDone);
    const std::vector<std::string> ids = storedIds(mainPath());
    ASSERT_EQ(ids.size(), 14u);
    EXPECT_EQ(ids.back(), "never-saved");
    QCoro::waitFor(first);
}

// Records what the file holds at the moment the save resumes its caller, before the test goes on.
// The path is taken by value because the caller passes a temporary, which would be gone once the
// coroutine is suspended.
QCoro::Task<> saveAndCount(MessageStore& store, std::string path, std::vector<std::size_t>& counts) {
    co_await store.save();
    counts.push_back(storedIds(path).size());
}

// The text of a save is made and written off the event loop: a flush at the stop, while that save
// still runs, writes everything at once, and the save ending afterwards leaves it in place.
TEST_F(MessageStoreTest, AFlushWhileASaveRunsOffTheLoopKeepsEverything) {
    for (int i = 0; i < 12; ++i) {
        side->conversations.appendMessage(incomingText("big-" + std::to_string(i), 100 * 1024));
    }
    std::vector<std::size_t> countsWhenSaved;
    QCoro::Task<> running = saveAndCount(side->store, mainPath(), countsWhenSaved);
    side->conversations.appendMessage(incomingText("late"));
    side->store.flush();
    EXPECT_EQ(storedIds(mainPath()).size(), 13u);

    QCoro::waitFor(running);
    // One entry means that the save ended once; 13 is the 12 large messages plus "late". An older
    // write landing after the flush would leave 12.
    EXPECT_EQ(countsWhenSaved, std::vector<std::size_t>{13}) << "the running save put its older content back";
    EXPECT_EQ(storedIds(mainPath()).back(), "late");
}

// Every read of the steady time lies ten minutes after the last one, as when the machine slept
// through each write; timers run on the fixture's fake clock.
class SleepingClock final : public Clock {
public:
    explicit SleepingClock(FakeClock& timers) : m_timers(timers) {}
    DateTime now() const override { return m_timers.now(); }
    DateTime nowUtc() const override { return m_timers.nowUtc(); }
    // The first read gives 600,000 ms, the second 1,200,000 ms, and so on, so a write timed by two
    // reads seems to take at least ten minutes. The counter is mutable because reading the time is
    // a const call.
    std::int64_t monotonicMilliseconds() const override { return ++m_reads * 600'000; }
    std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds interval, bool repeating,
                                            std::function<void()> callback) override {
        // Timers go to the fake clock, so the pause between saves ends when the test advances that
        // clock, whatever the steady time above claims.
        return m_timers.startTimer(interval, repeating, std::move(callback));
    }

private:
    FakeClock& m_timers;
    mutable std::int64_t m_reads = 0;
};

// The pause after a write gives the loop room in proportion to the write's time, but a write the
// machine slept through holds the next save back a second at most, not four times the sleep.
TEST_F(MessageStoreTest, AWriteTheMachineSleptThroughHoldsTheNextSaveBackASecondAtMost) {
    SleepingClock sleeping(fixture.clock);
    // The fixture's own services with just the clock exchanged. The folders are the same, so
    // mainPath() also names the file this store writes.
    AppStateServices services{sleeping,           fixture.folders,    fixture.messenger, fixture.transferLog,
                              fixture.deviceInfo, fixture.interfaces, fixture.changes};
    StoreSide slept(services);
    slept.conversations.appendMessage(incomingText("first"));
    bool firstDone = false;
    bool secondDone = false;
    QCoro::Task<> first = saveAndNote(slept.store, firstDone);
    slept.conversations.appendMessage(incomingText("second"));
    QCoro::Task<> second = saveAndNote(slept.store, secondDone);
    // The first write has to end before the clock is advanced, because the pause under test starts
    // after it.
    QCoro::waitFor(first);

    // The limit is approached from both sides: at 999 ms the second save must still be waiting,
    // and one more millisecond must let it go. Four times a ten-minute write would have been forty
    // minutes.
    fixture.clock.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(engine::processEventsUntil([&] { return secondDone; }, std::chrono::milliseconds(100)))
        << "the next save did not wait at all";
    fixture.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(engine::processEventsUntil([&] { return secondDone; }));
    EXPECT_EQ(storedIds(mainPath()).size(), 2u);
    QCoro::waitFor(second);
}

TEST_F(MessageStoreTest, ReadingIsLenientAboutEveryItem) {
    Json badType = messageJson("bad-type", kPeer, "2024-05-01T10:00:00.000");
    badType["fileName"] = 5; // a text key holding a number
    // In nlohmann's brace lists, a list made up of pairs that start with a string becomes an
    // object and other lists become arrays. So "messages" and "conversations" are arrays here,
    // while "stableDeviceIds" and "conversationCreatedAt" are objects.
    const Json document = {
        {"messages",
         {messageJson("ok", kPeer, "2024-05-01T10:00:00.000"), 7, Json{{"id", "no-kind"}}, badType,
          messageJson("blank", "  ", "2024-05-01T10:00:00.000"),
          messageJson("unknown", "unknown", "2024-05-01T10:00:00.000"),
          messageJson("local", kLocalPeerId, "2024-05-01T10:00:00.000"),
          messageJson("stuck-send", kPeer, "2024-05-01T10:00:01.000", "sending"),
          messageJson("stuck-receive", kPeer, "2024-05-01T10:00:02.000", "receiving"),
          messageJson("paused", kPeer, "2024-05-01T10:00:03.000", "paused")}},
        {"conversations", {"ts-windows-other1", 3, "unknown", kLocalPeerId}},
        {"stableDeviceIds", {{kPeer, "  sd-1  "}, {"ts-windows-other1", "   "}, {"unknown", "sd-2"}, {"x", 4}}},
        {"conversationCreatedAt",
         {{"ts-windows-other1", "2020-01-02T03:04:05.000"}, {kPeer, "not a time"}, {"unknown", "2020-01-01T00:00:00"}}},
    };
    writeFile(mainPath(), document.dump());
    load();

    // Four of the ten items stay. Dropped are the bare number, the one without a kind, the one
    // with a number as file name, and those whose contact is blank, "unknown" or this device.
    EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"ok", "stuck-send", "stuck-receive", "paused"}));
    // A transfer stored as sending or receiving is not running after a restart, so it loads as
    // failed; a paused one keeps its status.
    EXPECT_EQ(side->conversations.messageFor(kPeer, "stuck-send")->status, TransferStatus::failed);
    EXPECT_EQ(side->conversations.messageFor(kPeer, "stuck-receive")->status, TransferStatus::failed);
    EXPECT_EQ(side->conversations.messageFor(kPeer, "paused")->status, TransferStatus::paused);
    // The peer comes from its messages and the other id from the list, where the number, "unknown"
    // and the local id are skipped.
    EXPECT_EQ(side->conversations.conversationIds().values(), (std::vector<std::string>{kPeer, "ts-windows-other1"}));
    // Spaces around a stable id are trimmed. The entry that is blank after trimming, the one for
    // "unknown" and the one holding a number are dropped, which leaves one.
    EXPECT_EQ(side->merger.stableDeviceIdFor(kPeer), "sd-1");
    EXPECT_EQ(side->merger.stableDeviceIds().size(), 1u);
    EXPECT_EQ(*side->conversations.conversationCreatedAt().find("ts-windows-other1"),
              *DateTime::parseIso8601("2020-01-02T03:04:05.000"));
    // The peer's creation time is its earliest message, since its stored time did not parse.
    EXPECT_EQ(*side->conversations.conversationCreatedAt().find(kPeer), *DateTime::parseIso8601("2024-05-01T10:00:00.000"));
}

TEST_F(MessageStoreTest, BareArrayLoadsWithoutRewriteAndIsStoredAsObjectNextTime) {
    const std::string text = Json::array({messageJson("b", kPeer, "2024-05-01T10:00:05.000"),
                                          messageJson("a", kPeer, "2024-05-01T10:00:01.000")})
                                 .dump();
    writeFile(mainPath(), text);
    load();
    // The later message stays first: loading the main file alone does not sort by time. The
    // creation time is still the earliest one, 10:00:01, not that of the first item in the list.
    EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(*side->conversations.conversationCreatedAt().find(kPeer), *DateTime::parseIso8601("2024-05-01T10:00:01.000"));
    EXPECT_EQ(readFile(mainPath()), text);
    EXPECT_EQ(fixture.notifications, 1); // the load (the path repair after it is not the store's)

    QCoro::waitFor(side->store.save());
    EXPECT_TRUE(Json::parse(readFile(mainPath())).is_object());
}

TEST_F(MessageStoreTest, ConversationIdsWithoutMessagesLoadQuietly) {
    const std::string text = Json{{"messages", Json::array()},
                                  {"conversations", {kPeer}},
                                  {"conversationCreatedAt", {{kPeer, "2021-06-01T08:00:00.000"}}}}
                                 .dump();
    writeFile(mainPath(), text);
    load();
    EXPECT_EQ(side->conversations.conversationContactIds(), std::vector<std::string>{kPeer});
    EXPECT_EQ(*side->conversations.conversationCreatedAt().find(kPeer), *DateTime::parseIso8601("2021-06-01T08:00:00.000"));
    EXPECT_EQ(readFile(mainPath()), text);
    // Without a loaded message no change is announced, although the conversation id and its
    // creation time were taken over.
    EXPECT_EQ(fixture.notifications, 0);
}

TEST_F(MessageStoreTest, MainFileWinsOverSiblingStoresWhichAreNotRewrittenByTheLoad) {
    // Two messages with the same contact and id but different file names, so the name that remains
    // tells which file won.
    Json mine = messageJson("same", kPeer, "2024-05-01T10:00:00.000");
    mine["fileName"] = "main.bin";
    Json theirs = messageJson("same", kPeer, "2024-05-01T10:00:00.000");
    theirs["fileName"] = "sibling.bin";
    const std::string mainText = Json{{"messages", {mine}}}.dump();
    writeFile(mainPath(), mainText);
    writeFile(appSupport() + "/messages_old.json",
              Json::array({theirs, messageJson("extra", "ts-windows-peer02", "2024-05-01T09:00:00.000")}).dump());
    // A sibling that does not parse must neither stop the load nor be moved away, unlike a main
    // file that does not parse.
    writeFile(appSupport() + "/messages_broken.json", "{not json");
    load();

    EXPECT_EQ(side->conversations.messageFor(kPeer, "same")->fileName, "main.bin");
    EXPECT_TRUE(side->conversations.messageFor("ts-windows-peer02", "extra"));
    // Even though "extra" came from a sibling, the main file keeps its exact text until something
    // else causes a save.
    EXPECT_EQ(readFile(mainPath()), mainText);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(appSupport() + "/messages_broken.json")));
}

TEST_F(MessageStoreTest, LegacyFolderMessagesAreMergedAndWrittenIntoTheMainFile) {
    const std::string legacy = fixture.folders.root() + "/Tessary/messages.json";
    writeFile(legacy, Json::array({messageJson("old", kPeer, "2023-01-01T00:00:00.000")}).dump());
    writeFile(mainPath(), Json{{"messages", {messageJson("new", kPeer, "2024-01-01T00:00:00.000")}}}.dump());
    load();

    // The older message comes last: messages from this folder are added behind those of the main
    // file, without sorting by time.
    EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"new", "old"}));
    // No save is called here, so the second message can only have been written by the load itself.
    const Json written = Json::parse(readFile(mainPath()));
    EXPECT_EQ(written["messages"].size(), 2u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(legacy))); // only read, never changed
}

// An earlier product kept a bare list of messages in a shared workspace folder of the home folder:
// read last, its new messages join their conversations (which it does not list), every list is put in
// time order and the whole is written into the main file.
TEST_F(MessageStoreTest, SharedWorkspaceMessagesAreMergedInTimeOrderAndSaved) {
    const std::string home = fixture.folders.root() + "/home";
    // Has to be in place before load(), which finds the shared folder through HOME.
    const ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home));
    const std::string shared = home + "/Documents/Shared/brevin/.tessary_data/messages.json";
    Json known = messageJson("new", kPeer, "2024-01-01T00:00:00.000");
    known["fileName"] = "shared.bin";
    // Beside the new message and the duplicate, the list holds one for a contact the main file
    // does not know, an item that is no message, and one of this device. The last two must be
    // dropped.
    writeFile(shared, Json::array({messageJson("older", kPeer, "2023-06-01T00:00:00.000"), known,
                                   messageJson("elsewhere", "ts-windows-peer02", "2023-01-01T00:00:00.000"),
                                   Json("no message"), messageJson("mine", kLocalPeerId, "2023-01-01T00:00:00.000")})
                          .dump());
    writeFile(mainPath(), Json{{"messages", {messageJson("new", kPeer, "2024-01-01T00:00:00.000"),
                                             messageJson("newest", kPeer, "2024-02-01T00:00:00.000")}}}
                              .dump());
    load();

    EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"older", "new", "newest"}));
    EXPECT_EQ(side->conversations.messageFor(kPeer, "new")->fileName, "a.bin"); // the main file's wins
    EXPECT_EQ(messageIds("ts-windows-peer02"), (std::vector<std::string>{"elsewhere"}));
    // The second peer has a message now but is not listed as a conversation contact; messages from
    // the shared folder do not add their contact there.
    EXPECT_EQ(side->conversations.conversationContactIds(), (std::vector<std::string>{kPeer}));
    const Json written = Json::parse(readFile(mainPath()));
    // Two messages from the main file plus "older" and "elsewhere"; the duplicate adds nothing.
    EXPECT_EQ(written["messages"].size(), 4u);
    EXPECT_EQ(fixture.notifications, 1);
}

TEST_F(MessageStoreTest, SharedWorkspaceIsReadOnlyOutsideAppContainersAndEndsTheLoadWhenUnreadable) {
    const std::string home = fixture.folders.root() + "/home";
    const std::string shared = "/Documents/Shared/brevin/.tessary_data/messages.json";
    writeFile(mainPath(), Json{{"messages", {messageJson("main", kPeer, "2024-01-01T00:00:00.000")}}}.dump());
    {
        // With an app container as home, the shared file must be ignored, even though it is
        // present and readable.
        const std::string contained = home + "/Library/Containers/x";
        const ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(contained));
        writeFile(contained + shared, Json::array({messageJson("contained", kPeer, "2023-01-01T00:00:00")}).dump());
        load();
        EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"main"}));
    }
    // A fresh side and a zeroed counter keep the first load, which announced its message, out of
    // the second half's checks.
    side = std::make_unique<StoreSide>(fixture.services);
    fixture.notifications = 0;
    const ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home));
    // Cut off in the middle of an item, so parsing fails after the main file has already been
    // read.
    writeFile(home + shared, "[{\"id\": ");
    load();
    EXPECT_EQ(messageIds(kPeer), (std::vector<std::string>{"main"})); // what was read before stays
    EXPECT_EQ(fixture.notifications, 0);                               // the load ended there
}

TEST_F(MessageStoreTest, UnreadableMainFileEndsTheLoadAndIsKeptAsideByTheNextWrite) {
    writeFile(mainPath(), "{\"messages\": [");
    // A readable sibling, there to show that the load stops at the broken main file and does not
    // fill the conversations from elsewhere.
    writeFile(appSupport() + "/messages_more.json", Json::array({messageJson("m", kPeer, "2024-01-01T00:00:00")}).dump());
    load();
    EXPECT_TRUE(side->conversations.messagesByContact().empty());
    EXPECT_EQ(fixture.notifications, 0);

    // The save would replace the broken file with the empty state, so the store has to move the
    // old content out of the way first.
    QCoro::waitFor(side->store.save());
    // Matched by pattern because the end of the name is chosen by the store. The count must be one
    // before the first entry is used.
    const QStringList aside =
        QDir(QString::fromStdString(appSupport())).entryList({QStringLiteral("messages.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    // The broken text must survive unchanged, so that it can still be recovered by hand.
    EXPECT_EQ(readFile(appSupport() + "/" + aside.front().toStdString()), "{\"messages\": [");
}

// The load tells its caller whether the main file was read whole, was not there, or was set aside
// (so that nothing is cleaned up by records that were not read).
TEST_F(MessageStoreTest, LoadTellsWhetherTheMainFileWasReadMissingOrSetAside) {
    using MainFile = MessageStore::MainFile;
    // A number as file name makes this one message unreadable while the JSON around it stays
    // valid.
    Json dropped = messageJson("bad", kPeer, "2024-01-01T00:00:00");
    dropped["fileName"] = 5;
    const struct {
        const char* name;
        std::optional<std::string> content; // none: no main file
        MainFile expected;
    } rows[] = {
        {"no main file", std::nullopt, MainFile::none},
        {"an object", Json{{"messages", {messageJson("a", kPeer, "2024-01-01T00:00:00")}}}.dump(), MainFile::read},
        {"a bare list", Json::array({messageJson("a", kPeer, "2024-01-01T00:00:00")}).dump(), MainFile::read},
        {"ids without messages", Json{{"conversations", {kPeer}}}.dump(), MainFile::read},
        {"cut short", "{\"messages\": [", MainFile::setAside},
        {"not JSON", "\xff\xfe", MainFile::setAside},
        {"a number", "42", MainFile::setAside},
        {"a message that does not read",
         Json{{"messages", {messageJson("a", kPeer, "2024-01-01T00:00:00"), dropped}}}.dump(), MainFile::setAside},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left, so that a row without content really has no main
        // file. On the first pass there is nothing to remove and the result is ignored.
        QFile::remove(QString::fromStdString(mainPath()));
        if (row.content) {
            writeFile(mainPath(), *row.content);
        }
        side = std::make_unique<StoreSide>(fixture.services);
        EXPECT_EQ(QCoro::waitFor(side->store.load(side->peers)), row.expected);
    }
}

TEST_F(MessageStoreTest, LoadMergesConversationsOfOneDeviceAndSaves) {
    // Both ids carry the stable id "sd-1", the only link between them, since the peer book knows
    // nobody. The second id has both the newer and the greater number of messages, so the test
    // fixes which one remains but not which of the two facts decides it.
    writeFile(mainPath(), Json{{"messages",
                                {messageJson("a", "ts-windows-first1", "2024-01-01T00:00:00"),
                                 messageJson("b", "ts-windows-later1", "2024-01-02T00:00:00"),
                                 messageJson("c", "ts-windows-later1", "2024-01-03T00:00:00")}},
                               {"stableDeviceIds", {{"ts-windows-first1", "sd-1"}, {"ts-windows-later1", "sd-1"}}}}
                              .dump());
    load();
    EXPECT_EQ(messageIds("ts-windows-later1"), (std::vector<std::string>{"a", "b", "c"}));
    const Json written = Json::parse(readFile(mainPath()));
    // The input had no list of conversations, and the test never saves: the load wrote the merged
    // result, in which the first id no longer appears.
    EXPECT_EQ(written["conversations"], Json::array({"ts-windows-later1"}));
}

} // namespace
} // namespace vantrel
