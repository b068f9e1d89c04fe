/*
 * Checks two decisions of LocalPath through tables: which of its kind predicates hold for a text,
 * and whether a path lies below a folder. Each row builds its own LocalPath and shares nothing
 * with the others, so a new case needs only a new row.
 */
#include "utils/local_path.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(LocalPath, TellsLibraryReferencesFromFileSystemPaths) {
    struct Case {
        std::string_view path;
        bool content;
        bool photos;
        bool library;
        bool fileSystem;
    };
    // A scheme counts only at the very start, in lower case and with both slashes, so
    // "photos:/one-slash" is a file system path. The empty text is neither kind, hence
    // isFileSystemPath is not simply the opposite of isLibraryReference.
    const Case cases[] = {
        {"content://media/external/images/1", true, false, true, false},
        {"photos://ABC-123", false, true, true, false},
        {"ph://ABC-123", false, false, true, false},
        {"assets-library://asset/asset.JPG?id=1", false, false, true, false},
        {"/home/user/photos://x", false, false, false, true},
        {"Content://upper-case", false, false, false, true},
        {"photos:/one-slash", false, false, false, true},
        {"relative/name.txt", false, false, false, true},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LocalPath path(c.path);
        EXPECT_EQ(path.isContentReference(), c.content);
        EXPECT_EQ(path.isPhotosReference(), c.photos);
        EXPECT_EQ(path.isLibraryReference(), c.library);
        EXPECT_EQ(path.isFileSystemPath(), c.fileSystem);
    }
}

TEST(LocalPath, IsInsideFolderOnlyStrictlyBelowItAfterResolvingDots) {
    struct Case {
        std::string_view path;
        std::string_view folder;
        bool inside;
    };
    // "/tmp/queue/../other/a.txt" resolves to "/tmp/other/a.txt" and so lies outside.
    // "/tmp/queue-other/a.txt" begins with the folder's characters but not with its whole last
    // component, which a bare prefix comparison would miss.
    const Case cases[] = {
        {"/tmp/queue/a.txt", "/tmp/queue", true},
        {"/tmp/queue/sub/a.txt", "/tmp/queue/", true},
        {"/tmp/queue/./a.txt", "/tmp/./queue", true},
        {"/tmp/queue", "/tmp/queue", false},
        {"/tmp/queue/", "/tmp/queue", false},
        {"/tmp/queue/../other/a.txt", "/tmp/queue", false},
        {"/tmp/queue-other/a.txt", "/tmp/queue", false},
        {"/tmp/que", "/tmp/queue", false},
        {"/tmp/queue/a.txt", "", false},
        {"/etc/passwd", "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.folder));
        EXPECT_EQ(LocalPath(c.path).isInsideFolder(c.folder), c.inside);
    }
}

} // namespace
} // namespace vantrel
