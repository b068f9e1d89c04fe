/*
 * Judges a path by its text alone, without touching the disk: a prefix test against a table of
 * schemes, and a folder test on cleaned copies of both paths.
 */
#include "utils/local_path.h"

#include <algorithm>
#include <array>

#include <QDir>
#include <QString>

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 4> kLibrarySchemes{LocalPath::kContentScheme, LocalPath::kPhotosScheme,
                                                          "ph://", "assets-library://"};

QString cleanPath(std::string_view path) {
    return QDir::cleanPath(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

} // namespace

bool LocalPath::isLibraryReference() const {
    return std::ranges::any_of(kLibrarySchemes,
                               [this](std::string_view scheme) { return m_path.starts_with(scheme); });
}

bool LocalPath::isInsideFolder(std::string_view folder) const {
    const QString cleanFolder = cleanPath(folder);
    if (cleanFolder.isEmpty()) {
        return false;
    }
    // The closing slash keeps "/data/media2/a" out of "/data/media". A root folder "/" already
    // ends in one, and "/a" does not start with "//".
    const QString prefix = cleanFolder.endsWith(u'/') ? cleanFolder : cleanFolder + u'/';
    const QString cleanTarget = cleanPath(m_path);
    return cleanTarget.size() > prefix.size() && cleanTarget.startsWith(prefix);
}

} // namespace vantrel
