#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "models/transfer_records.h"

namespace vantrel::preview_test {

namespace fs = std::filesystem;

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
    // closed before a test reads it. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string.
inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixed id and direction show up in expected file names such as
// "incoming_peer-a_local-5_a_b.png".
inline TransferMessage mediaMessage(TransferKind kind, std::string contactId, std::optional<std::string> localPath) {
    TransferMessage message;
    message.id = "local-5";
    message.contactId = std::move(contactId);
    message.kind = kind;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.localPath = std::move(localPath);
    return message;
}

// The host's thumbnail renderer: writes a small file at "outputPath" and answers true, or, for videos
// it cannot decode, answers false.
struct ThumbnailHost {
    // The handler keeps this, so the object must stay in place while calls can arrive.
    explicit ThumbnailHost(engine::BinaryMessenger& app, bool decodes = true) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this, decodes](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.push_back(call);
                    if (decodes) {
                        writeText(*call.arguments.find("outputPath")->asString(), "jpeg");
                    }
                    result->success(decodes);
                });
    }

    engine::BinaryMessenger host;
    std::vector<engine::MethodCall> calls;
};

} // namespace vantrel::preview_test
