/*
 * Turns file requests into method calls on one channel and the host's replies into plain values.
 * Each public method packs its arguments into a map, directly or through showPath(), and sends
 * them with invoke(), which logs a host error but hands the reply back unchanged. The caller then
 * reduces the reply to what it needs: one of four outcomes, a bool, a byte count or nothing. No
 * state passes from one call to the next.
 */
#include "platform/file_actions_client.h"

#include <utility>

#include <QLoggingCategory>
#include <QString>

#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcFileActions, "vantrel.fileactions")

namespace vantrel {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResult;

// Sends one call on the channel. The method and arguments are named values moved in here, so no
// temporary lives inside the awaited expression: the compiler in use destroys those twice.
QCoro::Task<MethodResult> invoke(engine::BinaryMessenger& messenger, std::string method, EncodableMap arguments) {
    const engine::MethodChannel channel(messenger, std::string(FileActionsClient::kChannel));
    EncodableValue argumentValue(std::move(arguments));
    // Copied because `method` is moved into the call, while the warning below still needs the
    // name.
    const std::string methodName = method;
    MethodResult reply = co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    if (reply.isError()) {
        qCWarning(lcFileActions).noquote() << "the host failed" << QString::fromStdString(methodName) << ":"
                                           << QString::fromStdString(reply.errorMessage());
    }
    co_return reply;
}

// asBool() gives an optional, and an empty one does not equal true, so a null or a text answer
// counts as false here.
bool answeredTrue(const MethodResult& reply) { return reply.isSuccess() && reply.value().asBool() == true; }

FileActionAnswer answerOf(const MethodResult& reply) {
    if (reply.isNotImplemented()) {
        return FileActionAnswer::notImplemented;
    }
    if (reply.isError()) {
        return FileActionAnswer::error;
    }
    // A success that carries false or no boolean at all is `other`, which keeps it apart from a
    // host that failed or does not know the call.
    return answeredTrue(reply) ? FileActionAnswer::yes : FileActionAnswer::other;
}

} // namespace

QCoro::Task<FileActionAnswer> FileActionsClient::open(std::string path, std::string kind) const {
    // This is no coroutine itself: it passes on the task of showPath(). The method name travels as
    // a view, which stays valid because it refers to a string literal.
    return showPath("open", std::move(path), std::move(kind));
}

QCoro::Task<FileActionAnswer> FileActionsClient::reveal(std::string path, std::string kind) const {
    return showPath("reveal", std::move(path), std::move(kind));
}

QCoro::Task<FileActionAnswer> FileActionsClient::showPath(std::string_view method, std::string path,
                                                          std::string kind) const {
    EncodableMap arguments;
    arguments.emplace_back(std::string("path"), std::move(path));
    arguments.emplace_back(std::string("kind"), std::move(kind));
    std::string methodName(method);
    const MethodResult reply = co_await invoke(m_messenger, std::move(methodName), std::move(arguments));
    co_return answerOf(reply);
}

QCoro::Task<bool> FileActionsClient::share(std::vector<std::string> paths, std::string name) const {
    // Has to come before front(), which is undefined on an empty vector.
    if (paths.empty()) {
        co_return false;
    }
    // Copied before the loop moves the strings out of `paths`; taken afterwards, "path" could be
    // sent empty. For "a" and "b" the host gets "path" = "a" and "paths" = ["a", "b"].
    std::string first = paths.front();
    engine::EncodableList pathList;
    for (std::string& path : paths) {
        pathList.emplace_back(std::move(path));
    }
    EncodableMap arguments;
    arguments.emplace_back(std::string("path"), std::move(first));
    arguments.emplace_back(std::string("paths"), std::move(pathList));
    arguments.emplace_back(std::string("name"), std::move(name));
    std::string method("share");
    const MethodResult reply = co_await invoke(m_messenger, std::move(method), std::move(arguments));
    co_return answeredTrue(reply);
}

QCoro::Task<std::optional<std::int64_t>> FileActionsClient::storageStats(std::string path) const {
    EncodableMap arguments;
    arguments.emplace_back(std::string("path"), std::move(path));
    std::string method("storageStats");
    const MethodResult reply = co_await invoke(m_messenger, std::move(method), std::move(arguments));
    if (reply.isSuccess()) {
        if (const EncodableValue* total = reply.value().find("totalBytes")) {
            // Zero and negative totals count as no answer, so a caller that gets a number can
            // divide by it.
            if (const std::optional<std::int64_t> bytes = total->asInt64(); bytes && *bytes > 0) {
                co_return bytes;
            }
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> FileActionsClient::generateVideoThumbnail(std::string videoPath, std::string outputPath,
                                                            int maxWidth, int timeMs) const {
    EncodableMap arguments;
    arguments.emplace_back(std::string("videoPath"), std::move(videoPath));
    arguments.emplace_back(std::string("outputPath"), std::move(outputPath));
    arguments.emplace_back(std::string("maxWidth"), maxWidth);
    arguments.emplace_back(std::string("timeMs"), timeMs);
    std::string method("generateVideoThumbnail");
    const MethodResult reply = co_await invoke(m_messenger, std::move(method), std::move(arguments));
    // The host's word is the whole result; the output file is not looked at here.
    co_return answeredTrue(reply);
}

QCoro::Task<> FileActionsClient::setKeepScreenOn(bool enabled) const {
    EncodableMap arguments;
    arguments.emplace_back(std::string("enabled"), enabled);
    std::string method("setKeepScreenOn");
    // The reply is dropped, but awaiting it means the caller resumes only after the host has
    // answered, and invoke() still logs an error.
    co_await invoke(m_messenger, std::move(method), std::move(arguments));
}

} // namespace vantrel
