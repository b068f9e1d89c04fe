#include "utils/text_and_path.h"

#include <filesystem>
#include <system_error>

#include <QString>

namespace vantrel {

namespace fs = std::filesystem;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isRegularFile(std::string_view path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error) && !error;
}

bool pathExists(std::string_view path) {
    std::error_code error;
    return fs::exists(fs::path(path), error) && !error;
}

bool pathOrLinkExists(std::string_view path) {
    std::error_code error;
    return fs::symlink_status(fs::path(path), error).type() != fs::file_type::not_found && !error;
}

bool optionalPathExists(const std::optional<std::string>& path) {
    return path && pathExists(*path);
}

} // namespace vantrel
