#include "state/local_file_resolver.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "storage/app_folders.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/incoming_files.h"
#include "storage/local_files.h"
#include "storage/media_previews.h"
#include "state/message_file_actions.h"
#include "state/message_store.h"
#include "state/received_folders.h"
#include "storage/receive_locations.h"
#include "state/state_services_fixture.h"
#include "state/storage_statistics.h"
#include "support/scoped_environment.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr char kPeer[] = "ts-windows-peer01";

void writeBytes(const fs::path& path, std::size_t count) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TransferMessage receivedImage(std::optional<std::string> localPath, std::int64_t bytes = 5) {
    TransferMessage message;
    message.id = "m1";
    message.contactId = kPeer;
    message.kind = TransferKind::image;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.fileName = "photo.jpg";
    message.bytes = bytes;
    message.localPath = std::move(localPath);
    return message;
}

// A host serving "tessary/file_actions" with fixed answers, recording the calls.
struct FileActionsHost {
    explicit FileActionsHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.emplace_back(call.method, *call.arguments.find("path")->asString());
                    result->success(call.method == "open" ? openAnswer : revealAnswer);
                });
    }

    engine::BinaryMessenger host;
    bool openAnswer = true;
    bool revealAnswer = true;
    std::vector<std::pair<std::string, std::string>> calls;
};

class LocalFileResolverTest : public ::testing::Test {
protected:
    std::string receiveFolder() const { return locations.receivedFilesDirectory(); }
    std::optional<TransferMessage> stored() const { return conversations.messageFor(kPeer, "m1"); }

    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    ReceiveLocations locations{fixture.services, folders, {}};
    Conversations conversations{fixture.services, "ts-windows-local1"};
    ConversationIdentityMerger merger{conversations};
    MessageStore store{fixture.services, folders, conversations, merger};
    StorageMeter meter{fixture.services, folders, locations};
    StorageStatistics statistics{fixture.services, meter, conversations, store};
    MediaPreviews previews{fixture.services, folders};
    IdentityProfile identity{fixture.services, folders};
    IncomingFiles incomingFiles{identity, locations, previews};
    LocalFileResolver resolver{fixture.services, folders,    conversations, store,        locations,
                               previews,         statistics, identity,      incomingFiles};
    ReceivedFolders receivedFolders{fixture.services, conversations, store, locations, resolver, statistics, englishText};
    MessageFileActions fileActions{fixture.services, locations, resolver, receivedFolders};
};

TEST(LocalFileRulesTest, CanonicalNames) {
    const std::pair<const char*, const char*> names[] = {
        {"Photo (1).JPG", "photo.jpg"},  {"notes (12)", "notes"},    {"a (1) (2).jpg", "a (1).jpg"},
        {"x/y:z\\w.png", "x_y_z_w.png"}, {"a (b).jpg", "a (b).jpg"}, {"v (3).tar.gz", "v (3).tar.gz"},
    };
    for (const auto& [name, canonical] : names) {
        EXPECT_EQ(canonicalFileNameForMatch(name), canonical) << name;
    }
}

