#include "app/cloud_playback.h"

#include <memory>
#include <set>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/secret_store.h"
#include "media/media_playback_service.h"
#include "support/ends_stopped.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// What the drive below saw.
struct DriveLog {
    int downloads = 0;
    // How long asking for a stream address takes, on the fake clock.
    std::chrono::milliseconds streamDelay{0};
};

// A drive that offers a stream address for every playable file and downloads 3072 bytes (its account
// and the item's id, then "x"), reporting half of them on the way.
class StreamingProvider final : public CloudDriveProvider {
public:
    const TaskLifetime& taskLifetime() const override { return m_tasks; }
    StreamingProvider(DriveLog& log, FakeClock& clock, std::string accountId)
        : m_log(log), m_clock(clock), m_accountId(std::move(accountId)) {}
    std::string id() const override { return "dropbox"; }
    std::string displayName() const override { return "Dropbox"; }
    bool isSignedIn() const override { return true; }
    std::optional<std::string> signedInEmail() const override { return std::nullopt; }
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return true; }
    OwnedTask<CloudResult<bool>> signIn() override { co_return true; }
    OwnedTask<CloudResult<bool>> signInSilently() override { co_return true; }
    OwnedTask<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string>) override {
        co_return std::vector<CloudDriveItem>{};
    }
    OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy, std::string remoteId,
                                                     std::string name, std::optional<std::string>,
                                                     std::string saveDirectory,
                                                     CloudProgress onProgress) override {
        ++m_log.downloads;
        if (onProgress) {
            static_cast<void>(onProgress(1536, 3072));
        }
        const std::string path = saveDirectory + "/" + name;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly)) {
            co_return cloudError("cannot write");
        }
        file.write(QByteArray::fromStdString(m_accountId + remoteId).leftJustified(3072, 'x'));
        co_return path;
    }
    OwnedTask<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy, std::string, std::optional<std::string>,
                                                      std::string, std::optional<std::string>, CloudProgress) override {
        co_return cloudError("not here");
    }
    OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string, std::optional<std::string>) override {
        co_return cloudError("not here");
    }
    OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override {
        if (m_log.streamDelay > 0ms) {
            co_await m_clock.delay(m_log.streamDelay);
        }
        co_return std::optional<std::string>("http://127.0.0.1:9/" + item.name);
    }

private:
    DriveLog& m_log;
    FakeClock& m_clock;
    std::string m_accountId;
    TaskLifetime m_tasks; // last: the tasks stop before the members go
};

std::vector<std::string> displayNames(const std::vector<MediaFileRef>& files) {
    std::vector<std::string> names;
    for (const MediaFileRef& file : files) {
        names.push_back(file.displayName);
    }
    return names;
}

class CloudPlaybackTest : public ::testing::Test {
protected:
    CloudDriveItem file(std::string name) {
        CloudDriveItem made;
        made.id = "/" + name;
        made.name = name;
        made.sizeBytes = 3072;
        return made;
    }
    std::string addAccount() {
        CloudResult<CloudAccount> added =
            QCoro::waitFor(store.addAccount("Dropbox", nlohmann::ordered_json::object(), CloudProviderType::dropbox));
        return added ? added.value().id : std::string();
    }

    FakeClock clock;
    TempFolder folder;
    MemorySecretStore secrets;
    QNetworkAccessManager network;
    DriveLog log;
    CloudAccountStore store{folder.path(), secrets, clock};
    CloudFolderCache cache{folder.path(), clock};
    CloudDriveService drives{
        store, cache, clock, network,
        [this](const CloudAccount& account) -> QCoro::Task<std::unique_ptr<CloudDriveProvider>> {
            co_return std::make_unique<StreamingProvider>(log, clock, account.id);
        }};
    // No player exists here: every start is refused, the stream address too.
    MediaPlaybackService player{MediaPlayerFactory{}};
    CloudPlayback playback{drives, &player, clock, [this] { return folder.path(); }};
};

TEST_F(CloudPlaybackTest, ARefusedStreamFallsBackToAPlayCacheCopyWithTheStatusesOnTheWay) {
    const std::string account = addAccount();
    std::vector<CloudOpenStatus::Step> steps;
    std::optional<CloudOpenStatus> progress;
    CloudOpenStatusCallback onStatus = [&](const CloudOpenStatus& status) {
        steps.push_back(status.step);
        if (status.step == CloudOpenStatus::Step::progress) {
            progress = status;
        }
    };
    CloudResult<CloudOpenOutcome> opened =
        QCoro::waitFor(playback.open(account, {}, file("song.mp3"), onStatus));
    using Step = CloudOpenStatus::Step;
    const std::vector<Step> expected{Step::opening, Step::connecting, Step::streamRefused, Step::downloading,
                                     Step::progress};
    EXPECT_EQ(steps, expected);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->received, 1536);
    EXPECT_EQ(progress->total, 3072);
    EXPECT_EQ(log.downloads, 1);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_TRUE(opened.value().forPlayer);
    const std::string copy =
        CloudPlayback::playCacheFolder(folder.path(), account, "/song.mp3") + "/song.mp3";
    EXPECT_EQ(opened.value().file.localPath, copy) << "the play-cache copy goes to the player";

    // A complete copy of that item is used again, without a download.
    const std::shared_ptr<CloudDriveProvider> provider = QCoro::waitFor(drives.providerForAccount(account));
    ASSERT_NE(provider, nullptr);
    CloudResult<MediaFileRef> again =
        QCoro::waitFor(playback.resolveToMediaRef(account, file("song.mp3"), provider, {}, false));
    ASSERT_TRUE(again);
    EXPECT_EQ(log.downloads, 1);
    EXPECT_EQ(again.value().localPath, copy);
    EXPECT_EQ(again.value().id, "cloud_play_/song.mp3");
    EXPECT_TRUE(again.value().isTemporary);
    EXPECT_EQ(again.value().kind, MediaFileKind::audio);
    EXPECT_EQ(again.value().bytes, 3072);
}

