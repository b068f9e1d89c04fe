/*
 * Pins down the rules that turn a drive's listing entries into something the application can show
 * and store. One group of tests covers the kind of an item, drawn from its folder flag, name and
 * MIME type, and another the sort order of a listing. The rest follow a name on its way to disk:
 * it is cleaned first, then checked against the files present, and the conflict strategy decides
 * between a numbered name, the same name or no path. Presence is asked through a callback, so no
 * real files are needed.
 */
#include "cloud/cloud_drive_item.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The id is copied from the name before the name is moved away; the other way round it would be
// copied from a moved-from string.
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
    // A folder stays a folder whatever its name ends in. Extensions and MIME types match in any
    // letter case, as Song.MP3 and VIDEO/mp4 show, and the MIME type decides when the name has no
    // extension.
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
    // A name of nothing but spaces would be empty after trimming, so a fixed word takes its place.
    EXPECT_EQ(sanitizeCloudFileName("   "), "file");
    EXPECT_EQ(sanitizeCloudFileName("a:b?.txt"), "a_b_.txt");
    EXPECT_EQ(sanitizeCloudFileName("  x/y\\z*\"<>|.txt "), "x_y_z_____.txt");
    EXPECT_EQ(sanitizeCloudFileName("报告 1.txt"), "报告 1.txt");
}

// Names from a listing become local files (downloads, the play cache, imports) only in a safe form.
TEST(CloudItemRulesTest, ListingNamesBecomeSafeLocalNames) {
    const std::string longStem(300, 'n');
    const std::string wideStem(100, 'x');
    std::string wide;
    for (int i = 0; i < 100; ++i) {
        // This character takes three bytes in UTF-8, so the finished string has 100 characters and
        // 300 bytes.
        wide += "报";
    }
    struct Row {
        std::string name;
        std::string expected;
    };
    // The first literal is split because a hex escape would swallow the following b as another
    // digit. The name with a NUL needs its length given, or the string would end at the NUL. One
    // and two dots stand for directories and are replaced, while three dots are an ordinary name.
    // Long names are cut to 255 bytes in the stem, keeping the extension: 251 + 4 for the mp3, and
    // 100 + 150 + 5 for the flac.
    const std::vector<Row> rows{
        {std::string("a\x01"
                     "b\nc\x7f"
                     ".txt"),
         "a_b_c_.txt"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {".", "_"},
        {"..", "_"},
        {" .. ", "_"},
        {"...", "..."},
        {longStem + ".mp3", std::string(251, 'n') + ".mp3"},
        // Cut on a character boundary: 85 characters of three bytes each fit in 255.
        {wide, wide.substr(0, 255)},
        {wideStem + wide + ".flac", wideStem + wide.substr(0, 150) + ".flac"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sanitizeCloudFileName(row.name), row.expected);
    }

    const auto nameOf = [](const std::optional<std::string>& path) {
        return path ? path->substr(path->rfind('/') + 1) : std::string("(none)");
    };
    // Reports each path as free, so the name that comes back shows the cleaning and shortening
    // alone.
    const auto nothing = [](const std::string&) { return false; };
    EXPECT_EQ(nameOf(resolveLocalConflictPath("/d", nothing, "..", CloudConflictStrategy::rename)), "_");
    EXPECT_EQ(nameOf(resolveLocalConflictPath("/d", nothing, "a\tb.txt", CloudConflictStrategy::rename)),
              "a_b.txt");
    // A download's name leaves room for its ".part" suffix, and a numbered one still fits.
    const std::string fitted = std::string(kMaxDownloadNameBytes - 4, 'n') + ".mp3";
    EXPECT_EQ(
        nameOf(resolveLocalConflictPath("/d", nothing, longStem + ".mp3", CloudConflictStrategy::rename)),
        fitted);
    const std::set<std::string> present{"/d/" + fitted};
    const std::string numbered = nameOf(resolveLocalConflictPath(
        "/d", [&present](const std::string& path) { return present.contains(path); }, longStem + ".mp3",
        CloudConflictStrategy::rename));
    // The number and the extension take four bytes each, so the stem gives up eight bytes instead
    // of four and the whole name keeps the same length.
    EXPECT_EQ(numbered, std::string(kMaxDownloadNameBytes - 8, 'n') + " (1).mp3");
}

TEST(CloudItemRulesTest, LocalConflictPaths) {
    std::set<std::string> present{"/d/photo.jpg", "/d/photo (1).jpg", "/d/.env", "/d/a.tar.gz",
                                  "/d/clip.mp4.part", "/d/clip (1).mp4"};
    const auto exists = [&present](const std::string& path) { return present.contains(path); };
    // The plain name and number 1 are both taken, so the search goes on to 2.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::rename), "/d/photo (2).jpg");
    // A name whose part file is there is being written by another download.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "clip.mp4", CloudConflictStrategy::rename), "/d/clip (2).mp4");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "clip.mp4", CloudConflictStrategy::skip), std::nullopt);
    // A leading dot does not start an extension, so the number goes at the end of the whole name.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, ".env", CloudConflictStrategy::rename), "/d/.env (1)");
    // Only the last extension counts, which puts the number between tar and gz.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "a.tar.gz", CloudConflictStrategy::rename), "/d/a.tar (1).gz");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "free.txt", CloudConflictStrategy::skip), "/d/free.txt");
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::skip), std::nullopt);
    // Overwriting gives back the taken path itself; the file there does not count as a conflict.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "photo.jpg", CloudConflictStrategy::overwrite), "/d/photo.jpg");
    // A name that cleans to something else is checked in its cleaned form.
    EXPECT_EQ(resolveLocalConflictPath("/d", exists, "a/b.txt", CloudConflictStrategy::rename), "/d/a_b.txt");
    // The search is bounded.
    EXPECT_EQ(resolveLocalConflictPath("/d", [](const std::string&) { return true; }, "x",
                                       CloudConflictStrategy::rename),
              std::nullopt);
}

TEST(CloudItemRulesTest, ListingOrderPutsFoldersFirstThenNamesIgnoringCase) {
    // A plain byte comparison would put Z before a, so the two folders show that case is ignored,
    // and the file A shows that folders come first even when a file's name sorts earlier.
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