TEST(LocalFileRulesTest, SandboxRemapMovesAPathIntoThisHome) {
    const std::string home = "/home/new";
    const struct {
        const char* path;
        std::optional<std::string> remapped;
    } cases[] = {
        {"/home/old/Documents/Vantrel/photo.jpg", "/home/new/Documents/Vantrel/photo.jpg"},
        {"/Users/old/Library/Caches/x.png", "/home/new/Library/Caches/x.png"},
        {"/home/new/Documents/a/tmp/b.jpg", "/home/new/tmp/b.jpg"}, // the same place: the next marker
        {"/home/new/Documents/same.jpg", std::nullopt},
        {"/srv/media/photo.jpg", std::nullopt},
        {"", std::nullopt},
        {"content://media/Documents/1", std::nullopt},
        {"photos://asset/Documents/1", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(remapSandboxAbsolutePath(each.path, home), each.remapped) << each.path;
    }
    EXPECT_EQ(remapSandboxAbsolutePath("/home/old/Documents/a.jpg", ""), std::nullopt);
}

// A profile restored under another user name keeps paths of the other home: the same place in this
// home is tried (also under the renamed product folder), then used to find the file, and only a file
// of the message's size is taken.
TEST_F(LocalFileResolverTest, PathUnderAnotherHomeIsFoundAtTheSamePlaceInThisHome) {
    const std::string home = fixture.folders.root() + "/home/me";
    const ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home));
    writeBytes(home + "/Documents/Vantrel/photo.jpg", 5);
    writeBytes(home + "/Documents/Vantrel/renamed.jpg", 5);
    writeBytes(home + "/Documents/Vantrel/other.jpg", 9);

    const TransferMessage message = receivedImage("/home/someone/Documents/Vantrel/photo.jpg");
    conversations.appendMessage(message);
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(message, true)), home + "/Documents/Vantrel/photo.jpg");
    EXPECT_EQ(stored()->localPath, home + "/Documents/Vantrel/photo.jpg");

    TransferMessage renamed = receivedImage("/home/someone/Documents/Pellix/renamed.jpg");
    renamed.id = "m2";
    renamed.fileName = "renamed.jpg";
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(renamed, false)),
              home + "/Documents/Vantrel/renamed.jpg");

    TransferMessage otherSize = receivedImage("/home/someone/Documents/Vantrel/other.jpg");
    otherSize.id = "m3";
    otherSize.fileName = "other.jpg";
    EXPECT_FALSE(QCoro::waitFor(resolver.resolveReadableLocalPath(otherSize, false)));

    // Finding by name answers the same place in this home before searching any folder.
    EXPECT_EQ(QCoro::waitFor(resolver.locateReceivedFileByName("x.jpg", TransferKind::image,
                                                               "/home/someone/Documents/Vantrel/photo.jpg", 5)),
              home + "/Documents/Vantrel/photo.jpg");
    EXPECT_FALSE(QCoro::waitFor(resolver.locateReceivedFileByName("x.jpg", TransferKind::image,
                                                                  "/home/someone/Documents/Vantrel/other.jpg", 5)));
}

TEST_F(LocalFileResolverTest, FileInTheRenamedProductFolderIsFoundAndWrittenBack) {
    const std::string moved = fixture.folders.downloads() + "/Vantrel/photo.jpg";
    writeBytes(moved, 5);
    const TransferMessage message = receivedImage(fixture.folders.downloads() + "/Pellix/photo.jpg");
    conversations.appendMessage(message);

    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(message, false)), moved);
    EXPECT_EQ(stored()->localPath, message.localPath); // not persisted

    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(message, true)), moved);
    EXPECT_EQ(stored()->localPath, moved);
    EXPECT_TRUE(isPresentPreview(previews.mediaPreviewFile(message)));
    EXPECT_EQ(fixture.notifications, 1);
}

TEST_F(LocalFileResolverTest, FileWithAClashSuffixIsFoundByNameOnlyWithTheSameSize) {
    writeBytes(receiveFolder() + "/photo.jpg", 99);           // same name, another file
    writeBytes(receiveFolder() + "/deeper/photo (1).jpg", 5); // the received one
    const TransferMessage message = receivedImage(receiveFolder() + "/gone/photo.jpg");
    conversations.appendMessage(message);

    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(message, true)),
              receiveFolder() + "/deeper/photo (1).jpg");

    const TransferMessage unrelated = receivedImage(receiveFolder() + "/gone/photo.jpg", 7);
    EXPECT_FALSE(QCoro::waitFor(
        resolver.locateReceivedFileByName("photo.jpg", TransferKind::image, unrelated.localPath, 7)));
    EXPECT_EQ(QCoro::waitFor(resolver.locateReceivedFileByName("photo.jpg", TransferKind::image, std::nullopt,
                                                               std::nullopt)),
              receiveFolder() + "/photo.jpg");
}

