/*
 * Checks where the application keeps its files and how data from folders with a legacy name ends
 * up in the current ones. The AppFolders tests run on the fixture's fake platform folders, so the
 * paths they compute, compare and merge lie under one test root. The StorageFolderMigration tests
 * call the migration directly on a temporary parent folder and look at what is left on disk. Both
 * rest on the same rules: a lone legacy folder is renamed, two folders are merged without
 * overwriting, and links are left where they are. The last test applies the rename to path strings
 * without touching the disk.
 */
#include "storage/app_folders.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "branding/storage_folder_migration.h"
#include "state/state_services_fixture.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the text byte for byte. The stream is a temporary, so the file is flushed and
// closed before the next statement looks at it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A missing file gives an empty string. The texts expected through this helper are not empty, so a
// lost file still fails its check.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppFoldersTest : public ::testing::Test {
protected:
    fs::path root() const { return fixture.folders.root(); }

    // Must be declared before folders, whose initializer uses the fixture's services.
    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
};

// Letters, digits, ".", "_" and "-" pass unchanged, and a whole run of other characters turns into
// a single "_". So "a/b::c d" gives "a_b_c_d", with one underscore for the two colons. An empty
// name becomes "local", so that a file name built from it still has a segment.
TEST_F(AppFoldersTest, SafeStorageSegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"ts-windows-ab12cd", "ts-windows-ab12cd"},
        {"a/b::c d", "a_b_c_d"},
        {"/::\\ ", "_"},
        {"", "local"},
        {"A.b_C-9", "A.b_C-9"},
        {"x\xC3\xA9y", "x_y"}, // a non-ASCII character is one run
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(AppFolders::safeStorageSegment(input), expected) << input;
    }
}

// Paths are compared as exact strings, separators included. Ids and names that go into a file name
// pass through the segment rule first: "m1::a b.png" ends as "m1_a_b.png". The media library is
// the exception to the common folder and lies under the documents folder.
TEST_F(AppFoldersTest, EveryPathLiesInTheApplicationSupportFolder) {
    const std::string support = fixture.folders.appSupport();
    EXPECT_EQ(folders.appSupportDirectory(), support);
    EXPECT_EQ(folders.settingsFilePath(), support + "/settings.json");
    EXPECT_EQ(folders.identityFilePath(), support + "/identity.json");
    EXPECT_EQ(folders.profileFilePath("ts-windows-a/b"), support + "/profile_ts-windows-a_b.json");
    EXPECT_EQ(folders.messageStorePath(), support + "/messages.json");
    EXPECT_EQ(folders.mediaLibraryIndexPath(), support + "/media_library.json");
    EXPECT_EQ(folders.previewFilePath("m1::a b.png"), support + "/previews/m1_a_b.png");
    EXPECT_EQ(folders.outgoingQueueDirectory(), support + "/outgoing_queue");
    EXPECT_EQ(folders.outgoingFoldersDirectory(), support + "/outgoing_folders");
    EXPECT_EQ(folders.incomingFoldersDirectory(), support + "/incoming_folders");
    EXPECT_EQ(folders.webTransferIncomingDirectory(), support + "/.web_transfer/incoming");
    EXPECT_EQ(folders.mediaLibraryStorageDirectory(MediaFileKind::image),
              fixture.folders.documents() + "/Vantrel/MediaLibrary/Images");
    // Comparing vectors also fixes the order in which the legacy folders are listed.
    EXPECT_EQ(folders.legacyDataDirectories(),
              (std::vector<std::string>{root().string() + "/Orvane", root().string() + "/Corvella",
                                        root().string() + "/Tessary"}));
    EXPECT_FALSE(fs::exists(support + "/previews")); // computing a path creates nothing
}

// Guards against receiving files among the application's own data. The comparison must work on
// whole path segments after normalizing, since a plain prefix test would get several of these
// cases wrong.
TEST_F(AppFoldersTest, ReceiveFoldersMustBeSeparateFromTheApplicationSupportFolder) {
    const std::string support = fixture.folders.appSupport();
    EXPECT_TRUE(folders.isSeparateFromAppSupport(fixture.folders.downloads() + "/Vantrel"));
    // Shares the support folder's text as a prefix but is a sibling of it.
    EXPECT_TRUE(folders.isSeparateFromAppSupport(support + "-other"));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/"));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/incoming"));
    // Goes up one level and back down by name, so it is the support folder again.
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/../" + fs::path(support).filename().string()));
    // A folder that contains the application-support folder (the home folder) is a fine receive folder.
    EXPECT_TRUE(folders.isSeparateFromAppSupport(root().string()));
    // Links are resolved: a link to the folder, or to a folder inside it, is the folder itself.
    fs::create_directories(fs::path(support) / "incoming");
    // One link leads to the folder itself and one to a folder inside it; both lie outside it by
    // name.
    fs::create_symlink(support, root() / "link");
    fs::create_symlink(fs::path(support) / "incoming", root() / "inner-link");
    EXPECT_FALSE(folders.isSeparateFromAppSupport((root() / "link").string()));
    EXPECT_FALSE(folders.isSeparateFromAppSupport((root() / "inner-link").string()));
    // "new" does not exist, so the existing part of the path has to be resolved even when the last
    // segment cannot be.
    EXPECT_FALSE(folders.isSeparateFromAppSupport((root() / "link" / "new").string()));
}

