/*
 * Checks how file and folder picks travel to a fake host and how its answers become typed files,
 * an empty result or an exception. The fixture joins two messengers, records each call the host
 * receives and lets the current `answer` reply to it. A test therefore sets `answer` first, runs
 * the pick to its end with waitFor and then looks at the result and at the recorded arguments. One
 * test works without the fixture, with a host that serves no channel at all, and the last one also
 * sends calls in the other direction, from the host to the service.
 */
#include "platform/file_selection_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace vantrel {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// The host end of "tessary/file_selection": records each call and answers with `answer`.
class FileSelectionServiceTest : public ::testing::Test {
protected:
    using Answer = std::function<void(const engine::MethodCall&, engine::MethodResultSink&)>;

    // The handler reads `answer` at the time of the call, so a test can swap the reply between two
    // picks without registering again.
    FileSelectionServiceTest() {
        engine::BinaryMessenger::connectEnds(m_app, m_host);
        engine::MethodChannel(m_host, "tessary/file_selection")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    // Recorded before the answer runs, so a call shows up here even when the
                    // answer is an error or a refusal.
                    calls.push_back(call);
                    answer(call, *result);
                });
    }

    // The value is captured by copy and not used up, so one reply can serve several picks in a
    // row.
    static Answer reply(EncodableValue value) {
        return
            [value](const engine::MethodCall&, engine::MethodResultSink& result) { result.success(value); };
    }

    engine::BinaryMessenger m_app;
    engine::BinaryMessenger m_host;
    FileSelectionService service{m_app};
    std::vector<engine::MethodCall> calls;
    // Starts empty, and calling an empty std::function throws, so it has to be set before the
    // first pick.
    Answer answer;
};

EncodableValue entry(EncodableMap fields) {
    return EncodableValue(std::move(fields));
}

// The code of the FileSelectionError the pick threw, "" when it threw none. (Waiting on the loop for a
// task that throws never ends: the error is caught inside.)
template <class Result> QCoro::Task<std::string> errorCodeOf(QCoro::Task<Result> pick) {
    try {
        co_await pick;
    } catch (const FileSelectionError& error) {
        // Other exception types are not caught here and pass on to the awaiter.
        co_return error.error().code;
    }
    co_return std::string();
}

TEST_F(FileSelectionServiceTest, PickedFilesKeepOnlyCompleteEntries) {
    // Only the first two of the six entries are complete. The others lack a name, give the size as
    // text, give the path as a number or are no map, and each is left out without failing the
    // pick.
    answer = reply(EncodableList{
        entry({{"path", "/a.mp4"},
               {"name", "a.mp4"},
               {"bytes", 12},
               {"bookmarkBase64", ""},
               {"originalPath", "/orig/a.mp4"}}),
        entry({{"path", "/b"},
               {"name", "b"},
               {"bytes", 3.9},
               {"isDirectory", true},
               {"bookmarkBase64", "Ym0="}}),
        entry({{"path", "/no-name"}, {"bytes", 1}}),
        entry({{"path", "/text-bytes"}, {"name", "t"}, {"bytes", "1"}}),
        entry({{"path", 5}, {"name", "p"}, {"bytes", 1}}),
        EncodableValue("not a map"),
    });
    const std::vector<SelectedTransferFile> files =
        QCoro::waitFor(service.pickFiles(FileSelectionKind::video));

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "pick");
    // The whole argument map is compared, so an extra key sent to the host would fail here too.
    EXPECT_EQ(calls[0].arguments, entry({{"kind", "video"}}));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "/a.mp4");
    EXPECT_EQ(files[0].bytes, 12);
    EXPECT_FALSE(files[0].isDirectory);
    // The host sent an empty bookmark, which reads the same as no bookmark.
    EXPECT_EQ(files[0].bookmarkBase64, std::nullopt);
    EXPECT_EQ(files[0].originalPath, "/orig/a.mp4");
    EXPECT_EQ(files[1].bytes, 4); // rounded
    EXPECT_TRUE(files[1].isDirectory);
    EXPECT_EQ(files[1].bookmarkBase64, "Ym0=");
    EXPECT_EQ(files[1].originalPath, std::nullopt);
}

TEST_F(FileSelectionServiceTest, OneMapNothingOrAnErrorFromThePicker) {
    // A single map instead of a list is accepted as a pick of one file.
    answer = reply(entry({{"path", "/one.png"}, {"name", "one.png"}, {"bytes", 1}}));
    EXPECT_EQ(QCoro::waitFor(service.pick(FileSelectionKind::image))->path, "/one.png");

    // A null answer is what the host gives when nothing was picked: an empty list from pickFiles,
    // no value from pick, and no exception from either.
    answer = reply(EncodableValue());
    EXPECT_TRUE(QCoro::waitFor(service.pickFiles(FileSelectionKind::file)).empty());
    EXPECT_EQ(QCoro::waitFor(service.pick(FileSelectionKind::file)), std::nullopt);

    // A host that does not implement the pick is treated like one where nothing was picked, unlike
    // the real error below.
    answer = [](const engine::MethodCall&, engine::MethodResultSink& result) { result.notImplemented(); };
    EXPECT_TRUE(QCoro::waitFor(service.pickFiles(FileSelectionKind::audio)).empty());

    answer = [](const engine::MethodCall&, engine::MethodResultSink& result) {
        result.error("file_selection_failed", "dialog broke");
    };
    // The host's error code has to reach the caller unchanged through the exception.
    EXPECT_EQ(QCoro::waitFor(errorCodeOf(service.pick(FileSelectionKind::audio))), "file_selection_failed");
}