// After the load: images and videos are pointed at their moved files and the store is saved; a preview
// is no file to point a message at, and other kinds are not looked at.
TEST_F(LocalFileResolverTest, RepairPointsImagesAtTheirMovedFilesOnly) {
    const std::string moved = fixture.folders.downloads() + "/Vantrel/photo.jpg";
    writeBytes(moved, 5);
    const TransferMessage image = receivedImage(fixture.folders.downloads() + "/Pellix/photo.jpg");
    conversations.appendMessage(image);
    TransferMessage previewed = receivedImage(receiveFolder() + "/gone/other.jpg");
    previewed.id = "m2";
    previewed.fileName = "other.jpg";
    writeBytes(previews.mediaPreviewFile(previewed), 5);
    conversations.appendMessage(previewed);
    TransferMessage file = image;
    file.id = "m3";
    file.kind = TransferKind::file;
    conversations.appendMessage(file);

    EXPECT_TRUE(QCoro::waitFor(resolver.repairStaleMessageLocalPaths()));
    EXPECT_EQ(stored()->localPath, moved);
    EXPECT_EQ(conversations.messageFor(kPeer, "m2")->localPath, previewed.localPath);
    EXPECT_EQ(conversations.messageFor(kPeer, "m3")->localPath, file.localPath);
    std::ifstream saved(store.path(), std::ios::binary);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(saved), {}).find(moved), std::string::npos);
    EXPECT_FALSE(QCoro::waitFor(resolver.repairStaleMessageLocalPaths())); // nothing left to change
}

TEST_F(LocalFileResolverTest, InlinePayloadIsWrittenOutWhenOpenedAndRecorded) {
    FileActionsHost host(fixture.messenger);
    const std::string written = incomingFiles.directoryFor(TransferKind::file) + "/photo.jpg";
    TransferMessage message = receivedImage(std::nullopt);
    message.kind = TransferKind::file;
    message.payloadBase64 = "YWJj";
    conversations.appendMessage(message);

    EXPECT_TRUE(QCoro::waitFor(fileActions.openMessageFile(message)));

    EXPECT_EQ(stored()->localPath, written);
    std::ifstream file(written, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "abc");
    // The storage figures are refreshed after the file was written, then the file is opened.
    EXPECT_EQ(host.calls, (std::vector<std::pair<std::string, std::string>>{
                              {"storageStats", fixture.folders.appSupport()}, {"open", written}}));
}

// A sent or failed file whose original was moved away is written out again from its payload when it
// is opened or shown. The copy goes where the payload writer puts files (the receive folder of its
// kind), but the message stays outgoing with its status: a failed one keeps its cause and its Resend,
// and its bubble still names the original location.
TEST_F(LocalFileResolverTest, OutgoingFileWrittenAgainFromItsPayloadKeepsItsDirectionAndStatus) {
    FileActionsHost host(fixture.messenger);
    const struct {
        const char* id;
        TransferStatus status;
        bool show;
    } cases[] = {
        {"sent-opened", TransferStatus::sent, false},
        {"failed-opened", TransferStatus::failed, false},
        {"sent-shown", TransferStatus::sent, true},
        {"failed-shown", TransferStatus::failed, true},
    };
    for (const auto& each : cases) {
        TransferMessage message = receivedImage(fixture.folders.root() + "/moved-away/notes.txt", 3);
        message.id = each.id;
        message.kind = TransferKind::file;
        message.direction = TransferDirection::outgoing;
        message.status = each.status;
        message.fileName = "notes.txt";
        message.payloadBase64 = "YWJj";
        if (each.status == TransferStatus::failed) {
            message.failureReason = TransferFailureReason::connectionLost;
        }
        conversations.appendMessage(message);

        EXPECT_TRUE(QCoro::waitFor(each.show ? fileActions.revealMessageFile(message)
                                             : fileActions.openMessageFile(message)))
            << each.id;

        const std::optional<TransferMessage> rebuilt = conversations.messageFor(kPeer, each.id);
        ASSERT_TRUE(rebuilt) << each.id;
        EXPECT_EQ(rebuilt->direction, TransferDirection::outgoing) << each.id;
        EXPECT_EQ(rebuilt->status, each.status) << each.id;
        EXPECT_EQ(rebuilt->failureReason, message.failureReason) << each.id;
        EXPECT_EQ(conversations.canResendMessage(*rebuilt), each.status == TransferStatus::failed) << each.id;
        EXPECT_EQ(resolver.savedLocationLabelFor(*rebuilt), "Original location on this device") << each.id;
        ASSERT_TRUE(rebuilt->localPath) << each.id;
        EXPECT_EQ(fs::path(*rebuilt->localPath).parent_path(),
                  incomingFiles.directoryFor(TransferKind::file));
        std::ifstream file(*rebuilt->localPath, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "abc") << each.id;
    }
}

