// Every persisted file kind that parses but is not what this application writes (a wrong shape, a
// wrongly typed value, an item that had to be dropped while reading) is logged when it is read and kept
// aside before the next write replaces it; a file as this application writes it never is.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/message_store.h"
#include "state/settings_controller.h"
#include "state/state_services_fixture.h"
#include "storage/app_folders.h"
#include "storage/receive_locations.h"

namespace vantrel {
namespace {

// The profile path below is built from this id, so the identity that readProfile writes has to
// carry the same one; with another id the profile loaded would be a different file from the one
// the row wrote.
constexpr char kPeerId[] = "ts-windows-abc123";
constexpr char kValidIdentity[] =
    R"({"peerId":"ts-windows-abc123","stableDeviceId":"sd-windows-abc123","createdAt":"2024-05-01T12:00:00.000"})";
// One complete message object that the rows splice into different envelopes, so that a row with
// this message alone is judged by what surrounds it. The two raw literals join into one string at
// compile time.
constexpr char kValidMessage[] =
    R"({"id":"m1","contactId":"ts-windows-peer01","kind":"text","direction":"incoming",)"
    R"("timestamp":"2024-05-01T10:00:00.000","status":"received","text":"hi"})";

// A peer book that knows nobody. Loading the message store needs one, and with no link, peer or
// contact to offer it cannot influence how the stored history is read.
class NoPeers final : public PeerIdentityBook {
public:
    PeerLinkState linkStateOf(const std::string&) const override { return PeerLinkState::disconnected; }
    const std::vector<DiscoveredPeer>& discoveredPeers() const override { return m_none; }
    std::optional<DiscoveredPeer> knownPeer(const std::string&) const override { return std::nullopt; }
    std::optional<Contact> storedContact(const std::string&) const override { return std::nullopt; }
    bool movePeerIdentity(const std::string&, const std::string&) override { return false; }

private:
    // discoveredPeers returns a reference, so the empty list has to live as long as the object.
    std::vector<DiscoveredPeer> m_none;
};

// The warnings logged while a test runs.
std::vector<std::string>* g_warnings = nullptr;

// Qt takes a plain function pointer as message handler, which cannot capture the test, so the
// lines reach it through g_warnings. While this is installed it replaces the previous handler:
// messages of other types are dropped here instead of being printed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (g_warnings && type == QtWarningMsg) {
        g_warnings->push_back(text.toStdString());
    }
}