TEST_F(FileSelectionServiceTest, ReceiveFolderPickerSendsItsStartAndReadsOneFolder) {
    answer = reply(entry({{"path", "/media/in"}, {"name", "in"}, {"bytes", 0}, {"isDirectory", true}}));
    const auto picked = QCoro::waitFor(service.pickReceiveDirectory("/start"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, "/media/in");
    EXPECT_TRUE(picked->isDirectory);
    EXPECT_EQ(calls.back().method, "pickReceiveDirectory");
    EXPECT_EQ(calls.back().arguments, entry({{"initialPath", "/start"}}));

    // The answer set above still stands, so this pick succeeds too; only the arguments it sent
    // matter here.
    QCoro::waitFor(service.pickReceiveDirectory(""));
    EXPECT_EQ(calls.back().arguments, entry({})); // an empty start is not sent

    // Neither answer gives a folder: the first is null, the second has a path and a name but
    // neither a size nor the folder flag.
    for (const EncodableValue& unusable : {EncodableValue(), entry({{"path", "/x"}, {"name", "x"}})}) {
        answer = reply(unusable);
        EXPECT_EQ(QCoro::waitFor(service.pickReceiveDirectory("/start")), std::nullopt);
    }

    // An error is thrown and does not lead to the fallback pick, which is kept for hosts that do
    // not implement the folder picker.
    answer = [](const engine::MethodCall&, engine::MethodResultSink& result) { result.error("denied"); };
    EXPECT_EQ(QCoro::waitFor(errorCodeOf(service.pickReceiveDirectory("/start"))), "denied");
}

TEST_F(FileSelectionServiceTest, AHostWithoutAFolderPickerFallsBackToTheDirectoryPick) {
    // Refuses the dedicated folder picker and serves only the general pick, so the service has to
    // ask twice.
    answer = [](const engine::MethodCall& call, engine::MethodResultSink& result) {
        if (call.method != "pick") {
            result.notImplemented();
            return;
        }
        result.success(EncodableList{
            entry({{"path", "/picked"}, {"name", "picked"}, {"bytes", 0}, {"isDirectory", true}})});
    };
    const auto picked = QCoro::waitFor(service.pickReceiveDirectory("/start"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, "/picked");
    // The order matters: the dedicated picker is tried first, and the general pick follows only
    // after its refusal. The start path is not passed on, as the second call carries just the
    // kind.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "pickReceiveDirectory");
    EXPECT_EQ(calls[1].method, "pick");
    EXPECT_EQ(calls[1].arguments, entry({{"kind", "directory"}}));
}

// No handler is registered on the host end, so the refusal comes from the messenger and not from a
// handler that declines. The picks still have to finish, each with an empty result.
TEST(FileSelectionServiceFallbackTest, AHostWithoutPickersGivesNothing) {
    engine::BinaryMessenger app;
    engine::BinaryMessenger host;
    engine::BinaryMessenger::connectEnds(app, host);
    const FileSelectionService service(app);
    EXPECT_TRUE(QCoro::waitFor(service.pickFiles(FileSelectionKind::image)).empty());
    EXPECT_EQ(QCoro::waitFor(service.pick(FileSelectionKind::file)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(service.pickReceiveDirectory("/home/ä b")), std::nullopt);
}

TEST_F(FileSelectionServiceTest, ExportCallbackRunsOnlyWhileItsPickIsOpen) {
    int exports = 0;
    // A second channel object on the host's messenger, used only to call the service. The answer
    // below captures it by reference, so that answer must not run after this test body has ended.
    engine::MethodChannel hostChannel(m_host, "tessary/file_selection");
    // The host announces the copy, then answers the pick with a name that has spaces and umlauts.
    answer = [&hostChannel](const engine::MethodCall&, engine::MethodResultSink& result) {
        // Waits for the service to handle the announcement before the pick is answered. Without
        // the wait the reply could close the pick while the announcement was still on its way.
        QCoro::waitFor(hostChannel.invokeMethod("selectionExporting"));
        result.success(EncodableList{
            entry({{"path", "/home/jürgen/Mein Bild.png"}, {"name", "Mein Bild.png"}, {"bytes", -3}})});
    };
    const auto files = QCoro::waitFor(service.pickFiles(FileSelectionKind::image, [&exports] { ++exports; }));
    EXPECT_EQ(exports, 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "/home/jürgen/Mein Bild.png");
    EXPECT_EQ(files[0].bytes, 0); // a negative size reads as 0

    // After the reply the callback is gone; other calls are answered without a value.
    const engine::MethodResult late = QCoro::waitFor(hostChannel.invokeMethod("selectionExporting"));
    const engine::MethodResult other = QCoro::waitFor(hostChannel.invokeMethod("somethingElse"));
    // Still 1 after the late announcement, which was answered as a success but no longer reached
    // the callback.
    EXPECT_EQ(exports, 1);
    EXPECT_TRUE(late.isSuccess());
    EXPECT_TRUE(other.isSuccess());
}

} // namespace
} // namespace vantrel
