#include <filesystem>
#include <functional>
#include <string>

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state_test_access.h"
#include "state/message_store.h"
#include "transfer/folder_receiver.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

// A folder that waits for the user's confirmation lives in the staging root, and its stored message
// says so. Stored with the application stopped afterwards.
void storePendingFolder(PeerApp& app, const std::string& stagingRoot) {
    TransferMessage pending;
    pending.id = "in-1";
    pending.contactId = "ts-windows-bbbbbb";
    pending.kind = TransferKind::folderZip;
    pending.direction = TransferDirection::incoming;
    pending.timestamp = app.fixture.clock.now();
    pending.status = TransferStatus::pending;
    pending.fileName = "album";
    pending.bytes = 5;
    pending.localPath = stagingRoot + "/album";
    app.state->testAccess().conversations().appendMessage(pending);
    QCoro::waitFor(app.state->testAccess().messageStore().save());
    app.stop();
    drainEvents();
    fs::create_directories(stagingRoot + "/album");
    writeFile(stagingRoot + "/album/song.mp3", "music");
}

// What a crash in the middle of a folder leaves: a staging folder with part of the tree.
void leaveStrayFolder(const std::string& stagingRoot) {
    fs::create_directories(stagingRoot + "/holiday (1)/day 2");
    writeFile(stagingRoot + "/holiday (1)/day 2/partial.jpg", "part");
}

std::string stagingRootOf(PeerApp& app) {
    return app.state->testAccess().transfers().folderReceiver().folderStagingDirectory();
}

// Where a run left a pending folder (with its stored message) and a stray one.
struct LeftFolders {
    std::string stagingRoot;
    std::string storePath;
};

// Starts `app`, stores the pending folder, stops it and leaves the stray folder beside.
LeftFolders leavePendingAndStrayFolders(PeerApp& app) {
    app.start();
    const LeftFolders left{stagingRootOf(app), app.state->testAccess().messageStore().path()};
    storePendingFolder(app, left.stagingRoot);
    leaveStrayFolder(left.stagingRoot);
    return left;
}

// The folders of incoming folder transfers that an ended run left in the staging root: at the next
// start the ones no message refers to go, and nothing else does.
TEST(StagingSweep, AtStartStrayStagingFoldersGoAndEverythingElseStays) {
    PeerApp app{"aaaaaa"};
    app.start();
    const std::string appSupport = app.fixture.folders.appSupport();
    const std::string root = stagingRootOf(app);
    storePendingFolder(app, root);
    leaveStrayFolder(root);
    // Not the root's: a folder beside it with a name that starts alike, and one a link in it leads to.
    fs::create_directories(appSupport + "/incoming_folders_old/holiday");
    writeFile(appSupport + "/incoming_folders_old/holiday/keep.txt", "keep");
    fs::create_directories(appSupport + "/elsewhere");
    writeFile(appSupport + "/elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(appSupport + "/elsewhere", root + "/link");

    app.start();
    EXPECT_FALSE(fs::exists(root + "/holiday (1)"));
    EXPECT_EQ(readFile(root + "/album/song.mp3"), "music");
    EXPECT_EQ(readFile(appSupport + "/incoming_folders_old/holiday/keep.txt"), "keep");
    EXPECT_EQ(readFile(appSupport + "/elsewhere/keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(app.messagesWith("ts-windows-bbbbbb").size(), 1u);
    app.stop();
    drainEvents();
}

// A message store that cannot be read is set aside, and with it what its messages refer to: the sweep
// does not run, so neither the folder waiting for the user's decision nor any other staging folder goes.
TEST(StagingSweep, AfterAStoreThatWasSetAsideEveryStagingFolderStays) {
    PeerApp app{"aaaaaa"};
    const auto [root, storePath] = leavePendingAndStrayFolders(app);
    // One bad byte: the document ends in the middle.
    const std::string stored = readFile(storePath);
    writeFile(storePath, stored.substr(0, stored.size() - 1));

    app.start();
    EXPECT_TRUE(app.messagesWith("ts-windows-bbbbbb").empty()); // the store was not read
    EXPECT_EQ(readFile(root + "/album/song.mp3"), "music");
    EXPECT_EQ(readFile(root + "/holiday (1)/day 2/partial.jpg"), "part");
    app.stop();
    drainEvents();
}

// The first write after a store was set aside keeps it beside a fresh store holding only what was read,
// and later starts read that fresh store whole. The set-aside messages are still not in memory, so no
// start sweeps while the store is kept: the folder of the pending message that lives only in it stays,
// and so does every other staging folder.
TEST(StagingSweep, WhileASetAsideStoreIsKeptNoLaterStartSweeps) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    } rows[] = {
        {"the document ends in the middle", [](const std::string& stored) { return stored.substr(0, stored.size() - 1); }},
        {"the pending message does not read",
         [](const std::string& stored) {
             nlohmann::ordered_json document = nlohmann::ordered_json::parse(stored);
             document["messages"][0]["fileName"] = 5;
             return document.dump();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PeerApp app{"aaaaaa"};
        const auto [root, storePath] = leavePendingAndStrayFolders(app);
        writeFile(storePath, row.damage(readFile(storePath)));

        app.start(); // sets the store aside
        QCoro::waitFor(app.state->testAccess().messageStore().save()); // keeps it aside, writes a fresh one
        const QStringList aside = QDir(QString::fromStdString(fs::path(storePath).parent_path().string()))
                                      .entryList({QStringLiteral("messages.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        ASSERT_EQ(readFile(storePath).find("in-1"), std::string::npos);
        app.stop();
        drainEvents();

        app.start(); // reads the fresh store whole
        EXPECT_EQ(readFile(root + "/album/song.mp3"), "music") << "the pending folder of the kept store was swept";
        EXPECT_EQ(readFile(root + "/holiday (1)/day 2/partial.jpg"), "part") << "a staging folder was swept";
        app.stop();
        drainEvents();
    }
}

// Another store that does not read (a sibling beside the main file) holds the sweep too: its messages
// are not in memory, so the folders they refer to stay.
TEST(StagingSweep, AnotherStoreThatDoesNotReadHoldsTheSweep) {
    PeerApp app{"aaaaaa"};
    const auto [root, storePath] = leavePendingAndStrayFolders(app);
    const std::string stored = readFile(storePath);
    const std::string sibling = (fs::path(storePath).parent_path() /
                                 (std::string(MessageStore::kSiblingPrefix) + "old" + std::string(MessageStore::kSuffix)))
                                    .string();
    writeFile(sibling, stored.substr(0, stored.size() - 1));
    fs::remove(storePath);

    app.start();
    EXPECT_EQ(readFile(root + "/album/song.mp3"), "music") << "the pending folder of the unread store was swept";
    EXPECT_EQ(readFile(root + "/holiday (1)/day 2/partial.jpg"), "part") << "a staging folder was swept";
    app.stop();
    drainEvents();
}

} // namespace
} // namespace vantrel::transfer_test