// The media library keeps its copies under the documents folder's product folder (also the earlier
// product's), which the search by name walks: a received video whose download is gone is never pointed
// at the library's copy, neither when it is looked at nor by the start-up repair, while the same file
// elsewhere in that folder is still found.
TEST_F(LocalFileResolverTest, SearchByNameNeverTakesTheMediaLibrarysCopy) {
    const std::string documents = fixture.folders.documents();
    const std::string download = receiveFolder() + "/clip.mp4";
    TransferMessage video = receivedImage(download, 7);
    video.kind = TransferKind::video;
    video.fileName = "clip.mp4";
    conversations.appendMessage(video);
    for (const char* product : {"Vantrel", "Pellix"}) {
        const std::string libraryCopy =
            documents + "/" + std::string(product) + "/MediaLibrary/Videos/clip.mp4";
        writeBytes(libraryCopy, 7);

        EXPECT_FALSE(QCoro::waitFor(resolver.resolveReadableLocalPath(video, true))) << product;
        EXPECT_FALSE(
            QCoro::waitFor(resolver.locateReceivedFileByName("clip.mp4", TransferKind::video, download, 7)))
            << product;
        EXPECT_FALSE(QCoro::waitFor(resolver.repairStaleMessageLocalPaths())) << product;
        EXPECT_EQ(stored()->localPath, download) << product;
        fs::remove(libraryCopy);
    }

    const std::string sorted = documents + "/Vantrel/Sorted/clip.mp4";
    writeBytes(sorted, 7);
    writeBytes(documents + "/Vantrel/MediaLibrary/Videos/clip.mp4", 7);
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(video, true)), sorted);
    EXPECT_EQ(stored()->localPath, sorted);
}

// A picture of a group without a path of its own (not written, or its path lost) resolves to its own
// preview or its own file (by name and size) or to nothing; never to the first picture's file, which
// the message's own path names. Its preview is never made from another picture, and the start-up
// repair stores no other picture's path for it.
TEST_F(LocalFileResolverTest, PictureWithoutAPathOfItsOwnNeverTakesTheFirstPicturesFile) {
    const std::string first = receiveFolder() + "/a.jpg";
    writeBytes(first, 5);
    TransferMessage group = receivedImage(first, 11);
    group.fileName = "2 pictures";
    group.attachments = {{"a.jpg", 5, std::nullopt, first}, {"b.jpg", 6, std::nullopt, std::nullopt}};
    conversations.appendMessage(group);
    const TransferAttachment second = group.attachments[1];

    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(group, true, second)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPathForPreview(group, second)), std::nullopt);
    EXPECT_FALSE(isPresentPreview(previews.mediaPreviewFile(group, "b.jpg")));
    EXPECT_FALSE(QCoro::waitFor(resolver.repairStaleMessageLocalPaths()));
    EXPECT_EQ(stored()->attachments[1].localPath, std::nullopt);
    EXPECT_EQ(QCoro::waitFor(resolver.attachmentFilePath(group, second)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(group, true, group.attachments[0])), first);

    // Its own file, found by name and size, is its answer and becomes its path alone.
    const std::string own = receiveFolder() + "/sorted/b.jpg";
    writeBytes(own, 6);
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(group, true, second)), own);
    EXPECT_EQ(stored()->attachments[0].localPath, first);
    EXPECT_EQ(stored()->attachments[1].localPath, own);
}

