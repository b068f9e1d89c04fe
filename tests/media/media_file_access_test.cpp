#include "app/media_file_access.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "media/media_state_fixture.h"
#include "state/conversations.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::writeBytes;

// The host's end of "tessary/file_actions": records "share" calls and answers them as told.
struct ShareHost {
    explicit ShareHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    if (call.method != "share") {
                        result->notImplemented();
                        return;
                    }
                    calls.push_back(call.arguments);
                    if (fail) {
                        result->error("boom", "no clipboard");
                    } else {
                        result->success(answer);
                    }
                });
    }

    engine::BinaryMessenger host;
    engine::EncodableValue answer = true;
    bool fail = false;
    std::vector<engine::EncodableValue> calls;
};

class MediaFileAccessTest : public ::testing::Test {
protected:
    MediaFileAccess& access() { return fixture.state->mediaFiles(); }

    TransferMessage received(const std::string& id, TransferKind kind, const std::string& name,
                             TransferStatus status = TransferStatus::received) {
        const std::string path = fixture.folders.root() + "/Downloads/Vantrel/" + name;
        writeBytes(path, "content of " + name);
        TransferMessage message;
        message.id = id;
        message.contactId = "peer-1";
        message.kind = kind;
        message.direction = TransferDirection::incoming;
        message.status = status;
        message.fileName = name;
        message.bytes = static_cast<std::int64_t>(fs::file_size(path));
        message.localPath = path;
        fixture.state->conversations().appendMessage(message);
        return message;
    }

    media_test::MediaStateFixture fixture;
    ShareHost host{fixture.messenger};
};

TEST_F(MediaFileAccessTest, SharingSendsEveryPathAndTheNameAndReportsOnlyATrueAnswer) {
    EXPECT_TRUE(QCoro::waitFor(access().shareFilePaths({"/a/one.png", "/a/two.mp3"}, "first.png")));
    ASSERT_EQ(host.calls.size(), 1u);
    const engine::EncodableValue& arguments = host.calls.front();
    EXPECT_EQ(*arguments.find("path")->asString(), "/a/one.png");
    ASSERT_TRUE(arguments.find("paths")->asList());
    EXPECT_EQ(arguments.find("paths")->asList()->size(), 2u);
    EXPECT_EQ(*arguments.find("name")->asString(), "first.png");

    host.answer = false;
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    host.answer = engine::EncodableValue("yes");
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    host.fail = true;
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    // Nothing to share never reaches the host.
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({}, "none")));
    EXPECT_EQ(host.calls.size(), 4u);
}

TEST_F(MediaFileAccessTest, TheChatQueueHoldsTheConversationsPlayableMessagesInOrder) {
    received("a1", TransferKind::audio, "first.mp3");
    received("i1", TransferKind::image, "photo.jpg");
    received("f1", TransferKind::file, "second.ogg"); // a plain file named as audio counts
    received("v1", TransferKind::video, "pending.mp4", TransferStatus::pending);
    const TransferMessage video = received("v2", TransferKind::video, "clip.webm");

    const std::vector<MediaFileRef> queue = QCoro::waitFor(access().playableChatQueueAround(video));
    std::vector<std::string> ids;
    for (const MediaFileRef& file : queue) {
        ids.push_back(file.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "f1", "v2"}));
    EXPECT_EQ(queue[1].kind, MediaFileKind::audio);
    // Each became a library record on the way.
    EXPECT_TRUE(fixture.state->mediaLibrary().fileById("f1"));
}

TEST_F(MediaFileAccessTest, AMessageWhoseFileIsGoneGivesAnEmptyChatQueue) {
    const TransferMessage gone = received("a1", TransferKind::audio, "gone.mp3");
    fs::remove(*gone.localPath);
    EXPECT_TRUE(QCoro::waitFor(access().playableChatQueueAround(gone)).empty());
}

} // namespace
} // namespace vantrel
