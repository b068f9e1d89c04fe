#include "platform/file_selection_service.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <QPointer>

#include "engine/method_channel.h"

namespace vantrel {

namespace {

constexpr std::string_view kPickMethod = "pick";
constexpr std::string_view kPickReceiveDirectoryMethod = "pickReceiveDirectory";

// A text value that is present and not empty.
std::optional<std::string> nonEmptyText(const engine::EncodableValue& entry, std::string_view key) {
    const engine::EncodableValue* value = entry.find(key);
    if (value == nullptr || value->asString() == nullptr || value->asString()->empty()) {
        return std::nullopt;
    }
    return *value->asString();
}

// One entry of the host's reply: a map with a text "path", a text "name" and a numeric "bytes".
std::optional<SelectedTransferFile> selectedFileFromEntry(const engine::EncodableValue& entry) {
    const engine::EncodableValue* path = entry.find("path");
    const engine::EncodableValue* name = entry.find("name");
    const engine::EncodableValue* bytes = entry.find("bytes");
    if (path == nullptr || path->asString() == nullptr || name == nullptr || name->asString() == nullptr ||
        bytes == nullptr) {
        return std::nullopt;
    }
    std::optional<std::int64_t> size = bytes->asInt64();
    if (!size) {
        const std::optional<double> real = bytes->asDouble();
        if (!real) {
            return std::nullopt;
        }
        size = static_cast<std::int64_t>(std::llround(*real));
    }
    SelectedTransferFile file;
    file.path = *path->asString();
    file.name = *name->asString();
    file.bytes = std::max<std::int64_t>(*size, 0);
    const engine::EncodableValue* isDirectory = entry.find("isDirectory");
    file.isDirectory = isDirectory != nullptr && isDirectory->asBool().value_or(false);
    file.bookmarkBase64 = nonEmptyText(entry, "bookmarkBase64");
    file.originalPath = nonEmptyText(entry, "originalPath");
    return file;
}

} // namespace

QCoro::Task<std::vector<SelectedTransferFile>>
FileSelectionService::pickFiles(FileSelectionKind kind, std::function<void()> onExportStarted) const {
    engine::MethodChannel channel(m_messenger, std::string(kChannel));
    // The callback of this pick, emptied as soon as the reply (or an error) is in.
    const auto exportStarted = std::make_shared<std::function<void()>>(std::move(onExportStarted));
    channel.setMethodCallHandler(
        [exportStarted](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method == kExportingMethod && *exportStarted) {
                (*exportStarted)();
            }
            result->success();
        });
    // Arguments are built before the await: non-trivial temporaries inside an awaited expression are
    // destroyed twice by the compiler in use.
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("kind")),
                           engine::EncodableValue(enumName(kind)));
    std::string method(kPickMethod);
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result =
        co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    *exportStarted = nullptr;
    if (result.isError()) {
        throw FileSelectionError(result.errorInfo());
    }
    std::vector<SelectedTransferFile> files;
    if (!result.isSuccess()) {
        co_return files;
    }
    const engine::EncodableValue& reply = result.value();
    if (const engine::EncodableList* list = reply.asList()) {
        for (const engine::EncodableValue& entry : *list) {
            if (auto file = selectedFileFromEntry(entry)) {
                files.push_back(std::move(*file));
            }
        }
    } else if (reply.asMap() != nullptr) {
        if (auto file = selectedFileFromEntry(reply)) {
            files.push_back(std::move(*file));
        }
    }
    co_return files;
}

QCoro::Task<std::optional<SelectedTransferFile>> FileSelectionService::pick(FileSelectionKind kind) const {
    std::vector<SelectedTransferFile> files = co_await pickFiles(kind);
    if (files.empty()) {
        co_return std::nullopt;
    }
    co_return std::move(files.front());
}

QCoro::Task<std::optional<SelectedTransferFile>>
FileSelectionService::pickReceiveDirectory(std::string initialPath) const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    // The fallback after the answer asks the messenger again, never this service, which may be gone by
    // then; a messenger that closed answered "not implemented" and is not asked again.
    const QPointer<engine::BinaryMessenger> messenger(&m_messenger);
    engine::EncodableMap arguments;
    if (!initialPath.empty()) {
        arguments.emplace_back(engine::EncodableValue(std::string("initialPath")),
                               engine::EncodableValue(std::move(initialPath)));
    }
    std::string method(kPickReceiveDirectoryMethod);
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result =
        co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    if (result.isError()) {
        throw FileSelectionError(result.errorInfo());
    }
    if (result.isNotImplemented()) {
        // A host without a folder picker of its own: the generic picker of the kind "directory".
        if (!messenger) {
            co_return std::nullopt;
        }
        const FileSelectionService generic(*messenger);
        co_return co_await generic.pick(FileSelectionKind::directory);
    }
    co_return selectedFileFromEntry(result.value());
}

} // namespace vantrel