// Two pictures of a group may share a name: the file found for one is written into that one only, and
// neither shows the other.
TEST_F(LocalFileResolverTest, PicturesSharingANameKeepTheirOwnFiles) {
    const std::string first = receiveFolder() + "/photo.jpg";
    writeBytes(first, 5);
    const std::string moved = receiveFolder() + "/sorted/photo (1).jpg";
    writeBytes(moved, 6);
    TransferMessage group = receivedImage(first, 11);
    group.attachments = {{"photo.jpg", 5, std::nullopt, first},
                         {"photo.jpg", 6, std::nullopt, receiveFolder() + "/photo (1).jpg"}};
    conversations.appendMessage(group);

    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(group, true, group.attachments[1])), moved);
    EXPECT_EQ(stored()->localPath, first);
    EXPECT_EQ(stored()->attachments[0].localPath, first);
    EXPECT_EQ(stored()->attachments[1].localPath, moved);

    // Neither takes the other's preview copy: under one name their copies would be one file.
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(group, true, group.attachments[0])), first);
    EXPECT_EQ(previews.mediaPreviewFile(group, "photo.jpg"), "");
    fs::remove(moved);
    const TransferMessage now = *stored();
    EXPECT_EQ(QCoro::waitFor(resolver.resolveReadableLocalPath(now, false, now.attachments[1])), std::nullopt)
        << "the second picture's file is gone, and the first picture is not its stand-in";
}

// Pictures written out again from their payloads: each answers its own file.
TEST_F(LocalFileResolverTest, PicturesWrittenAgainFromTheirPayloadsAnswerTheirOwnFiles) {
    TransferMessage group = receivedImage(std::nullopt, 3);
    group.direction = TransferDirection::outgoing;
    group.status = TransferStatus::sent;
    group.payloadBase64 = "YQ==";                                                                 // "a"
    group.attachments = {{"a.jpg", 1, "YQ==", std::nullopt}, {"b.jpg", 2, "YmI=", std::nullopt}}; // "a", "bb"
    conversations.appendMessage(group);

    const std::optional<std::string> path =
        QCoro::waitFor(resolver.attachmentFilePath(group, group.attachments[1]));
    ASSERT_TRUE(path);
    std::ifstream file(*path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "bb");
    EXPECT_EQ(fs::path(*path).filename(), "b.jpg");
}

TEST_F(LocalFileResolverTest, FolderThatTheHostCannotOpenShowsTheReceiveFolder) {
    FileActionsHost host(fixture.messenger);
    host.openAnswer = false;
    const std::string folder = receiveFolder() + "/Holiday";
    fs::create_directories(folder);
    TransferMessage message = receivedImage(folder);
    message.kind = TransferKind::folderZip;

    EXPECT_TRUE(QCoro::waitFor(fileActions.openMessageFile(message)));
    EXPECT_EQ(host.calls, (std::vector<std::pair<std::string, std::string>>{{"open", folder},
                                                                            {"reveal", receiveFolder()}}));
}

TEST_F(LocalFileResolverTest, NothingServedMeansFalse) {
    const std::string file = receiveFolder() + "/photo.jpg";
    writeBytes(file, 5);
    EXPECT_FALSE(QCoro::waitFor(fileActions.openMessageFile(receivedImage(file))));
    EXPECT_FALSE(QCoro::waitFor(fileActions.openStorageLocation()));
    EXPECT_TRUE(fs::is_directory(receiveFolder()));
}

TEST_F(LocalFileResolverTest, SavedLocationLabels) {
    TransferMessage outgoing = receivedImage(std::nullopt);
    outgoing.direction = TransferDirection::outgoing;
    outgoing.status = TransferStatus::failed;
    TransferMessage pending = receivedImage(std::nullopt);
    pending.status = TransferStatus::pending;
    TransferMessage rejected = receivedImage(std::nullopt);
    rejected.status = TransferStatus::rejected;
    TransferMessage photos = receivedImage("photos://asset/1");
    TransferMessage cancelled = receivedImage(std::nullopt);
    cancelled.status = TransferStatus::cancelled;

    EXPECT_EQ(resolver.savedLocationLabelFor(outgoing), "Original location on this device");
    EXPECT_EQ(resolver.savedLocationLabelFor(pending), "Will save to " + receiveFolder() + " after receiving");
    EXPECT_EQ(resolver.savedLocationLabelFor(rejected), "Not saved");
    EXPECT_EQ(resolver.savedLocationLabelFor(photos), "System photos");
    EXPECT_EQ(resolver.savedLocationLabelFor(cancelled), receiveFolder());
}

