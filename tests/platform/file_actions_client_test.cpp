/*
 * Checks what each client method sends over the file actions channel and how it reads the possible
 * replies. The fixture's host records a call and answers it according to the current reply
 * setting, so the main test can run its table of methods against one reply after another. The
 * textOf overloads turn results of different types into text, which lets a single table hold the
 * expected values. Later tests use their own handler, send nothing, or leave the channel without a
 * host.
 */
#include "platform/file_actions_client.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// How the fake host answers every call.
enum class HostReply { yes, no, notImplemented, error };
// The order is part of the contract with MethodCase, whose expected results are matched by index.
// Moving an entry here means moving the matching result in every row.
constexpr std::array kReplies{HostReply::yes, HostReply::no, HostReply::notImplemented, HostReply::error};

std::string textOf(FileActionAnswer answer) {
    switch (answer) {
    case FileActionAnswer::yes:
        return "yes";
    case FileActionAnswer::other:
        return "other";
    case FileActionAnswer::notImplemented:
        return "not implemented";
    case FileActionAnswer::error:
        return "error";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on that path
    // too.
    return "?";
}

std::string textOf(bool value) { return value ? "true" : "false"; }

// A missing total becomes "none", which no number can be mistaken for.
std::string textOf(const std::optional<std::int64_t>& bytes) { return bytes ? std::to_string(*bytes) : "none"; }

class FileActionsClientTest : public ::testing::Test {
protected:
    FileActionsClientTest() {
        engine::BinaryMessenger::connectEnds(m_app, m_host);
        // The handler reads the reply setting when a call arrives, so a test can change it between
        // calls without registering again.
        engine::MethodChannel(m_host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.push_back(call);
                    answer(*result);
                });
    }

    void answer(engine::MethodResultSink& result) const {
        switch (reply) {
        case HostReply::yes:
            // A bare true satisfies the yes-or-no methods, but it is not a map, so storageStats
            // finds no total in it.
            result.success(EncodableValue(true));
            break;
        case HostReply::no:
            result.success(EncodableValue(false));
            break;
        case HostReply::notImplemented:
            result.notImplemented();
            break;
        case HostReply::error:
            result.error("failed", "the host could not do it");
            break;
        }
    }

    engine::BinaryMessenger m_app;
    engine::BinaryMessenger m_host;
    // Built from m_app, so it has to stay declared after it.
    const FileActionsClient client{m_app};
    HostReply reply = HostReply::yes;
    // Used by the handler that the storage test installs; the fixture's own handler ignores it.
    EncodableValue statsReply;
    std::vector<engine::MethodCall> calls;
};

// One call of the client, its result written as text. Its arguments are named before the wait, as
// the client's callers do.
using ClientCall = std::function<QCoro::Task<std::string>(const FileActionsClient&)>;

// One row of the main test: the call to make, the method name and arguments the host must receive,
// and the text expected for each reply. The name appears in the trace of a failure.
struct MethodCase {
    const char* name;
    ClientCall call;
    std::string method;
    EncodableValue arguments;
    // The result for each of kReplies, in order.
    std::array<std::string, kReplies.size()> results;
};

