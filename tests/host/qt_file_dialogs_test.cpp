/*
 * Opens real QFileDialog widgets through QtFileDialogs and inspects how a request configures them.
 * show() returns while the dialog is still open, so a test can look at the widget, end it and then
 * read the outcome the callback stored. An empty list stands for a cancelled dialog.
 */
#include "host/file_dialogs.h"

#include <vector>

#include <QFileDialog>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace vantrel {
namespace {

// The dialog is a widget here: only on the offscreen platform, where nothing appears on a screen.
class QtFileDialogsTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so no dialog is opened on a real
    // desktop.
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            GTEST_SKIP() << "shows a dialog widget; runs on the offscreen platform only";
        }
    }

    // Finds the dialog as a child of its owner, and gives null if there is none. Use a fresh owner
    // per dialog, or an earlier one may be found instead.
    QFileDialog* showOver(QWidget& owner, const FileDialogRequest& request) {
        dialogs.show(&owner, request,
                     [this](FileDialogOutcome outcome) { outcomes.push_back(std::move(outcome)); });
        return owner.findChild<QFileDialog*>();
    }

    QtFileDialogs dialogs;
    std::vector<FileDialogOutcome> outcomes;
};

TEST_F(QtFileDialogsTest, FilesDialogOffersOnlyTheKindsTypesInBothCases) {
    QWidget owner;
    QFileDialog* dialog = showOver(owner, {false, {}, fileTypeFilterForKind("audio")});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(
        dialog->nameFilters(),
        QStringList{QStringLiteral("Audio (*.mp3 *.MP3 *.wav *.WAV *.aac *.AAC *.m4a *.M4A *.flac *.FLAC "
                                   "*.ogg *.OGG *.wma *.WMA)")});
    dialog->reject();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front(), QStringList{}); // cancelled, not failed
}

TEST_F(QtFileDialogsTest, FolderDialogStartsAtAnExistingInitialFolderOnly) {
    QWidget owner;
    QFileDialog* dialog = showOver(owner, {true, QDir::tempPath(), std::nullopt});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // Both sides go through QDir, so a difference in spelling such as a trailing slash doesn't
    // matter.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    dialog->reject();

    QWidget otherOwner; // the first dialog stays a child of its owner until its deferred delete
    QFileDialog* second =
        showOver(otherOwner, {true, QDir::tempPath() + QStringLiteral("/no such folder"), std::nullopt});
    ASSERT_NE(second, nullptr);
    // A missing folder isn't an error: the dialog still opens, just somewhere else.
    EXPECT_NE(second->directory().absolutePath(), QDir::tempPath() + QStringLiteral("/no such folder"));
    second->reject();
    EXPECT_EQ(outcomes.size(), 2u);
}

TEST_F(QtFileDialogsTest, AnOwnerClosedUnderTheDialogEndsItAsCancelledOnce) {
    auto owner = std::make_unique<QWidget>();
    ASSERT_NE(showOver(*owner, {false, {}, std::nullopt}), nullptr);
    // Deletes the dialog along with its owner, without accept or reject. The caller must still
    // hear back, and exactly once.
    owner.reset();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front(), QStringList{});
}

} // namespace
} // namespace vantrel
