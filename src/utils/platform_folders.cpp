/*
 * Holds the standard folders of the user, looked up through Qt once at construction, so a later
 * change of application name doesn't alter an existing object. The constructor also makes a
 * temporary folder, which the destructor removes. A missing temporary folder throws, while a
 * failed application-support folder is only logged.
 */
#include "utils/platform_folders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <QLoggingCategory>
#include <QStandardPaths>

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcPlatformFolders, "vantrel.folders")

std::string location(QStandardPaths::StandardLocation type) {
    return QStandardPaths::writableLocation(type).toStdString();
}

// The error_code overload keeps a failed lookup from throwing; it counts as no folder. A link to a
// folder passes.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// A fresh folder with a random name, readable only by us (mkdtemp creates it with mode 0700).
std::string createPrivateTemporaryFolder() {
    std::string pattern = location(QStandardPaths::TempLocation) + "/vantrel-XXXXXX";
    // mkdtemp overwrites the six X in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create the private temporary folder");
    }
    return pattern;
}

} // namespace

bool createPrivateFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::filesystem::path prefix;
    for (const auto& part : std::filesystem::path(path)) {
        prefix /= part;
        // For "/a/b" this tries "/", "/a" and "/a/b". EEXIST also comes from a plain file in the
        // way, which the last check catches.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return isFolder(path);
}

XdgPlatformFolders::XdgPlatformFolders()
    : m_appSupport(location(QStandardPaths::AppDataLocation)),
      m_documents(location(QStandardPaths::DocumentsLocation)),
      m_downloads(location(QStandardPaths::DownloadLocation)),
      m_pictures(location(QStandardPaths::PicturesLocation)),
      m_videos(location(QStandardPaths::MoviesLocation)),
      m_temporary(createPrivateTemporaryFolder()) {
    if (!createPrivateFolder(m_appSupport)) {
        qCWarning(lcPlatformFolders) << "cannot create the application-support folder"
                                     << QString::fromStdString(m_appSupport);
    }
}

XdgPlatformFolders::~XdgPlatformFolders() {
    // remove_all does not follow links, so nothing outside the folder is touched.
    std::error_code error;
    // Without the error_code a failure would throw out of the destructor and end the process.
    std::filesystem::remove_all(m_temporary, error);
    if (error) {
        qCWarning(lcPlatformFolders) << "cannot remove the temporary folder" << QString::fromStdString(m_temporary)
                                     << QString::fromStdString(error.message());
    }
}

} // namespace vantrel
