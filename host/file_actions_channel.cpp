/*
 * Translates channel calls into the desktop's file primitives and their results into replies.
 * Arguments are checked before a primitive is called. Clipboard and volume requests are answered
 * before the handler returns, while opening, revealing and thumbnail writing are coroutines whose
 * reply follows when they finish. For that reason the result sink is turned into a shared pointer
 * that can travel with the pending work.
 */
#include "host/file_actions_channel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <QDir>

#include "engine/method_channel.h"
#include "host/desktop_file_actions.h"
#include "host/host_file_entry.h"

namespace vantrel {

namespace {

using ResultSink = std::shared_ptr<engine::MethodResultSink>;

// The "share" list: "path" first, then every non-empty text of "paths", in order. A path named twice
// (the application sends its first path in both) goes on the clipboard once.
QStringList sharedPaths(const engine::EncodableValue& arguments) {
    QStringList paths;
    const auto add = [&paths](const QString& path) {
        // With "/a" as the path and "/a", "" and "/b" in the list, the result is "/a", "/b".
        if (!path.isEmpty() && !paths.contains(path)) {
            paths.append(path);
        }
    };
    add(pathArgument(arguments, "path"));
    if (const engine::EncodableValue* list = arguments.find("paths"); list != nullptr && list->asList()) {
        for (const engine::EncodableValue& item : *list->asList()) {
            // Items that are not text are skipped without failing the whole request.
            if (item.asString() != nullptr) {
                add(pathFromUtf8(*item.asString()));
            }
        }
    }
    return paths;
}

// The home folder's volume stands in when the path is empty or its volume cannot be read.
engine::EncodableValue storageStats(DesktopFileActions& actions, const QString& path) {
    // An empty path is never passed to the volume query; it goes straight to the home folder
    // below.
    std::optional<VolumeStats> stats = path.isEmpty() ? std::nullopt : actions.volumeStats(path);
    if (!stats) {
        stats = actions.volumeStats(QDir::homePath());
    }
    if (!stats) {
        return {};
    }
    engine::EncodableMap reply;
    reply.emplace_back(std::string("totalBytes"), stats->totalBytes);
    reply.emplace_back(std::string("freeBytes"), stats->freeBytes);
    return reply;
}

// "maxWidth" as a 32-bit or 64-bit integer (a 64-bit one narrowed to 32 bits); 480 otherwise.
int thumbnailWidth(const engine::EncodableValue& arguments) {
    const engine::EncodableValue* width = arguments.find("maxWidth");
    if (width == nullptr) {
        return FileActionsChannel::kDefaultThumbnailWidth;
    }
    if (const auto value = width->asInt32()) {
        return *value;
    }
    if (width->type() == engine::EncodableValue::Type::Int64) {
        // Only the low 32 bits survive: 4294967616 (2^32 + 320) becomes 320. The width is not
        // range-checked here, so zero and negative values are passed on as well.
        return static_cast<std::int32_t>(*width->asInt64());
    }
    return FileActionsChannel::kDefaultThumbnailWidth;
}

// Both parameters are taken by value so that they live in the coroutine's frame. The caller drops
// the returned task, but a QCoro task starts at once and keeps running without it, so the reply
// still goes out.
QCoro::Task<> replyWhenDone(QCoro::Task<bool> work, ResultSink reply) {
    const bool done = co_await std::move(work);
    reply->success(done);
}

void handleCall(DesktopFileActions& actions, const engine::MethodCall& call, ResultSink reply) {
    const engine::EncodableValue& arguments = call.arguments;
    if (arguments.asMap() == nullptr) {
        // This test comes before the method name is looked at, so even an unknown method gets
        // false here.
        reply->success(false);
        return;
    }
    const std::string& method = call.method;
    if (method == "open") {
        const QString path = pathArgument(arguments, "path");
        if (!pathExists(path)) {
            reply->success(false);
            return;
        }
        replyWhenDone(actions.openPath(path), std::move(reply));
    } else if (method == "reveal") {
        const QString path = pathArgument(arguments, "path");
        if (!pathExists(path)) {
            reply->success(false);
            return;
        }
        replyWhenDone(actions.revealPath(path), std::move(reply));
    } else if (method == "share") {
        const QStringList paths = sharedPaths(arguments);
        // An empty list answers false without reaching the clipboard.
        reply->success(!paths.isEmpty() && actions.copyFilesToClipboard(paths));
    } else if (method == "storageStats") {
        reply->success(storageStats(actions, pathArgument(arguments, "path")));
    } else if (method == "generateVideoThumbnail") {
        const QString videoPath = pathArgument(arguments, "videoPath");
        const QString outputPath = pathArgument(arguments, "outputPath");
        // Only empty paths are refused here; unlike for "open" and "reveal", the existence of the
        // video is not checked before the work starts.
        if (videoPath.isEmpty() || outputPath.isEmpty()) {
            reply->success(false);
            return;
        }
        replyWhenDone(actions.writeVideoThumbnail(videoPath, outputPath, thumbnailWidth(arguments)),
                      std::move(reply));
    } else {
        reply->notImplemented();
    }
}

} // namespace

FileActionsChannel::FileActionsChannel(engine::BinaryMessenger& messenger, DesktopFileActions& actions)
    : m_registration(messenger, std::string(kName)) {
    engine::MethodChannel channel(messenger, std::string(kName));
    channel.setMethodCallHandler(
        [&actions](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            // The handler receives sole ownership of the sink; converting it to shared ownership
            // lets a pending coroutine keep it after this call returns.
            handleCall(actions, call, ResultSink(std::move(result)));
        });
}

} // namespace vantrel
