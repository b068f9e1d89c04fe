#include "utils/text_and_path.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(TextAndPath, ConvertsUtf8TextIncludingEmbeddedNul) {
    EXPECT_EQ(toQString("Grüße, 世界"), QStringLiteral("Grüße, 世界"));
    EXPECT_EQ(toQString(std::string("a\0b", 3)).size(), 3);
    EXPECT_EQ(toQString(std::string_view("abc").substr(0, 2)), QStringLiteral("ab"));
    EXPECT_TRUE(toQString({}).isEmpty());
}

// Each check against each kind of entry: the three meanings differ exactly on folders and links.
TEST(TextAndPath, FileChecksTellEntryKindsAndLinksApart) {
    const TempFolder root;
    ASSERT_TRUE(root.isValid());
    const std::string file = root.filePath("file.txt");
    const std::string folder = root.filePath("folder");
    std::ofstream(file) << "x";
    fs::create_directory(folder);
    fs::create_symlink(file, root.filePath("link-to-file"));
    fs::create_symlink(folder, root.filePath("link-to-folder"));
    fs::create_symlink(root.filePath("gone.txt"), root.filePath("dangling-link"));

    struct Case {
        std::string path;
        bool regularFile;
        bool exists;
        bool existsOrLink;
    };
    const Case cases[] = {
        {file, true, true, true},
        {folder, false, true, true},
        {root.filePath("link-to-file"), true, true, true},
        {root.filePath("link-to-folder"), false, true, true},
        {root.filePath("dangling-link"), false, false, true},
        {root.filePath("missing.txt"), false, false, false},
        {root.filePath("missing/inner.txt"), false, false, false},
        {file + "/under-a-file", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isRegularFile(c.path), c.regularFile);
        EXPECT_EQ(pathExists(c.path), c.exists);
        EXPECT_EQ(pathOrLinkExists(c.path), c.existsOrLink);
        EXPECT_EQ(optionalPathExists(c.path), c.exists);
    }
    EXPECT_FALSE(optionalPathExists(std::nullopt));
}

} // namespace
} // namespace vantrel
