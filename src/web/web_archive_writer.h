#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "web/web_http_server.h"

namespace vantrel {

// One member of the archive of all shared files: the name inside the archive and the file on disk.
struct WebArchiveEntry {
    std::string name;
    std::string path;
};

// Makes the archive of the members as a body that is written straight into the answer, with its
// length known before the first byte; none when no complete archive can be made (too large for the
// format, no readable member). No copy of the files is ever made on disk.
using WebArchiveWriter = std::function<QCoro::Task<std::unique_ptr<HttpBodySource>>(std::vector<WebArchiveEntry> entries)>;

// The media library's ZIP writer: stored members, names made unique within the archive, nothing past
// the format's 4 GiB limits (such an archive fails instead of being sent corrupt).
WebArchiveWriter zipArchiveWriter();

} // namespace vantrel
