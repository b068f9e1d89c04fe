/*
 * Moves one stored upload into a folder by first reserving a free name there, then renaming over
 * the reservation, with a copy as the fallback when the rename fails, as it does between file
 * systems.
 */
#include "web/web_upload_mover.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QLoggingCategory>

#include "storage/file_utilities.h"

Q_LOGGING_CATEGORY(lcWebMove, "vantrel.web.move")

namespace vantrel {

QCoro::Task<std::optional<MovedUpload>> moveUploadInto(WebTransferReceivedFile file, std::string folder) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.path, error)) {
        co_return std::nullopt;
    }
    const auto target = reservePeerNamedFile(folder, file.name);
    if (!target) {
        qCWarning(lcWebMove) << "no free name for" << file.name.c_str() << "in" << folder.c_str();
        co_return std::nullopt;
    }
    // The reserved empty file is replaced by the rename, or overwritten by the copy.
    if (std::rename(file.path.c_str(), target->c_str()) != 0) {
        if (!co_await copyFileInPieces(file.path, *target)) {
            qCWarning(lcWebMove) << "cannot move" << file.path.c_str() << "to" << target->c_str();
            // Gives the reserved name back, so a failed copy leaves no empty or partial file.
            std::filesystem::remove(*target, error);
            co_return std::nullopt;
        }
        std::filesystem::remove(file.path, error);
    }
    const auto bytes = std::filesystem::file_size(*target, error);
    // A successful file_size clears `error`, so a failed removal above does not count here; the
    // recorded size is used only when the length cannot be read.
    co_return MovedUpload{*target, error ? file.bytes : static_cast<std::int64_t>(bytes)};
}

} // namespace vantrel
