#pragma once

#include <string_view>

namespace vantrel {

// How the application reads a path that a record or a peer holds: a path of this file system, or a
// reference into another platform's media library or content provider, which no file operation here
// can open. A view over the text, like std::string_view: it borrows the text it is given.
class LocalPath {
public:
    static constexpr std::string_view kContentScheme = "content://";
    static constexpr std::string_view kPhotosScheme = "photos://";

    explicit constexpr LocalPath(std::string_view path) : m_path(path) {}

    // A content provider's item ("content://").
    bool isContentReference() const { return m_path.starts_with(kContentScheme); }
    // An item of the photo library ("photos://").
    bool isPhotosReference() const { return m_path.starts_with(kPhotosScheme); }
    // Any library reference: "content://", "photos://", "ph://" or "assets-library://".
    bool isLibraryReference() const;
    // Not empty and no library reference: something the file system may hold.
    bool isFileSystemPath() const { return !m_path.empty() && !isLibraryReference(); }
    // Lies strictly inside `folder` (not the folder itself), compared after resolving "." and ".."
    // lexically; an empty folder contains nothing.
    bool isInsideFolder(std::string_view folder) const;

private:
    std::string_view m_path;
};

} // namespace vantrel