TEST_F(CloudPlaybackTest, AnAudioFileStartsItsFolderQueueAndTheRestIsAppendedInFolderOrderFromIt) {
    const std::string account = addAccount();
    const std::vector<CloudDriveItem> folder{file("a.mp3"), file("b.mp3"), file("clip.mp4"), file("c.mp3"),
                                             file("d.mp3")};
    CloudResult<CloudOpenOutcome> opened = QCoro::waitFor(playback.open(account, folder, file("c.mp3"), {}));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened.value().file.displayName, "c.mp3");
    EXPECT_TRUE(opened.value().withFolderQueue);
    // The player starts with the chosen file; the queue reaches it as it grows.
    const MediaFileRef chosen = opened.value().file;
    static_cast<void>(QCoro::waitFor(player.play(chosen, {chosen})));
    const std::vector<std::string> expected{"c.mp3", "d.mp3", "a.mp3", "b.mp3"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.queue().size() == 4; }, 2000));
    EXPECT_EQ(displayNames(player.queue()), expected) << "the video is left out";
    // The player, whenever it starts, takes the queue as far as it has grown.
    const std::optional<std::vector<MediaFileRef>> queue = playback.folderQueueOf(opened.value().file);
    ASSERT_TRUE(queue);
    EXPECT_EQ(displayNames(*queue), expected);

    // A video plays alone, whatever folder it is in.
    CloudResult<CloudOpenOutcome> video = QCoro::waitFor(playback.open(account, folder, file("clip.mp4"), {}));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video.value().forPlayer);
    EXPECT_EQ(video.value().file.kind, MediaFileKind::video);
    EXPECT_FALSE(video.value().withFolderQueue);
    EXPECT_FALSE(playback.folderQueueOf(video.value().file));
    EXPECT_FALSE(playback.folderQueueOf(opened.value().file)) << "the folder's play is not the last one";
}

// A newer play takes over from an older one whose folder queue still grows: the older walk stops, so
// its queue never replaces the newer one in the playback.
TEST_F(CloudPlaybackTest, ANewerPlayEndsTheGrowingOfAnOlderFoldersQueue) {
    const std::string account = addAccount();
    log.streamDelay = 100ms;
    OwnedTask<CloudResult<CloudOpenOutcome>> opening =
        playback.open(account, {file("a.mp3"), file("b.mp3"), file("c.mp3")}, file("b.mp3"), {});
    clock.advance(100ms);
    CloudResult<CloudOpenOutcome> older = QCoro::waitFor(std::move(opening));
    ASSERT_TRUE(older) << older.message();
    ASSERT_EQ(displayNames(playback.folderQueueOf(older.value().file).value_or(std::vector<MediaFileRef>{})),
              std::vector<std::string>{"b.mp3"})
        << "c is still being resolved";

    log.streamDelay = 0ms;
    CloudResult<CloudOpenOutcome> newer =
        QCoro::waitFor(playback.open(account, {file("x.mp3"), file("y.mp3")}, file("x.mp3"), {}));
    ASSERT_TRUE(newer) << newer.message();
    static_cast<void>(QCoro::waitFor(player.play(newer.value().file, {newer.value().file})));
    const std::vector<std::string> newerQueue{"x.mp3", "y.mp3"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.queue().size() == 2; }, 2000));
    EXPECT_EQ(displayNames(player.queue()), newerQueue);

    clock.advance(1s); // the older walk's entries would resolve now
    EXPECT_EQ(displayNames(player.queue()), newerQueue) << "the older walk handed nothing over";
    EXPECT_EQ(displayNames(playback.folderQueueOf(newer.value().file).value_or(std::vector<MediaFileRef>{})),
              newerQueue);
    EXPECT_FALSE(playback.folderQueueOf(older.value().file));
}

