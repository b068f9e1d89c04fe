/*
 * Exercises the helpers that reserve names, delete, copy and move files, and decide which files
 * belong to the application. Each test builds a small tree in its own temporary folder, calls a
 * helper and then checks what is on disk, including what must have survived. Links recur
 * throughout, since a helper that followed one would reach files outside the tree it was given.
 * The deletion tests check that a batch goes completely or stays completely. The last tests cover
 * ownership, which decides whether deleting a message may remove its files.
 */
#include "storage/file_utilities.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "support/strict_permissions.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, and replaces the content if the file is already there. The
// stream closes at the end of the statement, so the file is complete on return.
void touch(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

class FileUtilitiesTest : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return fs::path(root.filePath(name)); }

    TempFolder root;
};

// The counter goes before the last extension and rises until the name is free: photo.jpg and photo
// (1).jpg exist, so the result is photo (2).jpg. Only the last extension counts, which gives
// "archive.tar (1).gz", and the leading dot of ".profile" does not start one.
TEST_F(FileUtilitiesTest, UniqueFileNamesSkipEveryExistingEntry) {
    touch(path("in/photo.jpg"));
    touch(path("in/photo (1).jpg"));
    touch(path("in/archive.tar.gz"));
    touch(path("in/.profile"));
    touch(path("in/README"));
    fs::create_directories(path("in/doc.txt"));               // a folder takes a file name too
    fs::create_symlink(path("nowhere"), path("in/gone.txt")); // so does a dangling link

    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"photo.jpg", "photo (2).jpg"}, {"archive.tar.gz", "archive.tar (1).gz"},
        {".profile", ".profile (1)"},   {"README", "README (1)"},
        {"doc.txt", "doc (1).txt"},     {"gone.txt", "gone (1).txt"},
        {"new.bin", "new.bin"},
    };
    for (const auto& row : cases) {
        const auto reserved = reserveUniqueFile(path("in").string(), row.name);
        // An assertion, because the lines below dereference the optional.
        ASSERT_TRUE(reserved) << row.name;
        EXPECT_EQ(*reserved, path("in").string() + "/" + row.expected) << row.name;
        // Reserving creates the file, which is what holds the name. symlink_status makes sure it
        // is a real file and not a link to one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*reserved))) << row.name;
    }
    EXPECT_FALSE(fs::exists(path("nowhere"))); // the dangling link was not followed
}

// Nothing is written or removed between the calls, so each reservation must already block its name
// for the next one. The parent folders do not exist at first and have to be made on demand.
TEST_F(FileUtilitiesTest, ReservationsOfOneNameNeverShareAPath) {
    std::set<std::string> files;
    std::set<std::string> folders;
    for (int i = 0; i < 5; ++i) {
        files.insert(reserveUniqueFile(path("new/folder").string(), "same.txt").value_or(""));
        folders.insert(reserveUniqueDirectory(path("new/parent").string(), "Same").value_or(""));
    }
    // A failed call would add "" and a repeated path would add nothing, so five entries, none of
    // them empty, mean five distinct reservations.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(folders.size(), 5u);
    EXPECT_FALSE(files.contains(""));
    // The first folder gets the plain name, so the fifth carries the number 4.
    EXPECT_TRUE(folders.contains(path("new/parent/Same (4)").string()));
    // File names with a separator or ".." are refused, not cleaned up, as they would lead out of
    // the given folder.
    EXPECT_FALSE(reserveUniqueFile(path("x").string(), "a/b"));
    EXPECT_FALSE(reserveUniqueFile(path("x").string(), ".."));
}

