/*
 * Checks how AppFolders names its paths, tells receive folders from the application-support folder
 * and moves the contents of legacy folders. The tests work on real files under the fixture's root
 * folder, writing them with writeFile and reading them back with readFile. Path getters are
 * compared with strings built from the fixture's folders. The migration tests set up old and new
 * folders side by side, run the move and then look at both sides, so that a lost or overwritten
 * file shows up.
 */
#include "state/app_folders.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "state_services_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Replaces a file that is already there and makes its parent folders as needed. The stream is a
// temporary, so the text is flushed and closed when the function returns.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that is missing or cannot be opened reads as an empty string, so the tests write
// non-empty text to tell a moved file from an absent one.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppFoldersTest : public ::testing::Test {
protected:
    fs::path root() const { return fixture.folders.root(); }

    StateServicesFixture fixture;
    // Declared after `fixture`, because it is initialised from the fixture's services.
    AppFolders folders{fixture.services};
};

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

TEST_F(AppFoldersTest, EveryPathLiesInTheApplicationSupportFolder) {
    const std::string support = fixture.folders.appSupport();
    EXPECT_EQ(folders.appSupportDirectory(), support);
    EXPECT_EQ(folders.settingsFilePath(), support + "/settings.json");
    EXPECT_EQ(folders.identityFilePath(), support + "/identity.json");
    EXPECT_EQ(folders.profileFilePath("ts-windows-a/b"), support + "/profile_ts-windows-a_b.json");
    EXPECT_EQ(folders.messageStorePath(), support + "/messages.json");
    EXPECT_EQ(folders.mediaLibraryIndexPath(), support + "/media_library.json");
    // The file name goes through the same replacement: "::" and the space become one underscore
    // each, and the dot before the extension stays.
    EXPECT_EQ(folders.previewFilePath("m1::a b.png"), support + "/previews/m1_a_b.png");
    EXPECT_EQ(folders.outgoingQueueDirectory(), support + "/outgoing_queue");
    EXPECT_EQ(folders.outgoingFoldersDirectory(), support + "/outgoing_folders");
    EXPECT_EQ(folders.incomingFoldersDirectory(), support + "/incoming_folders");
    EXPECT_EQ(folders.webTransferIncomingDirectory(), support + "/.web_transfer/incoming");
    EXPECT_EQ(folders.mediaLibraryStorageDirectory(MediaFileKind::image),
              fixture.folders.documents() + "/Vantrel/MediaLibrary/Images");
    EXPECT_EQ(folders.legacyDataDirectories(),
              (std::vector<std::string>{root().string() + "/Orvane", root().string() + "/Corvella",
                                        root().string() + "/Tessary"}));
    EXPECT_FALSE(fs::exists(support + "/previews")); // computing a path creates nothing
}

TEST_F(AppFoldersTest, ReceiveFoldersMustBeSeparateFromTheApplicationSupportFolder) {
    const std::string support = fixture.folders.appSupport();
    EXPECT_TRUE(folders.isSeparateFromAppSupport(fixture.folders.downloads() + "/Vantrel"));
    // The path begins with the same characters but names a sibling, so a plain string prefix test
    // would wrongly reject it.
    EXPECT_TRUE(folders.isSeparateFromAppSupport(support + "-other"));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/"));
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/incoming"));
    // Going up one level and back down by name leads to the same folder, so the dots must be
    // resolved before comparing.
    EXPECT_FALSE(folders.isSeparateFromAppSupport(support + "/../" + fs::path(support).filename().string()));
    // A folder that contains the application-support folder (the home folder) is a fine receive folder.
    EXPECT_TRUE(folders.isSeparateFromAppSupport(root().string()));
    // Links are resolved: a link to the folder, or to a folder inside it, is the folder itself.
    fs::create_directories(fs::path(support) / "incoming");
    fs::create_symlink(support, root() / "link");
    fs::create_symlink(fs::path(support) / "incoming", root() / "inner-link");
    EXPECT_FALSE(folders.isSeparateFromAppSupport((root() / "link").string()));
    EXPECT_FALSE(folders.isSeparateFromAppSupport((root() / "inner-link").string()));
    // "new" does not exist yet, so the link has to be resolved in the part of the path that does
    // exist.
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

    // Called for its side effect: asking for the folder also merges the legacy one. The returned
    // path is not needed here.
    folders.appSupportDirectory();
    EXPECT_EQ(readFile(support / "settings.json"), "new");
    EXPECT_EQ(readFile(support / "messages.json"), "messages");
    EXPECT_EQ(readFile(support / "previews" / "p1"), "preview");
    EXPECT_EQ(readFile(legacy / "settings.json"), "old"); // stays: the target had it
    EXPECT_FALSE(fs::exists(legacy / "messages.json"));
    EXPECT_FALSE(fs::exists(legacy / "previews"));

    fs::remove(legacy / "settings.json");
    // The merge runs again on this later call. The earlier one had to leave the legacy folder
    // because its settings.json was still inside.
    folders.appSupportDirectory();
    EXPECT_FALSE(fs::exists(legacy)); // empty at last: removed
}

// Downloads has no "Vantrel" folder, so everything in the legacy one ends up under the new name.
// Pictures has both: c.png moves across, while b.png exists on each side, so the new copy keeps
// "kept" and the old one stays behind with "b".
TEST_F(AppFoldersTest, StartUpMigrationRenamesOrMergesInTheUserFolders) {
    const fs::path downloads = fixture.folders.downloads();
    const fs::path pictures = fixture.folders.pictures();
    writeFile(downloads / "Pellix" / "a.txt", "a");
    writeFile(pictures / "Pellix" / "b.png", "b");
    writeFile(pictures / "Vantrel" / "b.png", "kept");
    writeFile(pictures / "Pellix" / "c.png", "c");
    // A link named like the legacy folder is never followed.
    fs::create_directories(root() / "elsewhere");
    writeFile(root() / "elsewhere" / "x", "x");
    fs::create_directory_symlink(root() / "elsewhere", fs::path(fixture.folders.videos()) / "Pellix");

    // Blocks until the coroutine has finished, so the checks below see the final state on disk.
    QCoro::waitFor(folders.migrateLegacyStorageFolders());
    EXPECT_EQ(readFile(downloads / "Vantrel" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(downloads / "Pellix"));
    EXPECT_EQ(readFile(pictures / "Vantrel" / "b.png"), "kept");
    EXPECT_EQ(readFile(pictures / "Vantrel" / "c.png"), "c");
    EXPECT_EQ(readFile(pictures / "Pellix" / "b.png"), "b");
    // Had the link been renamed or merged, a "Vantrel" entry would now stand in the videos folder;
    // the next check shows that the link's target kept its file.
    EXPECT_FALSE(fs::exists(fs::path(fixture.folders.videos()) / "Vantrel"));
    EXPECT_EQ(readFile(root() / "elsewhere" / "x"), "x");
}

} // namespace
} // namespace vantrel
