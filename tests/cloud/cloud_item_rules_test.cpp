#include "cloud/cloud_drive_item.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

CloudDriveItem item(std::string name, bool folder = false, std::optional<std::string> mime = std::nullopt) {
    CloudDriveItem result;
    result.id = name;
    result.name = std::move(name);
    result.isFolder = folder;
    result.mimeType = std::move(mime);
    return result;
}

TEST(CloudItemRulesTest, KindTable) {
    struct Case {
        CloudDriveItem item;
        CloudItemKind kind;
    };
    const std::vector<Case> cases{
        {item("Song.MP3"), CloudItemKind::audio},
        {item("scan", false, "application/pdf"), CloudItemKind::pdf},
        {item("notes.markdown"), CloudItemKind::text},
        {item("deck.key"), CloudItemKind::document},
        {item("archive.zip"), CloudItemKind::other},
        {item("movie.mp4", true), CloudItemKind::folder},
        // The name tests of earlier rules win over the MIME tests of later ones.
        {item("tune.mp3", false, "image/png"), CloudItemKind::audio},
        {item("clip", false, "VIDEO/mp4"), CloudItemKind::video},
        {item("photo.HEIC"), CloudItemKind::image},
        {item("sheet", false, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
         CloudItemKind::document},
        {item("data", false, "text/csv"), CloudItemKind::text},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(entry.item.kind(), entry.kind) << entry.item.name;
    }
    EXPECT_TRUE(item("a.flac").isPlayable());
    EXPECT_FALSE(item("a.jpg").isPlayable());
}

TEST(CloudItemRulesTest, SanitizedNames) {
    EXPECT_EQ(sanitizeCloudFileName("   "), "file");
    EXPECT_EQ(sanitizeCloudFileName("a:b?.txt"), "a_b_.txt");
    EXPECT_EQ(sanitizeCloudFileName("  x/y\\z*\"<>|.txt "), "x_y_z_____.txt");
    EXPECT_EQ(sanitizeCloudFileName("报告 1.txt"), "报告 1.txt");
}

TEST(CloudItemRulesTest, LocalConflictPaths) {
    std::set<std::string> present{"/d/photo.jpg", "/d/photo (1).jpg", "/d/.env", "/d/a.tar.gz"};
    const auto exists = [&present](const std::string& path) { return present.contains(path); };
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::rename), "/d/photo (2).jpg");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, ".env", CloudConflictStrategy::rename), "/d/.env (1)");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "a.tar.gz", CloudConflictStrategy::rename), "/d/a.tar (1).gz");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "free.txt", CloudConflictStrategy::skip), "/d/free.txt");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::skip), std::nullopt);
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::overwrite), "/d/photo.jpg");
    // A name that cleans to something else is checked in its cleaned form.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "a/b.txt", CloudConflictStrategy::rename), "/d/a_b.txt");
    // The search is bounded.
    EXPECT_EQ(resolveLocalConflictPath("/d", [](const std::string&) { return true; }, "x",
                                       CloudConflictStrategy::rename),
              std::nullopt);
}

TEST(CloudItemRulesTest, ListingOrderPutsFoldersFirstThenNamesIgnoringCase) {
    std::vector<CloudDriveItem> items{item("b"), item("Z", true), item("A"), item("a", true)};
    std::stable_sort(items.begin(), items.end(), cloudItemLess);
    std::vector<std::string> names;
    for (const CloudDriveItem& entry : items) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "Z", "A", "b"}));
}

} // namespace
} // namespace vantrel
