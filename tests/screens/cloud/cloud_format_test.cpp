#include "screens/cloud/cloud_format.h"

#include <gtest/gtest.h>

#include "app/cloud_playback.h"
#include "app/cloud_thumbnail_cache.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_upload_button.h"

namespace vantrel {
namespace {

// The texts in Chinese (Simplified), as the screens are written, and in German.
const CloudTexts zh{AppLocalizations::forLanguageCode("zh-Hans")};
const CloudTexts de{AppLocalizations::forLanguageCode("de")};

std::shared_ptr<CloudTransferTask> task(CloudTransferStatus status) {
    auto made = std::make_shared<CloudTransferTask>();
    made->status = status;
    return made;
}

CloudDriveItem item(std::string id) {
    CloudDriveItem made;
    made.id = id;
    made.name = id + ".mp3";
    return made;
}

std::vector<std::string> ids(const std::vector<CloudDriveItem>& items) {
    std::vector<std::string> result;
    for (const CloudDriveItem& entry : items) {
        result.push_back(entry.id);
    }
    return result;
}

TEST(CloudFormatTest, SizesSpeedsAndProgressReadAsTheScreensShowThem) {
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(cloudSizeText(bytes), QString::fromUtf8(text)) << bytes;
    }
    const std::pair<double, const char*> speeds[] = {
        {0, ""}, {-3, ""}, {1023.6, "1024 B/s"}, {1536, "1.5 KB/s"}, {3 * 1048576.0, "3.0 MB/s"}};
    for (const auto& [speed, text] : speeds) {
        EXPECT_EQ(cloudSpeedText(speed), QString::fromUtf8(text)) << speed;
    }
    EXPECT_EQ(cloudDownloadProgressText(zh, 1536, 3072), QStringLiteral("正在下载 50%（1.5 KB / 3.0 KB）"));
    EXPECT_EQ(cloudDownloadProgressText(zh, 4096, 3072), QStringLiteral("正在下载 100%（4.0 KB / 3.0 KB）"));
    EXPECT_EQ(cloudDownloadProgressText(zh, 1536, std::nullopt), QStringLiteral("正在下载 1.5 KB…"));
    EXPECT_EQ(cloudDownloadProgressText(zh, 1536, 0), QStringLiteral("正在下载 1.5 KB…"));
    EXPECT_EQ(cloudDownloadProgressText(de, 1536, 3072), QStringLiteral("Wird geladen: 50 % (1.5 KB / 3.0 KB)"));
}

TEST(CloudFormatTest, TheTransferCardCountsRunningQueuedAndPausedTasks) {
    EXPECT_EQ(cloudTransferSubtitle(zh, {}), QStringLiteral("暂无进行中的上传、下载任务"));
    EXPECT_EQ(cloudTransferSubtitle(zh, {task(CloudTransferStatus::queued), task(CloudTransferStatus::running),
                                     task(CloudTransferStatus::queued)}),
              QStringLiteral("1 进行中 · 2 排队"));
    EXPECT_EQ(cloudTransferSubtitle(zh, {task(CloudTransferStatus::paused)}), QStringLiteral("1 已暂停"));
    EXPECT_EQ(cloudTransferSubtitle(de, {task(CloudTransferStatus::paused), task(CloudTransferStatus::running)}),
              QStringLiteral("1 aktiv · 1 pausiert"));
}

TEST(CloudFormatTest, ARowSubtitleJoinsTheSizeAndTheKindWord) {
    CloudDriveItem song = item("a");
    song.sizeBytes = 1536;
    EXPECT_EQ(cloudItemSubtitle(zh, song), QStringLiteral("1.5 KB · 音乐"));
    EXPECT_EQ(cloudItemSubtitle(de, song), QStringLiteral("1.5 KB · Musik"));
    CloudDriveItem picture;
    picture.name = "p.jpg";
    EXPECT_EQ(cloudItemSubtitle(zh, picture), QString());
    CloudDriveItem folder;
    folder.name = "Music";
    folder.isFolder = true;
    folder.sizeBytes = 5;
    EXPECT_EQ(cloudItemSubtitle(zh, folder), QString());
}

TEST(CloudPlaylistTest, TheChosenFileComesFirstFollowedByTheRestInCircularOrder) {
    const std::vector<CloudDriveItem> list{item("a"), item("b"), item("c"), item("d")};
    EXPECT_EQ(ids(CloudPlayback::rotatePlaylist(list, item("c"))), (std::vector<std::string>{"c", "d", "a", "b"}));
    EXPECT_EQ(ids(CloudPlayback::rotatePlaylist(list, item("a"))), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ids(CloudPlayback::rotatePlaylist(list, item("x"))),
              (std::vector<std::string>{"x", "a", "b", "c", "d"}));
}

TEST(CloudPlaylistTest, OpeningStatusesReadAsTheBrowserShowsThem) {
    using Step = CloudOpenStatus::Step;
    EXPECT_EQ(cloudOpenStatusText(zh, {Step::streamRefused}), QStringLiteral("改为下载后播放…"));
    EXPECT_EQ(cloudOpenStatusText(zh, {Step::downloading, "a.mp4"}), QStringLiteral("正在下载 a.mp4…"));
    EXPECT_EQ(cloudOpenStatusText(zh, {Step::progress, "a.mp4", 1536, 3072}),
              QStringLiteral("正在下载 50%（1.5 KB / 3.0 KB）"));
}

TEST(CloudAddAccountTest, TheBaseAddressLeavesOutTheProtocolsOwnPort) {
    struct Case {
        const char* protocol;
        const char* host;
        const char* port;
        const char* expected;
    };
    const Case cases[] = {
        {"https", "nas.local", "5006", "https://nas.local:5006"},
        {"https", " nas.local ", "443", "https://nas.local"},
        {"http", "nas.local", "80", "http://nas.local"},
        {"http", "nas.local", "443", "http://nas.local:443"},
        {"https", "nas.local", "abc", "https://nas.local"},
        {"https", "nas.local", "", "https://nas.local"},
        {"http", "::1", "8080", "http://[::1]:8080"},
        // The host as typed: a port of its own stays, and only a bare IPv6 address is bracketed.
        {"http", "127.0.0.1:8080", "", "http://127.0.0.1:8080"},
        {"https", "nas.local", "", "https://nas.local"},
        {"https", "nas.local:5005", "", "https://nas.local:5005"},
        {"https", "::1", "", "https://[::1]"},
        {"https", "[::1]:8443", "", "https://[::1]:8443"},
        {"https", " fe80::1 ", "5006", "https://[fe80::1]:5006"},
        {"https", "192.168.1.5", "5006", "https://192.168.1.5:5006"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(cloudWebDavBaseUrl(row.protocol, row.host, row.port), row.expected) << row.protocol << " " << row.port;
    }
    EXPECT_EQ(cloudWebDavBaseUrl("https", "  ", "443"), std::nullopt) << "no host, no address";
}

TEST(CloudThumbnailCacheTest, The201stEntryEmptiesTheCacheAndOnlyItStays) {
    CloudThumbnailCache cache;
    for (int i = 0; i < 200; ++i) {
        cache.store("k" + std::to_string(i), QByteArray("png"));
    }
    EXPECT_EQ(cache.size(), 200u);
    cache.store("k200", std::nullopt);
    EXPECT_EQ(cache.size(), 1u);
    ASSERT_NE(cache.find("k200"), nullptr);
    EXPECT_FALSE(cache.find("k200")->has_value()) << "a remembered 'no thumbnail'";
    EXPECT_EQ(cache.find("k0"), nullptr);
    cache.store("empty", QByteArray());
    EXPECT_FALSE(cache.find("empty")->has_value()) << "empty bytes are no thumbnail";

    CloudDriveItem picture;
    picture.id = "/a.jpg";
    picture.name = "a.jpg";
    EXPECT_NE(CloudThumbnailCache::key("one", picture), CloudThumbnailCache::key("two", picture));
    CloudDriveItem moved = picture;
    moved.path = "/b/a.jpg";
    EXPECT_NE(CloudThumbnailCache::key("one", picture), CloudThumbnailCache::key("one", moved));
    EXPECT_TRUE(CloudThumbnailCache::wants(picture));
    EXPECT_FALSE(CloudThumbnailCache::wants(item("a")));
}

TEST(CloudUploadButtonTest, APlaceStaysTwelvePixelsInsideTheAreaWhenItShrinks) {
    EXPECT_EQ(CloudUploadButton::clampedPlace({800, 600}, 108, std::nullopt), QPoint(800 - 108 - 12, 600 - 48 - 12));
    EXPECT_EQ(CloudUploadButton::clampedPlace({400, 600}, 140, QPoint(680, 20)), QPoint(400 - 140 - 12, 20));
    EXPECT_EQ(CloudUploadButton::clampedPlace({100, 50}, 108, QPoint(-5, -5)), QPoint(12, 12));
}

} // namespace
} // namespace vantrel
