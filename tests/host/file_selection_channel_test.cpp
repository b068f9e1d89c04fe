/*
 * Drives the file selection channel through an engine: a call leaves from the application's end,
 * the channel asks a fake dialog for files or a folder, and the outcome scripted in the fake comes
 * back as the method's answer. The tests share a fixture with a temporary folder, so sizes and
 * folder flags come from items on disk. A test sets the fake's outcome or its hold flag first,
 * then calls, then compares the answer and the recorded requests. Requests pile up over a test's
 * calls, so a loop that counts them clears the record for each row.
 */
#include "host/file_selection_channel.h"

#include <string>

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

class FileSelectionChannelTest : public ::testing::Test {
protected:
    MethodResult call(std::string method, EncodableValue arguments = {}) {
        return callHost(engine, FileSelectionChannel::kName, std::move(method), std::move(arguments));
    }
    QString inFolder(const char* relative) const {
        return QString::fromStdString(folder.path()) + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    // The order matters: the channel is built from the engine, the window and the dialogs, so it
    // is declared after them and destroyed before them.
    TempFolder folder;
    engine::Engine engine{engine::EntryPointRegistry{}};
    QWidget window;
    FakeFileDialogs dialogs;
    FileSelectionChannel channel{engine.hostMessenger(), window, dialogs};
};

TEST_F(FileSelectionChannelTest, PickShowsTheDialogOfTheKindComparedExactly) {
    const auto images = fileTypeFilterForKind("image");
    ASSERT_TRUE(images);
    EXPECT_EQ(images->name, QStringLiteral("Images"));
    EXPECT_EQ(images->patterns.join(QLatin1Char(';')),
              QStringLiteral("*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.webp;*.heic;*.heif"));
    EXPECT_EQ(fileTypeFilterForKind("video")->patterns.join(QLatin1Char(';')),
              QStringLiteral("*.mp4;*.mov;*.avi;*.mkv;*.webm;*.wmv;*.m4v"));
    EXPECT_EQ(fileTypeFilterForKind("audio")->patterns.join(QLatin1Char(';')),
              QStringLiteral("*.mp3;*.wav;*.aac;*.m4a;*.flac;*.ogg;*.wma"));

    struct Case {
        EncodableValue arguments;
        bool pickFolder;
        std::optional<QString> filterName;
    };
    // A kind that matches no known text exactly falls back to a plain file pick without a filter.
    // So "directory" picks a folder, while "Directory", the number 3 and an absent kind all show
    // the unfiltered file dialog instead of answering an error.
    const std::vector<Case> cases = {
        {mapOf({{"kind", "image"}}), false, QStringLiteral("Images")},
        {mapOf({{"kind", "video"}}), false, QStringLiteral("Videos")},
        {mapOf({{"kind", "audio"}}), false, QStringLiteral("Audio")},
        {mapOf({{"kind", "file"}}), false, std::nullopt},
        {mapOf({{"kind", "directory"}}), true, std::nullopt},
        {mapOf({{"kind", "Directory"}}), false, std::nullopt},
        {mapOf({{"kind", "Image"}}), false, std::nullopt},
        {mapOf({{"kind", 3}}), false, std::nullopt},
        {mapOf({}), false, std::nullopt},
        {EncodableValue("directory"), false, std::nullopt}, // not a map: an empty one
        {EncodableValue(), false, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        // Without this the size check would count earlier rows, and front() would be the first
        // row's request.
        dialogs.shown.clear();
        EXPECT_TRUE(call("pick", row.arguments).isSuccess());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        const FileDialogRequest& request = dialogs.shown.front().request;
        EXPECT_EQ(dialogs.shown.front().owner, &window);
        EXPECT_EQ(request.pickFolder, row.pickFolder);
        EXPECT_TRUE(request.initialFolder.isEmpty());
        // Filters are compared by name alone, with nullopt standing for no filter; the patterns
        // behind the names were checked at the top of the test.
        EXPECT_EQ(request.filter ? std::optional<QString>(request.filter->name) : std::nullopt,
                  row.filterName);
    }
}

TEST_F(FileSelectionChannelTest, PickAnswersAListOfEntriesWithSizesAndFolders) {
    // Writing this file also creates the folder "Über uns", which is then picked as an item of its
    // own below.
    const QString report = writeFile(inFolder("Über uns/报告 1.txt"), 1234);
    const QString empty = writeFile(inFolder("empty file"), 0);
    const QString subfolder = inFolder("Über uns");
    ASSERT_FALSE(report.isEmpty());
    ASSERT_FALSE(empty.isEmpty());

    // Four paths go in and three entries come out: the empty path is dropped, and the others keep
    // the dialog's order. The folder is listed with 0 bytes, so only isDirectory tells it from the
    // empty file.
    dialogs.outcome = QStringList{report, subfolder, QString(), empty};
    EXPECT_EQ(call("pick", mapOf({{"kind", "file"}})),
              MethodResult::success(engine::EncodableList{
                  expectedEntry(report, QString::fromUtf8("报告 1.txt"), 1234, false),
                  expectedEntry(subfolder, QString::fromUtf8("Über uns"), 0, true),
                  expectedEntry(empty, QStringLiteral("empty file"), 0, false),
              }));

    // One file is still a list; a file gone before the answer reports 0 bytes.
    const QString gone = inFolder("gone.mp4");
    dialogs.outcome = QStringList{gone};
    EXPECT_EQ(call("pick", mapOf({{"kind", "video"}})),
              MethodResult::success(
                  engine::EncodableList{expectedEntry(gone, QStringLiteral("gone.mp4"), 0, false)}));
}

TEST_F(FileSelectionChannelTest, FolderPicksAnswerOneEntryOrNull) {
    const QString chosen = inFolder("Über uns");
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString file = writeFile(inFolder("plain.txt"), 5);

    dialogs.outcome = QStringList{chosen};
    const MethodResult expected =
        MethodResult::success(expectedEntry(chosen, QString::fromUtf8("Über uns"), 0, true));
    EXPECT_EQ(call("pick", mapOf({{"kind", "directory"}})), expected);
    EXPECT_EQ(call("pickReceiveDirectory", mapOf({{"initialPath", chosen.toStdString()}})), expected);
    // The record holds both calls by now, so back() is the request of pickReceiveDirectory, which
    // must carry its initialPath on to the dialog.
    EXPECT_EQ(dialogs.shown.back().request, (FileDialogRequest{true, chosen, std::nullopt}));

    // The root folder has no name.
    dialogs.outcome = QStringList{QStringLiteral("/")};
    EXPECT_EQ(call("pickReceiveDirectory"),
              MethodResult::success(expectedEntry(QStringLiteral("/"), {}, 0, true)));

    // A picked item that is not a folder, or nothing at all, answers null.
    for (const QStringList& outcome : {QStringList{file}, QStringList{inFolder("missing")}, QStringList{}}) {
        // The three outcomes are an existing plain file, a path that does not exist and a
        // cancelled dialog. Both methods must treat them alike, since a caller expecting a folder
        // can use none of them.
        dialogs.outcome = outcome;
        EXPECT_EQ(call("pick", mapOf({{"kind", "directory"}})), MethodResult::success());
        EXPECT_EQ(call("pickReceiveDirectory"), MethodResult::success());
    }
}

TEST_F(FileSelectionChannelTest, InitialFolderIsReadAsAPathText) {
    struct Case {
        EncodableValue arguments;
        QString initialFolder;
    };
    // An initial path that cannot be used does not fail the call. A number, broken UTF-8 or
    // arguments that are a list all become an empty path, and the folder dialog is still shown
    // once.
    const std::vector<Case> cases = {
        {mapOf({{"initialPath", "/home/ann/Über uns"}}), QString::fromUtf8("/home/ann/Über uns")},
        {mapOf({}), QString()},
        {mapOf({{"initialPath", 42}}), QString()},
        {mapOf({{"initialPath", std::string("/tmp/\xff\xfe")}}), QString()}, // not UTF-8
        {EncodableValue(engine::EncodableList{EncodableValue("/tmp")}), QString()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        dialogs.shown.clear();
        call("pickReceiveDirectory", row.arguments);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown.front().request, (FileDialogRequest{true, row.initialFolder, std::nullopt}));
    }
}

TEST_F(FileSelectionChannelTest, CancelIsNullAndADialogThatCannotOpenIsTheMethodsError) {
    // An empty list means the user cancelled, while nullopt means no dialog could be shown. The
    // channel must keep the two apart: the first is a success with null, the second an error.
    dialogs.outcome = QStringList{};
    EXPECT_EQ(call("pick", mapOf({{"kind", "image"}})), MethodResult::success());
    EXPECT_EQ(call("pickReceiveDirectory"), MethodResult::success());

    dialogs.outcome = std::nullopt;
    EXPECT_EQ(call("pick", mapOf({{"kind", "image"}})),
              MethodResult::error("file_selection_failed", "Unable to open file picker."));
    // The error text follows the method and not the kind: "pick" speaks of the file picker even
    // when it was asked for a folder.
    EXPECT_EQ(call("pick", mapOf({{"kind", "directory"}})),
              MethodResult::error("file_selection_failed", "Unable to open file picker."));
    EXPECT_EQ(call("pickReceiveDirectory"),
              MethodResult::error("file_selection_failed", "Unable to open folder picker."));

    EXPECT_TRUE(call("pickFiles", mapOf({{"kind", "file"}})).isNotImplemented());
    EXPECT_TRUE(call("selectionExporting").isNotImplemented());
}

TEST_F(FileSelectionChannelTest, TheAnswerWaitsForTheDialogWithoutBlockingOtherCalls) {
    // From here the fake stores the channel's callback in `pending` instead of calling it, which
    // leaves the first dialog open.
    dialogs.holdAnswers = true;
    const QString file = writeFile(inFolder("a b.png"), 7);
    std::optional<MethodResult> first;
    const QCoro::Task<> pickTask =
        callHostLater(engine, FileSelectionChannel::kName, "pick", mapOf({{"kind", "image"}}), &first);
    // The call was started without waiting, so events have to run before the request reaches the
    // dialog. The assertion also guards pending.front() further down.
    ASSERT_TRUE(engine::processEventsUntil([&] { return dialogs.pending.size() == 1; }));

    // A second call is served while the first dialog is open.
    dialogs.holdAnswers = false;
    dialogs.outcome = QStringList{};
    EXPECT_EQ(call("pickReceiveDirectory"), MethodResult::success());
    // The second answer must go to its own caller. A channel that kept one shared reply slot would
    // fill `first` here or lose it.
    EXPECT_FALSE(first.has_value());

    // Running the stored callback closes the first dialog with its own list; the fake's `outcome`,
    // by now an empty list, plays no part in it.
    dialogs.pending.front()(QStringList{file});
    ASSERT_TRUE(engine::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, MethodResult::success(
                          engine::EncodableList{expectedEntry(file, QStringLiteral("a b.png"), 7, false)}));
}

} // namespace
} // namespace vantrel
