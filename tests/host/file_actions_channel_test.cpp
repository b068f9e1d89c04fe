/*
 * Drives the file actions channel through method calls and compares both the reply and the list of
 * requests that reached the desktop fake. A request passes three stages: the arguments must be a
 * map, the method must be served, and the paths must be usable; one that fails a stage does not
 * reach the fake. For the actions other than storageStats the fake's answer then becomes the
 * reply, so setting it to false shows a failure of the desktop being passed on. The calls list
 * keeps growing, so tests clear it between groups.
 */
#include "host/file_actions_channel.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

// Members are built in the order declared and destroyed in reverse: the channel takes the engine's
// messenger and the fake, so it has to stay last.
class FileActionsChannelTest : public ::testing::Test {
protected:
    MethodResult call(std::string method, EncodableValue arguments = {}) {
        return callHost(engine, FileActionsChannel::kName, std::move(method), std::move(arguments));
    }
    QString inFolder(const char* relative) const {
        return QString::fromStdString(folder.path()) + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    TempFolder folder;
    engine::Engine engine{engine::EntryPointRegistry{}};
    FakeDesktopFileActions actions;
    FileActionsChannel channel{engine.hostMessenger(), actions};
};

// The map check comes before the method name: even somethingElse answers false here, while an
// unserved name that comes with a map is not implemented.
TEST_F(FileActionsChannelTest, ArgumentsThatAreNotAMapAnswerFalseForEveryMethod) {
    const std::vector<std::string> methods = {
        "open",         "reveal", "share", "storageStats", "generateVideoThumbnail", "setKeepScreenOn",
        "somethingElse"};
    for (const EncodableValue& arguments : {EncodableValue(), EncodableValue("/tmp"),
                                            EncodableValue(engine::EncodableList{EncodableValue("/tmp")})}) {
        for (const std::string& method : methods) {
            SCOPED_TRACE(method + " " + engine::describe(arguments));
            EXPECT_EQ(call(method, arguments), MethodResult::success(false));
        }
    }
    EXPECT_TRUE(actions.calls.isEmpty()) << actions.calls.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FileActionsChannelTest, MethodsThisHostDoesNotServeAreNotImplemented) {
    // "Open" differs from a served method by case alone, which shows that names are matched
    // exactly.
    for (const char* method : {"setKeepScreenOn", "saveReceivedFile", "saveReceivedFileFromPath", "Open"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(call(method, mapOf({{"enabled", true}, {"path", "/tmp"}})).isNotImplemented());
    }
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(FileActionsChannelTest, OpenAndRevealHandOnlyExistingPathsToTheDesktop) {
    const QString file = writeFile(inFolder("Über uns/报告 1.txt"), 3);
    const QString subfolder = inFolder("Über uns");
    ASSERT_FALSE(file.isEmpty());
    // The link's target is never created. The link itself is there, but it counts as a missing
    // path because the check follows it.
    ASSERT_TRUE(QFile::link(inFolder("nowhere"), inFolder("dangling")));

    for (const char* method : {"open", "reveal"}) {
        SCOPED_TRACE(method);
        actions.calls.clear();
        actions.answer = true;
        EXPECT_EQ(call(method, mapOf({{"path", file.toStdString()}, {"kind", "document"}})),
                  MethodResult::success(true));
        EXPECT_EQ(call(method, mapOf({{"path", subfolder.toStdString()}, {"kind", "directory"}})),
                  MethodResult::success(true));
        // The path exists, so the request still reaches the desktop, and its refusal becomes the
        // reply. That is why the list below has three entries.
        actions.answer = false;
        EXPECT_EQ(call(method, mapOf({{"path", file.toStdString()}})), MethodResult::success(false));
        EXPECT_EQ(actions.calls, (QStringList{QString::fromLatin1(method) + QLatin1Char(' ') + file,
                                              QString::fromLatin1(method) + QLatin1Char(' ') + subfolder,
                                              QString::fromLatin1(method) + QLatin1Char(' ') + file}));

        actions.calls.clear();
        actions.answer = true;
        // A missing file, an empty path, no path, a number and a dangling link all end in false
        // before the desktop is asked, although it would have answered true.
        for (const EncodableValue& arguments :
             {mapOf({{"path", inFolder("missing.txt").toStdString()}}), mapOf({{"path", ""}}), mapOf({}),
              mapOf({{"path", 7}}), mapOf({{"path", inFolder("dangling").toStdString()}})}) {
            EXPECT_EQ(call(method, arguments), MethodResult::success(false)) << engine::describe(arguments);
        }
        EXPECT_TRUE(actions.calls.isEmpty()) << actions.calls.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(FileActionsChannelTest, ShareCollectsPathThenPathsOnceEach) {
    // Nothing creates these files: unlike open and reveal, share hands on paths without looking
    // for them on the disk.
    const std::string a = "/data/Über uns/报告 1.txt";
    const std::string b = "/data/b.png";
    // The path is a, and the list is a, empty, 5, b, a. The single path goes first, entries that
    // are empty or not strings are skipped, and repeats are dropped, which leaves a|b.
    EXPECT_EQ(call("share", mapOf({{"path", a},
                                   {"paths", engine::EncodableList{EncodableValue(a), EncodableValue(""),
                                                                   EncodableValue(5), EncodableValue(b),
                                                                   EncodableValue(a)}},
                                   {"name", "ignored"}})),
              MethodResult::success(true));
    EXPECT_EQ(call("share", mapOf({{"paths", engine::EncodableList{EncodableValue(b)}}})),
              MethodResult::success(true));
    actions.answer = false;
    EXPECT_EQ(call("share", mapOf({{"path", b}})), MethodResult::success(false));
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("share ") + QString::fromStdString(a) +
                                              QStringLiteral("|") + QString::fromStdString(b),
                                          QStringLiteral("share ") + QString::fromStdString(b),
                                          QStringLiteral("share ") + QString::fromStdString(b)}));

    // Nothing to share: false without touching the clipboard.
    actions.calls.clear();
    // The fake would answer true again, so the two false replies below come from the channel
    // itself.
    actions.answer = true;
    EXPECT_EQ(call("share", mapOf({{"path", ""}, {"paths", "not a list"}})), MethodResult::success(false));
    EXPECT_EQ(call("share", mapOf({})), MethodResult::success(false));
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(FileActionsChannelTest, StorageStatsFallsBackToTheHomeVolume) {
    const QString home = QDir::homePath();
    const QString data = QString::fromUtf8("/data/Über uns");
    // 5 << 40 is 5497558138880, and its low 32 bits are zero, so a total cut to 32 bits would come
    // back as 0.
    const std::int64_t big = std::int64_t{5} << 40; // past 32 bits
    actions.volumes[data] = {big, 1};
    actions.volumes[home] = {100, 40};

    const auto stats = [](std::int64_t total, std::int64_t free) {
        // Both are 64-bit integers on the wire, whatever their size.
        return MethodResult::success(
            mapOf({{"totalBytes", EncodableValue(total)}, {"freeBytes", EncodableValue(free)}}));
    };
    EXPECT_EQ(call("storageStats", mapOf({{"path", data.toStdString()}})), stats(big, 1));
    EXPECT_EQ(call("storageStats", mapOf({{"path", "/unreadable"}})), stats(100, 40));
    EXPECT_EQ(call("storageStats", mapOf({})), stats(100, 40));
    // The second request asks for its own path, gets nothing and then asks for home; the third has
    // no path and goes to home at once. That makes four queries for three requests.
    EXPECT_EQ(actions.calls,
              (QStringList{QStringLiteral("volume ") + data, QStringLiteral("volume /unreadable"),
                           QStringLiteral("volume ") + home, QStringLiteral("volume ") + home}));

    actions.volumes.clear();
    // With the home volume unknown too, the reply is a success without a value, not an error and
    // not zeros.
    EXPECT_EQ(call("storageStats", mapOf({{"path", "/unreadable"}})), MethodResult::success());
}

TEST_F(FileActionsChannelTest, ThumbnailWidthIsAnIntegerOf32Or64BitsElse480) {
    struct Case {
        // Empty means the key is left out of the map, which is a different case from a key whose
        // value is null; both give 480.
        std::optional<EncodableValue> maxWidth;
        int expected;
    };
    // (1 << 32) + 240 is 4294967536, whose low 32 bits are 240. The floating-point 240.0 is not
    // converted and falls back to 480.
    const std::vector<Case> cases = {
        {std::nullopt, 480},
        {EncodableValue(std::int32_t{240}), 240},
        {EncodableValue(std::int64_t{240}), 240},
        {EncodableValue(std::int32_t{10}), 10},               // raised to 64 by the renderer, not here
        {EncodableValue((std::int64_t{1} << 32) + 240), 240}, // narrowed to 32 bits
        {EncodableValue(240.0), 480},
        {EncodableValue("240"), 480},
        {EncodableValue(), 480},
    };
    const QString video = QString::fromUtf8("/v/Über uns/clip 1.mp4");
    const QString output = QString::fromUtf8("/p/media-1");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.maxWidth ? engine::describe(*row.maxWidth) : "absent");
        actions.calls.clear();
        // timeMs is sent but does not show up in the expected request, which holds the two paths
        // and the width.
        engine::EncodableMap arguments{{EncodableValue("videoPath"), EncodableValue(video.toStdString())},
                                       {EncodableValue("outputPath"), EncodableValue(output.toStdString())},
                                       {EncodableValue("timeMs"), EncodableValue(800)}};
        if (row.maxWidth) {
            arguments.emplace_back(EncodableValue("maxWidth"), *row.maxWidth);
        }
        EXPECT_EQ(call("generateVideoThumbnail", EncodableValue(arguments)), MethodResult::success(true));
        // The first arg fills %1 and %2 in one step; the width then goes to the lowest marker
        // left, %3.
        EXPECT_EQ(actions.calls,
                  QStringList{QStringLiteral("thumbnail %1 %2 %3").arg(video, output).arg(row.expected)});
    }

    actions.calls.clear();
    // An empty video path and a missing output path are both refused before the desktop is asked.
    EXPECT_EQ(call("generateVideoThumbnail", mapOf({{"videoPath", ""}, {"outputPath", "/p/x"}})),
              MethodResult::success(false));
    EXPECT_EQ(call("generateVideoThumbnail", mapOf({{"videoPath", "/v/x.mp4"}})),
              MethodResult::success(false));
    EXPECT_TRUE(actions.calls.isEmpty());
    actions.answer = false;
    EXPECT_EQ(call("generateVideoThumbnail", mapOf({{"videoPath", "/v/x.mp4"}, {"outputPath", "/p/x"}})),
              MethodResult::success(false));
}

} // namespace
} // namespace vantrel
