#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <QDir>
#include <QTemporaryDir>

#include "media/media_library_service.h"

namespace vantrel::media_test {

// A fresh folder outside the system's temporary folder: the library treats every path holding "/tmp/"
// as a temporary area, so durable library files in tests must live elsewhere: the test's working
// folder in the build tree, or the home folder when the tree itself lies in a temporary area (a
// checkout under /tmp). Removed with everything in it when the object goes.
class DurableFolder {
public:
    DurableFolder() : m_folder(durableBase() + QStringLiteral("/media-test-XXXXXX")) {}
    bool isValid() const { return m_folder.isValid(); }
    std::string path() const { return m_folder.path().toStdString(); }
    std::string filePath(std::string_view relative) const { return path() + "/" + std::string(relative); }

private:
    static QString durableBase() {
        const QString working = QDir::currentPath();
        return MediaLibraryService::isEphemeralImportPath(working.toStdString() + "/") ? QDir::homePath() : working;
    }

    QTemporaryDir m_folder;
};

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace vantrel::media_test
