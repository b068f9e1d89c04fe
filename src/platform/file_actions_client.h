#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// What the host answered to a file action: true, any other value, "not implemented" (nobody serves the
// call), or a host error.
enum class FileActionAnswer { yes, other, notImplemented, error };

// The application's end of "tessary/file_actions": opens, reveals and shares files, measures the
// storage, renders video thumbnails and keeps the screen on. Each call builds its own arguments and
// reads the host's reply; a host error is logged here and answered as a value, never thrown. A light
// handle without state; the messenger must outlive the calls it started.
class FileActionsClient {
public:
    static constexpr std::string_view kChannel = "tessary/file_actions";

    explicit FileActionsClient(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}

    // "open" {"path", "kind"}: hands the file or folder to the system's default application. `kind`
    // is the transfer kind's name, or "directory" / "file".
    QCoro::Task<FileActionAnswer> open(std::string path, std::string kind) const;
    // "reveal" {"path", "kind"}: shows the file or folder in the file manager.
    QCoro::Task<FileActionAnswer> reveal(std::string path, std::string kind) const;
    // "share" {"path": the first of `paths`, "paths", "name"}: true only when the host answered true.
    // No paths: false without asking.
    QCoro::Task<bool> share(std::vector<std::string> paths, std::string name) const;
    // "storageStats" {"path"}: the host's positive "totalBytes" of the volume holding `path`; none when
    // it did not answer one.
    QCoro::Task<std::optional<std::int64_t>> storageStats(std::string path) const;
    // "generateVideoThumbnail" {"videoPath", "outputPath", "maxWidth", "timeMs"}: true only when the
    // host answered true (it wrote the picture to `outputPath`).
    QCoro::Task<bool> generateVideoThumbnail(std::string videoPath, std::string outputPath, int maxWidth,
                                             int timeMs) const;
    // "setKeepScreenOn" {"enabled"}: the answer, "not implemented" included, changes nothing.
    QCoro::Task<> setKeepScreenOn(bool enabled) const;

private:
    // "open" or "reveal" with {"path", "kind"}.
    QCoro::Task<FileActionAnswer> showPath(std::string_view method, std::string path, std::string kind) const;

    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