TEST_F(AppFoldersTest, LegacyFolderBesideApplicationSupportMergesWithoutOverwriting) {
    // The platform made the application-support folder already, so the legacy folder is merged into it.
    const fs::path support = fixture.folders.appSupport();
    const fs::path legacy = root() / "Pellix";
    writeFile(support / "settings.json", "new");
    writeFile(legacy / "settings.json", "old");
    writeFile(legacy / "messages.json", "messages");
    writeFile(legacy / "previews" / "p1", "preview");

    // Called for its side effect: asking for the directory is what merges the legacy folder into
    // it.
    folders.appSupportDirectory();
    EXPECT_EQ(readFile(support / "settings.json"), "new");
    EXPECT_EQ(readFile(support / "messages.json"), "messages");
    EXPECT_EQ(readFile(support / "previews" / "p1"), "preview");
    EXPECT_EQ(readFile(legacy / "settings.json"), "old"); // stays: the target had it
    EXPECT_FALSE(fs::exists(legacy / "messages.json"));
    EXPECT_FALSE(fs::exists(legacy / "previews"));

    // With the conflicting file gone the legacy folder is empty. Asking again on the same object
    // must finish the job, so an earlier merge may not be remembered as complete.
    fs::remove(legacy / "settings.json");
    folders.appSupportDirectory();
    EXPECT_FALSE(fs::exists(legacy)); // empty at last: removed
}

// Each user folder stands for one case: downloads has no target and gets a rename, pictures has
// both folders and gets a merge, and videos has a link under the legacy name.
TEST_F(AppFoldersTest, StartUpMigrationRenamesOrMergesInTheUserFolders) {
    const fs::path downloads = fixture.folders.downloads();
    const fs::path pictures = fixture.folders.pictures();
    writeFile(downloads / "Pellix" / "a.txt", "a");
    writeFile(pictures / "Pellix" / "b.png", "b");
    // Same name as a legacy file but different text, which shows which of the two survives.
    writeFile(pictures / "Vantrel" / "b.png", "kept");
    writeFile(pictures / "Pellix" / "c.png", "c");
    // A link named like the legacy folder is never followed.
    fs::create_directories(root() / "elsewhere");
    writeFile(root() / "elsewhere" / "x", "x");
    fs::create_directory_symlink(root() / "elsewhere", fs::path(fixture.folders.videos()) / "Pellix");

    QCoro::waitFor(folders.migrateLegacyStorageFolders());
    EXPECT_EQ(readFile(downloads / "Vantrel" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(downloads / "Pellix"));
    EXPECT_EQ(readFile(pictures / "Vantrel" / "b.png"), "kept");
    EXPECT_EQ(readFile(pictures / "Vantrel" / "c.png"), "c");
    EXPECT_EQ(readFile(pictures / "Pellix" / "b.png"), "b");
    // Neither the link nor the contents of its target may turn up under the new name.
    EXPECT_FALSE(fs::exists(fs::path(fixture.folders.videos()) / "Vantrel"));
    EXPECT_EQ(readFile(root() / "elsewhere" / "x"), "x");
}

// Every entry under `root` by relative path: a file's text, "<dir>" for a folder, "<link>" for a link.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // The link test must come first, because is_directory follows links and would report a
        // linked folder as a plain one.
        if (it->is_symlink()) {
            tree[relative] = "<link>";
        } else if (it->is_directory()) {
            tree[relative] = "<dir>";
        } else {
            tree[relative] = readFile(it->path());
        }
    }
    return tree;
}