// Each received message names the folder its own file (or folder) is in: choosing another receive
// folder later moves no file, so earlier messages keep naming theirs; a message without a file names
// the receive folder of its kind.
TEST_F(LocalFileResolverTest, SavedLocationIsTheFolderOfTheMessagesOwnFile) {
    const std::string before = receiveFolder();
    const TransferMessage earlierFile = receivedImage(before + "/photo.jpg");
    TransferMessage earlierFolder = receivedImage(before + "/project");
    earlierFolder.kind = TransferKind::folderZip;
    const std::string chosen = fixture.folders.documents() + "/Chosen";
    locations.restore(nlohmann::ordered_json{{"commonPath", chosen}, {"categoryPaths", nlohmann::ordered_json::object()}},
                      nlohmann::ordered_json::object());
    ASSERT_EQ(receiveFolder(), chosen);

    EXPECT_EQ(resolver.savedLocationLabelFor(earlierFile), before);
    EXPECT_EQ(resolver.savedLocationLabelFor(earlierFolder), before);
    EXPECT_EQ(resolver.savedLocationLabelFor(receivedImage(chosen + "/sub/later.jpg")), chosen + "/sub");
    EXPECT_EQ(resolver.savedLocationLabelFor(receivedImage(std::nullopt)), chosen);
}

// An internal folder is never a saved location: a folder still arriving lies in the application's
// staging folder, and a received folder archive waits there until it is opened.
TEST_F(LocalFileResolverTest, SavedLocationNeverNamesTheApplicationsOwnFolders) {
    const std::string staging = folders.incomingFoldersDirectory() + "/Holiday.tar.gz";
    TransferMessage arriving = receivedImage(staging);
    arriving.kind = TransferKind::folderZip;
    arriving.status = TransferStatus::receiving;
    TransferMessage paused = arriving;
    paused.status = TransferStatus::paused;
    TransferMessage unopened = arriving;
    unopened.status = TransferStatus::received;
    TransferMessage arrivingFile = receivedImage(receiveFolder() + "/sub/photo.jpg");
    arrivingFile.status = TransferStatus::receiving;

    EXPECT_EQ(resolver.savedLocationLabelFor(arriving), receiveFolder());
    EXPECT_EQ(resolver.savedLocationLabelFor(paused), receiveFolder());
    EXPECT_EQ(resolver.savedLocationLabelFor(unopened), receiveFolder());
    EXPECT_EQ(resolver.savedLocationLabelFor(arrivingFile), receiveFolder());
    EXPECT_EQ(resolver.savedLocationLabelFor(receivedImage(receiveFolder() + "/sub/photo.jpg")),
              receiveFolder() + "/sub");
}

TEST(TransferMessageOpenableTest, Rules) {
    const auto message = [](TransferDirection direction, TransferStatus status,
                            std::optional<std::string> path) {
        TransferMessage result = receivedImage(std::move(path));
        result.direction = direction;
        result.status = status;
        return result;
    };
    using D = TransferDirection;
    using S = TransferStatus;
    EXPECT_FALSE(LocalFileResolver::transferMessageOpenable(message(D::incoming, S::receiving, "/x")));
    EXPECT_TRUE(LocalFileResolver::transferMessageOpenable(message(D::incoming, S::received, "/x")));
    EXPECT_TRUE(LocalFileResolver::transferMessageOpenable(message(D::outgoing, S::sent, "")));
    EXPECT_FALSE(LocalFileResolver::transferMessageOpenable(message(D::outgoing, S::paused, "/x")));
    EXPECT_FALSE(LocalFileResolver::transferMessageOpenable(message(D::outgoing, S::sent, std::nullopt)));
    TransferMessage text = message(D::incoming, S::received, "/x");
    text.kind = TransferKind::text;
    EXPECT_FALSE(LocalFileResolver::transferMessageOpenable(text));
}

} // namespace
} // namespace vantrel