TEST_F(FileActionsClientTest, EachMethodSendsItsArgumentsAndReadsTheReply) {
    const std::vector<MethodCase> cases{
        {"open",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             std::string path("/home/u/a b.mp4");
             std::string kind("video");
             co_return textOf(co_await c.open(std::move(path), std::move(kind)));
         },
         "open",
         EncodableValue(EncodableMap{{"path", "/home/u/a b.mp4"}, {"kind", "video"}}),
         {"yes", "other", "not implemented", "error"}},
        {"reveal",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             std::string path("/home/u/Received");
             std::string kind("directory");
             co_return textOf(co_await c.reveal(std::move(path), std::move(kind)));
         },
         "reveal",
         EncodableValue(EncodableMap{{"path", "/home/u/Received"}, {"kind", "directory"}}),
         {"yes", "other", "not implemented", "error"}},
        {"share",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             // The whole list travels under "paths", and its first entry is repeated under "path",
             // so "/a.jpg" is sent twice.
             std::vector<std::string> paths{"/a.jpg", "/b.jpg"};
             std::string name("holiday");
             co_return textOf(co_await c.share(std::move(paths), std::move(name)));
         },
         "share",
         EncodableValue(EncodableMap{{"path", "/a.jpg"},
                                     {"paths", EncodableValue(EncodableList{"/a.jpg", "/b.jpg"})},
                                     {"name", "holiday"}}),
         {"true", "false", "false", "false"}},
        {"storageStats",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             // Even the host's yes gives "none", because that reply carries no "totalBytes".
             // Replies that do are covered by the next test.
             std::string path("/home/u/.local/share/vantrel");
             co_return textOf(co_await c.storageStats(std::move(path)));
         },
         "storageStats",
         EncodableValue(EncodableMap{{"path", "/home/u/.local/share/vantrel"}}),
         {"none", "none", "none", "none"}},
        {"generateVideoThumbnail",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             std::string video("/v.mp4");
             std::string output("/cache/v.jpg");
             // The last two arguments are both integers, so swapping them would still compile; the
             // comparison of "maxWidth" and "timeMs" would catch it.
             co_return textOf(co_await c.generateVideoThumbnail(std::move(video), std::move(output), 480, 1000));
         },
         "generateVideoThumbnail",
         EncodableValue(EncodableMap{{"videoPath", "/v.mp4"}, {"outputPath", "/cache/v.jpg"}, {"maxWidth", 480},
                                     {"timeMs", 1000}}),
         {"true", "false", "false", "false"}},
        {"setKeepScreenOn",
         [](const FileActionsClient& c) -> QCoro::Task<std::string> {
             // The method returns no value, so "done" means that the wait ended without an
             // exception, which is expected even when the host reports an error.
             co_await c.setKeepScreenOn(true);
             co_return "done";
         },
         "setKeepScreenOn",
         EncodableValue(EncodableMap{{"enabled", true}}),
         {"done", "done", "done", "done"}},
    };
    for (const MethodCase& entry : cases) {
        // Six methods with four replies make 24 calls, each checked for both its result and what
        // it sent.
        for (std::size_t index = 0; index < kReplies.size(); ++index) {
            SCOPED_TRACE(std::string(entry.name) + " answered #" + std::to_string(index));
            reply = kReplies[index];
            // Cleared before each call, so that the count of one below speaks for this call alone.
            calls.clear();
            EXPECT_EQ(QCoro::waitFor(entry.call(client)), entry.results[index]);
            // Stops the test when nothing was recorded, because calls[0] would then be out of
            // bounds.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].method, entry.method);
            EXPECT_EQ(calls[0].arguments, entry.arguments);
        }
    }
}

TEST_F(FileActionsClientTest, StorageStatsReadsOnlyAPositiveTotal) {
    // Takes the place of the fixture's handler on this channel, so the reply setting has no effect
    // in this test.
    engine::MethodChannel(m_host, "tessary/file_actions")
        .setMethodCallHandler([this](const engine::MethodCall&, std::unique_ptr<engine::MethodResultSink> result) {
            result->success(statsReply);
        });
    // The first total does not fit in 32 bits and the second is given as a plain int, and both
    // must be read. Zero, a negative number, text, a missing key and an empty reply count as no
    // total, and "freeBytes" does not stand in for it.
    const std::vector<std::pair<EncodableValue, std::string>> cases{
        {EncodableValue(EncodableMap{{"totalBytes", std::int64_t{512'000'000'000}}, {"freeBytes", std::int64_t{7}}}),
         "512000000000"},
        {EncodableValue(EncodableMap{{"totalBytes", 4096}}), "4096"},
        {EncodableValue(EncodableMap{{"totalBytes", 0}}), "none"},
        {EncodableValue(EncodableMap{{"totalBytes", -1}}), "none"},
        {EncodableValue(EncodableMap{{"totalBytes", std::string("many")}}), "none"},
        {EncodableValue(EncodableMap{{"freeBytes", 10}}), "none"},
        {EncodableValue(), "none"},
    };
    for (const auto& [answer, expected] : cases) {
        // Set before the call, since the handler sends whatever is stored when the call reaches
        // it.
        statsReply = answer;
        EXPECT_EQ(textOf(QCoro::waitFor(client.storageStats("/data"))), expected) << expected;
    }
}

TEST_F(FileActionsClientTest, SharingNothingAsksNothing) {
    EXPECT_FALSE(QCoro::waitFor(client.share({}, "empty")));
    // The host is set to answer yes, so the false above and the empty record together show that
    // the client answered without asking.
    EXPECT_TRUE(calls.empty());
}

TEST(FileActionsClientWithoutHostTest, AnUnservedChannelIsNotImplemented) {
    // The two ends are connected but no handler is registered, which differs from a handler that
    // answers "not implemented" itself.
    engine::BinaryMessenger app;
    engine::BinaryMessenger host;
    engine::BinaryMessenger::connectEnds(app, host);
    const FileActionsClient client(app);
    // This result keeps the missing host apart from a refusal, while the thumbnail and storage
    // calls below fold it into false and nullopt.
    EXPECT_EQ(QCoro::waitFor(client.open("/a", "file")), FileActionAnswer::notImplemented);
    EXPECT_FALSE(QCoro::waitFor(client.generateVideoThumbnail("/v.mp4", "/v.jpg", 480, 0)));
    EXPECT_EQ(QCoro::waitFor(client.storageStats("/data")), std::nullopt);
    QCoro::waitFor(client.setKeepScreenOn(false));
}

} // namespace
} // namespace vantrel
