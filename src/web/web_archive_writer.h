#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// One member of the archive of all shared files: the name inside the archive and the file on disk.
struct WebArchiveEntry {
    std::string name;
    std::string path;
};

// Writes the members as one ZIP archive at `outputPath`; true when the archive is complete. A failed
// write leaves no file behind.
using WebArchiveWriter = std::function<QCoro::Task<bool>(std::vector<WebArchiveEntry> entries, std::string outputPath)>;

// The media library's ZIP writer: stored members, names made unique within the archive, nothing past
// the format's 4 GiB limits (such an archive fails instead of being written corrupt).
WebArchiveWriter zipArchiveWriter();

} // namespace vantrel