// The helper returns void because ASSERT_TRUE needs that, and a failed assertion leaves this
// helper, not the calling test. Without the Text flag the bytes go out unchanged, which the exact
// comparisons later depend on.
void writeFile(const std::string& path, const std::string& text) {
    // QFile does not create missing folders, so the parent comes first.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// A file that cannot be opened reads as an empty string. No row has empty content, so a file that
// vanished fails the equality checks.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One file kind: where it lives, and how the application reads it and then writes it again.
struct FileKind {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<std::string(const AppFolders&)> path;
    // Reads the file as the start-up does; the returned step writes it as the next save does.
    std::function<std::function<void()>(StateServicesFixture&, const AppFolders&)> read;
};

// There is no separate load step: the row expects the warning before the returned step runs, so
// construction has to read the file. The step holds the profile by shared_ptr, which keeps it
// alive after this function returns and stays copyable, as std::function requires.
std::function<void()> readIdentity(StateServicesFixture& fixture, const AppFolders& folders) {
    auto identity = std::make_shared<IdentityProfile>(fixture.services, folders, IdentityProfileOptions{});
    return [identity] { QCoro::waitFor(identity->persistIdentityIfNeeded()); };
}

// The test has already written the profile file. The identity is added here so that the loaded
// peer id leads to that profile, and being valid it gives no reason for a warning of its own.
std::function<void()> readProfile(StateServicesFixture& fixture, const AppFolders& folders) {
    writeFile(folders.identityFilePath(), kValidIdentity);
    auto identity = std::make_shared<IdentityProfile>(fixture.services, folders, IdentityProfileOptions{});
    QCoro::waitFor(identity->loadProfile());
    return [identity] { QCoro::waitFor(identity->enqueueSaveProfile()); };
}

std::function<void()> readSettings(StateServicesFixture& fixture, const AppFolders& folders) {
    struct Side {
        Side(StateServicesFixture& fixture, const AppFolders& folders)
            : locations(fixture.services, folders, {}), settings(fixture.services, folders, locations) {}
        // Members are built in the order of declaration, and settings is handed locations, so
        // locations must stay first. Both live in one shared object that the save step keeps
        // alive.
        ReceiveLocations locations;
        SettingsController settings;
    };
    auto side = std::make_shared<Side>(fixture, folders);
    side->settings.load();
    return [side] { QCoro::waitFor(side->settings.save()); };
}

std::function<void()> readMessages(StateServicesFixture& fixture, const AppFolders& folders) {
    struct Side {
        Side(StateServicesFixture& fixture, const AppFolders& folders)
            : conversations(fixture.services, kPeerId, {}), merger(conversations),
              store(fixture.services, folders, conversations, merger) {}
        // The order matters: merger is built from conversations, and store from both. The peer
        // book sits in the same object, so it outlives the load and lasts until the save step is
        // gone.
        NoPeers peers;
        Conversations conversations;
        ConversationIdentityMerger merger;
        MessageStore store;
    };
    auto side = std::make_shared<Side>(fixture, folders);
    QCoro::waitFor(side->store.load(side->peers));
    return [side] { QCoro::waitFor(side->store.save()); };
}

// The rows hold pointers to these four constants, so they must exist for the whole run and not be
// temporaries.
const FileKind kIdentity{"identity", [](const AppFolders& f) { return f.identityFilePath(); }, readIdentity};
const FileKind kProfile{"profile", [](const AppFolders& f) { return f.profileFilePath(kPeerId); }, readProfile};
const FileKind kSettings{"settings", [](const AppFolders& f) { return f.settingsFilePath(); }, readSettings};
const FileKind kMessages{"messages", [](const AppFolders& f) { return f.messageStorePath(); }, readMessages};

struct Row {
    const FileKind* kind;
    std::string content;
    // The expected result for both halves of the test: the warning on reading and the copy found
    // after writing.
    bool keptAside;
};

class WrongShapeFilesTest : public ::testing::TestWithParam<Row> {
protected:
    // The target list is set before the handler is installed, and TearDown goes the other way
    // round, so the handler has a live list for as long as it is in place.
    void SetUp() override {
        g_warnings = &warnings;
        previousHandler = qInstallMessageHandler(collectWarnings);
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        g_warnings = nullptr;
    }

    std::vector<std::string> warnings;
    QtMessageHandler previousHandler = nullptr;
};

// Each row goes through three stages: its content is put on disk, read through the real classes,
// and then saved over. The file is inspected after the second and the third stage, so a copy made
// too late or a change made while reading shows up.
TEST_P(WrongShapeFilesTest, IsLoggedWhenReadAndKeptAsideBeforeTheNextWrite) {
    const Row& row = GetParam();
    StateServicesFixture fixture;
    AppFolders folders(fixture.services);
    const std::string path = row.kind->path(folders);
    writeFile(path, row.content);

    const std::function<void()> writeAgain = row.kind->read(fixture, folders);
    const QString fileName = QFileInfo(QString::fromStdString(path)).fileName();
    // One and the same line must name the file and say "kept aside". A warning about another file
    // does not count, and for a valid row finding such a line is a failure.
    const bool logged = std::any_of(warnings.begin(), warnings.end(), [&](const std::string& line) {
        return line.find(fileName.toStdString()) != std::string::npos && line.find("kept aside") != std::string::npos;
    });
    EXPECT_EQ(logged, row.keptAside);
    EXPECT_EQ(readFile(QString::fromStdString(path)), row.content); // reading changes nothing

    writeAgain();
    const QDir folder = QFileInfo(QString::fromStdString(path)).dir();
    // The end of the copy's name varies, hence the wildcard.
    const QStringList asides = folder.entryList({fileName + QStringLiteral(".unreadable-*")}, QDir::Files);
    if (!row.keptAside) {
        EXPECT_TRUE(asides.isEmpty());
        return;
    }
    // An assertion rather than an expectation, because front() below needs an entry.
    ASSERT_EQ(asides.size(), 1);
    EXPECT_EQ(readFile(folder.filePath(asides.front())), row.content);
    // The save really replaced the old content, so the copy is now what preserves it.
    EXPECT_NE(readFile(QString::fromStdString(path)), row.content);
}

// Every settings key that the rows below spoil appears here with an accepted type. For example,
// miniPlayerGuideShown is the boolean true here, while the spoiled row holds the string "true".
const std::string kValidSettings =
    R"({"languageCode":"en","themeMode":"dark","transferDiagnosticsEnabled":false,"miniPlayerGuideShown":true,)"
    R"("receiveSaveLocations":{"commonPath":null,"categoryPaths":{}},"receiveLocationBookmarks":{}})";

// For each kind, accepted files stand beside variants that are still valid JSON. Messages have two
// accepted shapes: an object with a "messages" list and a bare list. The bare list with a trailing
// 3 must be kept aside, although its first item is complete, since the next save would lose the
// other item.
INSTANTIATE_TEST_SUITE_P(
    EveryFileKind, WrongShapeFilesTest,
    ::testing::Values(
        // identity.json: the ids this device is known by.
        Row{&kIdentity, kValidIdentity, false}, Row{&kIdentity, R"(["ts-windows-abc123"])", true},
        Row{&kIdentity, R"({"peerId":7,"stableDeviceId":"sd-windows-abc123"})", true},
        Row{&kIdentity, R"({"peerId":"ts-windows-abc123","stableDeviceId":{"id":"x"}})", true},
        Row{&kIdentity, R"({"stableDeviceId":"sd-windows-abc123"})", true},
        // profile_<peer id>.json: name, picture and receive preferences.
        Row{&kProfile, R"({"name":"Ana","requireReceiveConfirmation":true})", false},
        Row{&kProfile, R"(["Ana"])", true},
        Row{&kProfile, R"({"name":"Ana","autoImportImages":"yes"})", true},
        // settings.json.
        Row{&kSettings, kValidSettings, false}, Row{&kSettings, R"([])", true},
        Row{&kSettings, R"({"themeMode":2})", true},
        Row{&kSettings, R"({"miniPlayerGuideShown":"true"})", true},
        Row{&kSettings, R"({"receiveSaveLocations":{"commonPath":4}})", true},
        Row{&kSettings, R"({"receiveLocationBookmarks":{"/data/in":5}})", true},
        // messages.json: the whole history.
        Row{&kMessages,
            std::string(R"({"messages":[)") + kValidMessage + R"(],"conversations":["ts-windows-peer01"]})",
            false},
        Row{&kMessages, std::string("[") + kValidMessage + "]", false},
        Row{&kMessages, R"("messages")", true},
        Row{&kMessages, std::string(R"({"messages":{"m1":)") + kValidMessage + "}}", true},
        Row{&kMessages, std::string(R"({"messages":[)") + kValidMessage + R"(,{"id":"m2","kind":5}]})", true},
        // A complete message whose text alone is a number.
        Row{&kMessages,
            std::string(R"({"messages":[)") + kValidMessage +
                R"(,{"id":"m2","contactId":"ts-windows-peer01","kind":"text","direction":"incoming",)"
                R"("timestamp":"2024-05-01T10:01:00.000","status":"received","text":5}]})",
            true},
        Row{&kMessages, std::string("[") + kValidMessage + ",3]", true},
        Row{&kMessages, std::string(R"({"messages":[)") + kValidMessage + R"(],"conversations":[4]})", true},
        Row{&kMessages, std::string(R"({"messages":[)") + kValidMessage + R"(],"stableDeviceIds":[]})", true},
        Row{&kMessages,
            std::string(R"({"messages":[)") + kValidMessage +
                R"(],"conversationCreatedAt":{"ts-windows-peer01":"yesterday"}})",
            true}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // The index keeps names unique within a kind: the first two rows become
        // identity_0_asWritten and identity_1_keptAside.
        return std::string(info.param.kind->name) + "_" + std::to_string(info.index) +
               (info.param.keptAside ? "_keptAside" : "_asWritten");
    });

} // namespace
} // namespace vantrel