// A file, a dangling link and a folder occupy the first three candidates, so the trimmed name
// "Docs" lands on number 3. Unlike file names, unsuitable folder names are made usable: "a:b/c"
// becomes "a_b_c" and ".." becomes "_".
TEST_F(FileUtilitiesTest, UniqueFoldersUseTheSafeNameAndSkipAnyEntry) {
    touch(path("p/Docs"));                                   // a file takes a folder name
    fs::create_symlink(path("nowhere"), path("p/Docs (1)")); // and so does a dangling link
    fs::create_directories(path("p/Docs (2)"));
    EXPECT_EQ(reserveUniqueDirectory(path("p").string(), " Docs "), path("p/Docs (3)").string());
    EXPECT_TRUE(fs::is_directory(path("p/Docs (3)")));
    EXPECT_EQ(reserveUniqueDirectory(path("p").string(), "a:b/c"), path("p/a_b_c").string());
    EXPECT_EQ(reserveUniqueDirectory(path("p").string(), ".."), path("p/_").string());
}

// Surrounding blanks are trimmed first, so a name of nothing but spaces counts as empty and gets
// the default. Separators, colons and the tab become "_", while a space within the name is
// replaced as well.
TEST_F(FileUtilitiesTest, SafeArchiveNames) {
    EXPECT_EQ(safeArchiveName("   "), "VantrelFolder");
    EXPECT_EQ(safeArchiveName(""), "VantrelFolder");
    EXPECT_EQ(safeArchiveName(" My:Folder/x\\y "), "My_Folder_x_y");
    EXPECT_EQ(safeArchiveName(".."), "_");
    EXPECT_EQ(safeArchiveName("a\tb"), "a_b");
}

// Covers links met while emptying a folder and a link passed in directly. In both cases the link
// goes and its target stays.
TEST_F(FileUtilitiesTest, DeletesNeverFollowLinks) {
    touch(path("outside/keep.txt"), "keep");
    touch(path("victim/own.txt"));
    fs::create_directory_symlink(path("outside"), path("victim/linked-folder"));
    fs::create_symlink(path("outside/keep.txt"), path("victim/linked-file"));
    fs::create_directory_symlink(path("outside"), path("link-to-outside"));

    deleteLocalEntity(path("victim").string());
    deleteLocalEntity(path("link-to-outside").string());

    // exists on the plain path would follow a link and miss a dangling one; asking for the entry's
    // own status does not.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("victim"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("link-to-outside"))));
    EXPECT_TRUE(fs::exists(path("outside/keep.txt")));
    deleteLocalEntity(path("does-not-exist").string()); // no error escapes
}

