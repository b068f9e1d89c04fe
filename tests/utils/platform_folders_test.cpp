/*
 * Checks on a real file system where the application's folders are created, with which permission
 * bits, and when they go away. The XDG cases run inside a fixture that redirects process-wide
 * state, the environment and the application name, so it has to be in place before an
 * XdgPlatformFolders is built and undone after each test. The other cases call createPrivateFolder
 * and the fake folders directly and need no redirection.
 */
#include "utils/platform_folders.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/fake_platform_folders.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// Gives 0 when stat fails, so a missing path cannot pass for one with mode 0700. The mask 07777
// keeps the setuid, setgid and sticky bits, so a stray one also breaks the comparison.
unsigned permissions(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Points the XDG data home and the temp location into a fresh folder and names the application.
class XdgPlatformFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values have to be read before the lines below overwrite them, or TearDown would
        // have nothing to go back to.
        m_savedName = QCoreApplication::applicationName();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        m_savedTemp = qgetenv("TMPDIR");
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root.filePath("data")));
        qputenv("TMPDIR", QByteArray::fromStdString(root.filePath("tmp")));
        // Only "tmp" is made here. "data" stays missing, so the test of appSupport sees it being
        // created and with which mode.
        std::filesystem::create_directory(root.filePath("tmp"));
    }

    void TearDown() override {
        QCoreApplication::setApplicationName(m_savedName);
        restore("XDG_DATA_HOME", m_savedDataHome);
        restore("TMPDIR", m_savedTemp);
    }

    static void restore(const char* name, const QByteArray& value) {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; testing isNull puts each back as it was.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    TempFolder root;

private:
    QString m_savedName;
    QByteArray m_savedDataHome;
    QByteArray m_savedTemp;
};

TEST_F(XdgPlatformFoldersTest, AppSupportIsCreatedPrivate) {
    const XdgPlatformFolders folders;
    EXPECT_EQ(folders.appSupport(), root.filePath("data/Vantrel"));
    EXPECT_EQ(permissions(root.filePath("data")), 0700u);
    EXPECT_EQ(permissions(folders.appSupport()), 0700u);
}

TEST_F(XdgPlatformFoldersTest, TemporaryFolderIsPrivateFreshAndRemovedAfterwards) {
    std::string firstPath;
    {
        const XdgPlatformFolders first;
        // Both objects are alive at once, so the two temporary paths must differ even within one
        // process.
        const XdgPlatformFolders second;
        firstPath = first.temporary();
        EXPECT_EQ(std::filesystem::path(firstPath).parent_path(), root.filePath("tmp"));
        EXPECT_EQ(permissions(firstPath), 0700u);
        EXPECT_NE(first.temporary(), second.temporary());
        // A nested folder with a file in it makes the removal at the end of the scope prove itself
        // on a tree, not just on an empty folder.
        std::filesystem::create_directory(firstPath + "/sub");
        std::ofstream(firstPath + "/sub/file") << "content";
    }
    EXPECT_FALSE(std::filesystem::exists(firstPath));
}

TEST(CreatePrivateFolderTest, CreatesMissingFoldersPrivateAndLeavesExistingOnes) {
    const TempFolder root;
    // 0755 differs from the 0700 given to new folders, so a change to the existing root would
    // show.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    EXPECT_TRUE(createPrivateFolder(root.filePath("a/b/c")));
    EXPECT_EQ(permissions(root.filePath("a")), 0700u);
    EXPECT_EQ(permissions(root.filePath("a/b/c")), 0700u);
    EXPECT_EQ(permissions(root.path()), 0755u);
    EXPECT_TRUE(createPrivateFolder(root.filePath("a/b/c")));

    std::ofstream(root.filePath("file")) << "x";
    EXPECT_FALSE(createPrivateFolder(root.filePath("file")));
    EXPECT_FALSE(createPrivateFolder(root.filePath("file/below")));
}

TEST(FakePlatformFoldersTest, GivesDistinctExistingFoldersThatGoWithIt) {
    std::string root;
    {
        const FakePlatformFolders folders;
        root = folders.root();
        // The set merges equal paths, so a size of 6 means no two kinds share a folder.
        const std::set<std::string> paths = {folders.appSupport(), folders.documents(), folders.downloads(),
                                             folders.pictures(),   folders.videos(),    folders.temporary()};
        EXPECT_EQ(paths.size(), 6u);
        for (const std::string& path : paths) {
            EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
} // namespace vantrel