// Comparing the whole tree catches leftovers as well as losses. In the merge case same.txt exists
// on both sides, so the old one keeps the Pellix folder alive, while only.txt moves over. In the
// case without conflicts nothing holds Pellix back, and it has to be absent from the result.
TEST(StorageFolderMigrationTest, MovesOrMergesTheLegacyFolder) {
    using Tree = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Tree before; // files only (folders are made for them)
        // Must name every folder too, including one left behind only because it still holds a
        // file.
        Tree after;
    };
    const Case cases[] = {
        {"only the legacy folder: one rename",
         {{"Pellix/a.txt", "a"}, {"Pellix/sub dir/b ü.txt", "b"}},
         {{"Vantrel", "<dir>"},
          {"Vantrel/a.txt", "a"},
          {"Vantrel/sub dir", "<dir>"},
          {"Vantrel/sub dir/b ü.txt", "b"}}},
        {"both folders: merged, the target's files win, the conflicting source stays",
         {{"Pellix/same.txt", "old"},
          {"Pellix/only.txt", "moved"},
          {"Pellix/Fotos é/x.jpg", "x"},
          {"Pellix/keep/y.txt", "y"},
          {"Vantrel/same.txt", "new"},
          {"Vantrel/keep/z.txt", "z"}},
         {{"Pellix", "<dir>"},
          {"Pellix/same.txt", "old"},
          {"Vantrel", "<dir>"},
          {"Vantrel/same.txt", "new"},
          {"Vantrel/only.txt", "moved"},
          {"Vantrel/Fotos é", "<dir>"},
          {"Vantrel/Fotos é/x.jpg", "x"},
          {"Vantrel/keep", "<dir>"},
          {"Vantrel/keep/y.txt", "y"},
          {"Vantrel/keep/z.txt", "z"}}},
        {"both folders without conflicts: the legacy folder goes",
         {{"Pellix/n/a.txt", "a"}, {"Vantrel/b.txt", "b"}},
         {{"Vantrel", "<dir>"}, {"Vantrel/b.txt", "b"}, {"Vantrel/n", "<dir>"}, {"Vantrel/n/a.txt", "a"}}},
        {"no legacy folder: nothing happens",
         {{"Other/a.txt", "a"}, {"Pellix2/b.txt", "b"}},
         {{"Other", "<dir>"}, {"Other/a.txt", "a"}, {"Pellix2", "<dir>"}, {"Pellix2/b.txt", "b"}}},
    };
    for (const Case& test : cases) {
        // Created inside the loop, so each case starts from an empty parent.
        const TempFolder parent;
        for (const auto& [path, text] : test.before) {
            writeFile(fs::path(parent.path()) / path, text);
        }
        StorageFolderMigration::migrateParentSync(parent.path());
        EXPECT_EQ(treeOf(parent.path()), test.after) << test.name;
    }
}

// Puts links inside a real legacy folder, unlike the earlier test where the legacy folder was
// itself a link. The ordinary file beside them must still move, so a link may not stop the merge.
TEST(StorageFolderMigrationTest, LinksStayAndMissingParentsAreHarmless) {
    const TempFolder parent;
    const fs::path root(parent.path());
    writeFile(root / "outside" / "secret.txt", "s");
    writeFile(root / "Vantrel" / "v.txt", "v");
    writeFile(root / "Pellix" / "a.txt", "a");
    fs::create_directory_symlink(root / "outside", root / "Pellix" / "linked folder");
    fs::create_symlink(root / "outside" / "secret.txt", root / "Pellix" / "linked file");

    QCoro::waitFor(StorageFolderMigration::migrateParent(parent.path()));
    EXPECT_EQ(readFile(root / "Vantrel" / "a.txt"), "a");
    EXPECT_TRUE(fs::is_symlink(root / "Pellix" / "linked folder"));
    EXPECT_TRUE(fs::is_symlink(root / "Pellix" / "linked file"));
    // symlink_status looks at the entry itself, so even a link whose target is missing would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Vantrel" / "linked folder")));
    EXPECT_FALSE(fs::exists(root / "Vantrel" / "secret.txt"));
    EXPECT_EQ(readFile(root / "outside" / "secret.txt"), "s");

    // Neither a parent that does not exist nor an empty path may throw, and the missing parent
    // must not be created along the way.
    StorageFolderMigration::migrateParentSync((root / "missing").string());
    StorageFolderMigration::migrateParentSync("");
    EXPECT_FALSE(fs::exists(root / "missing"));
}

// "Pellix" changes where it is a complete segment, so "Pellix2" and "Pellix.jpg" stay, while
// "/p/Pellix/Pellix" changes twice. A rewritten Windows path comes out with backslashes
// throughout, even if it mixed separators before. A path without a match comes back exactly as it
// was, mixed separators included.
TEST(StorageFolderMigrationTest, RewritePathReplacesWholeSegmentsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Users\\a\\Downloads\\Pellix\\x.jpg", "C:\\Users\\a\\Downloads\\Vantrel\\x.jpg"},
        {"/home/a/Pellix/x.jpg", "/home/a/Vantrel/x.jpg"},
        {"/home/a/Pellix2/x.jpg", "/home/a/Pellix2/x.jpg"},
        {"/home/a/PellixOld/Pellix.jpg", "/home/a/PellixOld/Pellix.jpg"},
        {"C:\\Users/a\\Pellix/dä ta/x.jpg", "C:\\Users\\a\\Vantrel\\dä ta\\x.jpg"},
        {"C:\\Users/a\\Pellix2/x.jpg", "C:\\Users/a\\Pellix2/x.jpg"},
        {"/p/Pellix/Pellix", "/p/Vantrel/Vantrel"},
        // A Linux path: "\" is part of a name there, so only the folder segment changes.
        {"/home/a/Pellix/back\\slash.txt", "/home/a/Vantrel/back\\slash.txt"},
        {"/home/a/Pellix/a\\Pellix\\b", "/home/a/Vantrel/a\\Pellix\\b"},
        {"", ""},
    };
    for (const auto& [path, rewritten] : cases) {
        EXPECT_EQ(StorageFolderMigration::rewritePath(path), rewritten) << path;
    }
}

} // namespace
} // namespace vantrel