// Entries deleted together go all or none: nested entries, a link (never its target) and a path with
// nothing there go together; an entry that cannot be set aside (read-only folder) keeps every one; a
// folder that can be emptied only in part comes back in its place with what is left.
TEST_F(FileUtilitiesTest, EntriesDeletedTogetherGoAllOrNone) {
    // Counts direct children, hidden ones included, so an entry still set aside under another name
    // changes the number.
    const auto entriesIn = [](const fs::path& folder) {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    };
    touch(path("outside/keep.txt"));
    touch(path("open/a.txt"));
    touch(path("open/folder/inner.txt"));
    fs::create_symlink(path("outside/keep.txt"), path("open/link"));
    touch(path("locked/b.txt"));
    touch(path("half/locked/c.txt"));
    StrictPermissions strict;
    // A process such as one run by root ignores permission bits. The locked folders would then not
    // block anything and the expected failures could not occur.
    if (!strict.bindsThisProcess()) {
        GTEST_SKIP() << "permission bits do not bind this process";
    }
    const auto lock = [](const fs::path& folder) {
        // Without write permission the folder's entries can be listed and reached but not renamed
        // or removed.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    };
    lock(path("locked"));
    lock(path("half/locked"));

    // The blocked entry comes last, so the two before it may already be set aside when the batch
    // fails and then have to be put back.
    EXPECT_FALSE(deleteLocalEntitiesTogether(
        {path("open/a.txt").string(), path("open/folder").string(), path("locked/b.txt").string()}));
    EXPECT_TRUE(fs::exists(path("open/a.txt")));
    EXPECT_TRUE(fs::exists(path("open/folder/inner.txt")));
    EXPECT_TRUE(fs::exists(path("locked/b.txt")));
    // The file, the folder and the link, each under its own name.
    EXPECT_EQ(entriesIn(path("open")), 3) << "nothing is left set aside";

    // Here the entry itself can be moved, as its parent is writable, but the read-only folder
    // inside it cannot be emptied.
    EXPECT_FALSE(deleteLocalEntitiesTogether({path("open/a.txt").string(), path("half").string()}));
    EXPECT_TRUE(fs::exists(path("open/a.txt")));
    EXPECT_TRUE(fs::exists(path("half/locked/c.txt")));
    // These are outside, open, locked and half.
    EXPECT_EQ(entriesIn(root.path()), 4) << "the half-emptied folder is back under its own name";

    // Lists a file together with the folder that holds it, and a path with nothing there. Neither
    // may count as a failure just because there is nothing left to remove at that path.
    EXPECT_TRUE(deleteLocalEntitiesTogether({path("open/folder/inner.txt").string(), path("open/folder").string(),
                                             path("open/link").string(), path("gone.txt").string(),
                                             path("open/a.txt").string()}));
    EXPECT_EQ(entriesIn(path("open")), 0);
    EXPECT_TRUE(fs::exists(path("outside/keep.txt")));
    // Write permission has to return before the contents of these folders can be removed.
    fs::permissions(path("locked"), fs::perms::owner_all);
    fs::permissions(path("half/locked"), fs::perms::owner_all);
}

// Nothing is deleted when one entry cannot be looked at (its folder cannot be searched) or when a
// folder of the batch could only be emptied in part: the check comes before anything goes.
TEST_F(FileUtilitiesTest, EntriesThatCannotBeCheckedOrEmptiedWholeStayWithTheRest) {
    touch(path("unsearchable/file.jpg"));
    touch(path("a/a.txt"));
    touch(path("b/b.txt"));
    touch(path("b/readonly/c.txt"));
    touch(path("f.txt"));
    StrictPermissions strict;
    if (!strict.bindsThisProcess()) {
        GTEST_SKIP() << "permission bits do not bind this process";
    }
    // Without search permission the name can be listed but the file's status cannot be read. That
    // error must not be taken for a missing file, which would count as a success.
    fs::permissions(path("unsearchable"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(deleteLocalEntitiesTogether({path("unsearchable/file.jpg").string()}))
        << "a file that cannot be looked at is not gone";
    // Restored before the check below, which otherwise could not look at the file either.
    fs::permissions(path("unsearchable"), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(path("unsearchable/file.jpg")));

    fs::permissions(path("b/readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    // Folder b could lose b.txt but not readonly/c.txt. Since b.txt must survive too, the obstacle
    // has to be found before anything is removed.
    EXPECT_FALSE(deleteLocalEntitiesTogether({path("a").string(), path("b").string(), path("f.txt").string()}));
    fs::permissions(path("b/readonly"), fs::perms::owner_all);
    for (const char* kept : {"a/a.txt", "b/b.txt", "b/readonly/c.txt", "f.txt"}) {
        EXPECT_TRUE(fs::exists(path(kept))) << kept << " was deleted although the batch failed";
    }
}

// A folder named with a trailing separator is deleted like the folder itself.
TEST_F(FileUtilitiesTest, AFolderNamedWithATrailingSeparatorIsDeleted) {
    // A path ending in a separator has an empty filename() in std::filesystem, so a helper that
    // works with the last segment has to drop the separator first.
    touch(path("folder/x.txt"));
    EXPECT_TRUE(deleteLocalEntitiesTogether({path("folder").string() + "/"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("folder"))));
    // The parent is empty as well, so no entry remains under a temporary name.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

// An entry put back never replaces one that took its name while it was set aside: the newcomer keeps
// the name, the old entry stays hidden beside it.
TEST_F(FileUtilitiesTest, AnEntryPutBackNeverReplacesANewcomer) {
    touch(path("queue/photo.jpg"), "old");
    touch(path("queue/album/a.jpg"), "old");
    {
        // The batch is left without completing the deletion, so its end of scope is where the
        // entries are put back. The newcomers have to be created inside this block, while the
        // original names are free.
        DeletionBatch batch;
        ASSERT_TRUE(batch.setAside({path("queue/photo.jpg").string(), path("queue/album").string()}));
        touch(path("queue/photo.jpg"), "new");
        // Creates the album folder anew, so a folder as well as a file finds its name taken.
        touch(path("queue/album/b.jpg"), "new");
    }
    std::ifstream photo(path("queue/photo.jpg"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(photo), {}), "new");
    EXPECT_TRUE(fs::exists(path("queue/album/b.jpg")));
    EXPECT_FALSE(fs::exists(path("queue/album/a.jpg")));
    // Two newcomers under the plain names and two old entries beside them. The old album is not
    // merged into the new one, which is why a.jpg is missing there.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("queue")), fs::directory_iterator()), 4)
        << "both old entries stay, hidden";
}

// One source tree serves both helpers: copying leaves it whole, so it can be moved afterwards. It
// holds a nested file, an empty folder and a link, and the target already has an a.txt that the
// copy replaces.
TEST_F(FileUtilitiesTest, CopySkipsLinksAndMoveLeavesNoSource) {
    touch(path("outside/secret.txt"), "secret");
    touch(path("from/a.txt"), "a");
    touch(path("from/deep/b.txt"), "b");
    fs::create_directories(path("from/empty"));
    fs::create_directory_symlink(path("outside"), path("from/linked"));
    touch(path("to/a.txt"), "old");

    EXPECT_TRUE(QCoro::waitFor(copyDirectoryRecursive(path("from").string(), path("to").string())));
    std::ifstream copied(path("to/a.txt"));
    std::string content;
    copied >> content;
    EXPECT_EQ(content, "a");
    EXPECT_TRUE(fs::exists(path("to/deep/b.txt")));
    EXPECT_TRUE(fs::is_directory(path("to/empty")));
    // Checks the entry itself, so neither a copied link nor a folder filled from its target would
    // pass.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("to/linked"))));

    // The link inside the source may not keep the old folder from disappearing.
    EXPECT_TRUE(QCoro::waitFor(moveDirectory(path("from").string(), path("moved").string())));
    EXPECT_FALSE(fs::exists(path("from")));
    EXPECT_TRUE(fs::exists(path("moved/deep/b.txt")));
    // A source that does not exist is reported as false and not thrown.
    EXPECT_FALSE(QCoro::waitFor(moveDirectory(path("missing").string(), path("nowhere").string())));
}

// Each refusal has a single cause: an incoming message, a copy in the application's own queue, a
// file that is gone, and a content URI that is not a file path.
TEST_F(FileUtilitiesTest, OutgoingSourcePathOnlyForTheUsersOwnExistingFiles) {
    touch(path("mine.txt"));
    touch(path("app/outgoing_queue/copy.txt"));
    TransferMessage message;
    message.direction = TransferDirection::outgoing;
    const std::string support = path("app").string();
    // Fills the one shared message anew for every call, so only path and direction differ between
    // the checks.
    const auto sourceFor = [&message, &support](const std::string& source, TransferDirection direction) {
        message.sourcePath = source;
        message.direction = direction;
        return existingOutgoingSourcePath(message, support);
    };
    EXPECT_EQ(sourceFor(path("mine.txt").string(), TransferDirection::outgoing), path("mine.txt").string());
    EXPECT_FALSE(sourceFor(path("mine.txt").string(), TransferDirection::incoming));
    EXPECT_FALSE(sourceFor(path("app/outgoing_queue/copy.txt").string(), TransferDirection::outgoing));
    EXPECT_FALSE(sourceFor(path("gone.txt").string(), TransferDirection::outgoing));
    EXPECT_FALSE(sourceFor("content://x/y", TransferDirection::outgoing));
    // This check gets no support folder and goes by the path's text, with Windows separators too.
    // The check after it does know the folder and accepts a user's own "previews".
    EXPECT_TRUE(isAppManagedOutgoingPath("C:\\Users\\a\\previews\\x"));
    // A user's own folder that is merely named like one of the application's is the user's.
    touch(path("site/previews/banner.png"));
    EXPECT_EQ(sourceFor(path("site/previews/banner.png").string(), TransferDirection::outgoing),
              path("site/previews/banner.png").string());
}

// The decision is made on the normalized path alone; the files need not exist.
// "/./previews//x.png" still lies inside, while "/previews/../settings.json" comes out beside the
// subfolder. The support folder's text as a mere prefix, as in "VantrelOther", is not enough, and
// neither is a matching subfolder name elsewhere.
TEST_F(FileUtilitiesTest, OnlyPathsInsideTheApplicationSupportSubfoldersAreOwnCopies) {
    const std::string support = "/home/u/.local/share/Vantrel";
    const struct {
        std::string path;
        bool own;
    } cases[] = {
        {support + "/previews/outgoing_p_m1.png", true},
        {support + "/outgoing_queue/batch/file.txt", true},
        {support + "/outgoing_folders/assets", true},
        {support + "/./previews//x.png", true},
        {support + "/previews", false}, // the folder itself is never a copy
        {support + "/incoming_folders/x", false},
        {support + "/previews/../settings.json", false},
        {support + "Other/previews/x.png", false},
        {"/home/u/Projects/site/previews/banner.png", false},
        {"/home/u/design/previews/assets", false},
        {"/home/u/outgoing_queue/a.txt", false},
        {"/home/u/.ferrow_data/previews/a.png", false},
        {"previews/a.png", false},
        {"content://x/previews/a", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(isApplicationOwnCopy(each.path, support), each.own) << each.path;
    }
    // With no support folder known, no path can be shown to be a copy, so the answer is no.
    EXPECT_FALSE(isApplicationOwnCopy(support + "/previews/x.png", ""));
}

// Runs the same outgoing message through both outcomes: first its file and attachment are the
// user's and must stay, then they are copies in the support folder and must go. The attachments
// are folders, so a wrong decision would remove a whole tree.
TEST_F(FileUtilitiesTest, DeletingAnOutgoingMessageKeepsTheUsersFilesInFoldersNamedLikeTheApplications) {
    const std::string support = path("support").string();
    touch(path("Projects/site/previews/banner.png"));
    touch(path("design/previews/assets/a.svg"));
    touch(path("support/previews/outgoing_p_m1.png"));
    touch(path("support/outgoing_folders/assets/a.svg"));
    TransferMessage message;
    message.direction = TransferDirection::outgoing;
    message.localPath = path("Projects/site/previews/banner.png").string();
    message.attachments.push_back(TransferAttachment{.name = "assets", .localPath = path("design/previews/assets").string()});
    deleteOwnMessageFiles(message, {support, {}});
    // The helper for a single path must decide the same way as the one for a whole message.
    deleteOwnFile(path("design/previews/assets").string(), TransferDirection::outgoing, {support, {}});
    EXPECT_TRUE(fs::exists(path("Projects/site/previews/banner.png")));
    EXPECT_TRUE(fs::exists(path("design/previews/assets/a.svg")));

    // Same message and same support folder as before; only the locations change, so they alone
    // decide.
    message.localPath = path("support/previews/outgoing_p_m1.png").string();
    message.attachments = {TransferAttachment{.name = "assets", .localPath = path("support/outgoing_folders/assets").string()}};
    deleteOwnMessageFiles(message, {support, {}});
    EXPECT_FALSE(fs::exists(path("support/previews/outgoing_p_m1.png")));
    EXPECT_FALSE(fs::exists(path("support/outgoing_folders/assets")));

    // Without the application-support folder only an incoming message's files go.
    touch(path("support/previews/outgoing_p_m2.png"));
    message.localPath = path("support/previews/outgoing_p_m2.png").string();
    message.attachments.clear();
    deleteOwnMessageFiles(message, {});
    EXPECT_TRUE(fs::exists(path("support/previews/outgoing_p_m2.png")));
    // The path is still the one that was just kept, so the direction is what makes the difference.
    message.direction = TransferDirection::incoming;
    deleteOwnMessageFiles(message, {});
    EXPECT_FALSE(fs::exists(path("support/previews/outgoing_p_m2.png")));
}

} // namespace
} // namespace vantrel