// The playback gets the folder's queue only while it plays one of the folder's files: a player that
// started with the queue as it was then gets what grew meanwhile, and a library song played since keeps
// its own queue.
TEST_F(CloudPlaybackTest, TheFolderQueueReachesAPlayerThatStartedWithLessAndNeverALibrarySongsPlay) {
    const std::string account = addAccount();
    const std::vector<CloudDriveItem> folder{file("a.mp3"), file("b.mp3"), file("c.mp3")};
    CloudResult<CloudOpenOutcome> opened = QCoro::waitFor(playback.open(account, folder, file("a.mp3"), {}));
    ASSERT_TRUE(opened) << opened.message();
    const std::vector<std::string> whole{"a.mp3", "b.mp3", "c.mp3"};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return playback.folderQueueOf(opened.value().file).value_or(std::vector<MediaFileRef>{}).size() == 3; },
        2000));
    EXPECT_TRUE(player.queue().empty()) << "nothing of the folder plays yet";

    // The player starts with the queue it took before the walk ended.
    const MediaFileRef first = opened.value().file;
    static_cast<void>(QCoro::waitFor(player.play(first, {first})));
    EXPECT_EQ(displayNames(player.queue()), whole) << "what grew while the player started reaches it";

    // A library song, played while a newer folder walk still resolves its entries.
    log.streamDelay = 100ms;
    OwnedTask<CloudResult<CloudOpenOutcome>> opening =
        playback.open(account, {file("x.mp3"), file("y.mp3")}, file("x.mp3"), {});
    clock.advance(100ms);
    ASSERT_TRUE(QCoro::waitFor(std::move(opening)));
    const QString songPath = QDir(QString::fromStdString(this->folder.path())).filePath("library.mp3");
    QFile song(songPath);
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.close();
    MediaFileRef librarySong;
    librarySong.id = "library-song";
    librarySong.displayName = "library.mp3";
    librarySong.localPath = songPath.toStdString();
    MediaFileRef libraryNext = librarySong;
    libraryNext.id = "library-next";
    libraryNext.displayName = "next.mp3";
    static_cast<void>(QCoro::waitFor(player.play(librarySong, {librarySong, libraryNext})));
    clock.advance(1s); // y resolves now
    const std::vector<std::string> libraryQueue{"library.mp3", "next.mp3"};
    EXPECT_EQ(displayNames(player.queue()), libraryQueue) << "the folder walk left the library song's queue alone";
}

TEST_F(CloudPlaybackTest, AFileThatIsNotPlayableIsFetchedIntoThePlayCacheNeverStreamed) {
    const std::string account = addAccount();
    CloudResult<CloudOpenOutcome> opened = QCoro::waitFor(playback.open(account, {}, file("report.pdf"), {}));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_FALSE(opened.value().forPlayer);
    EXPECT_EQ(opened.value().file.localPath,
              CloudPlayback::playCacheFolder(folder.path(), account, "/report.pdf") + "/report.pdf");
    EXPECT_EQ(opened.value().file.kind, MediaFileKind::document);

    CloudResult<CloudOpenOutcome> missing = QCoro::waitFor(playback.open("nobody", {}, file("a.pdf"), {}));
    ASSERT_FALSE(missing);
    // The screen puts the kind in the user's language; no "Bad state: " text reaches it.
    EXPECT_EQ(missing.error().kind, CloudFailure::accountUnavailable);
}

// "cover.jpg" of a second folder or account is another file: it gets a copy of its own, under its own
// name, and never shows the first one.
TEST_F(CloudPlaybackTest, ItemsOfTheSameNameInTwoFoldersOrAccountsGetCopiesOfTheirOwn) {
    const std::string first = addAccount();
    const std::string second = addAccount();
    CloudDriveItem cover = file("cover.jpg");
    cover.id = "/music/cover.jpg";
    CloudDriveItem otherCover = file("cover.jpg");
    otherCover.id = "/photos/cover.jpg";
    const std::vector<std::pair<std::string, CloudDriveItem>> opens{
        {first, cover}, {first, otherCover}, {second, cover}};
    std::set<std::string> paths;
    for (const auto& [account, item] : opens) {
        SCOPED_TRACE(account + item.id);
        CloudResult<CloudOpenOutcome> opened = QCoro::waitFor(playback.open(account, {}, item, {}));
        ASSERT_TRUE(opened) << opened.message();
        const std::string& path = opened.value().file.localPath.value_or("");
        EXPECT_TRUE(path.ends_with("/cover.jpg")) << path;
        paths.insert(path);
        QFile copy(QString::fromStdString(path));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll().startsWith(QByteArray::fromStdString(account + item.id)));
    }
    EXPECT_EQ(paths.size(), opens.size());
    EXPECT_EQ(log.downloads, 3);
}

// The helper goes away (the application closes) while it waits for the drive: the task ends without
// touching it, and nothing is downloaded or played for it.
TEST_F(CloudPlaybackTest, AHelperThatGoesAwayMidOpenIsNotTouchedAfterwards) {
    const std::string account = addAccount();
    log.streamDelay = 100ms;
    auto helper = std::make_unique<CloudPlayback>(drives, &player, clock, [this] { return folder.path(); });
    OwnedTask<CloudResult<CloudOpenOutcome>> opening = helper->open(account, {}, file("song.mp3"), {});
    helper.reset();
    clock.advance(100ms);
    EXPECT_TRUE(endsStopped(std::move(opening)));
    EXPECT_EQ(log.downloads, 0);
}

} // namespace
} // namespace vantrel
