#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "web/web_transfer_records.h"

namespace vantrel {

struct MovedUpload {
    std::string path;
    std::int64_t bytes = 0;
};

// Moves an uploaded file out of the session's incoming folder into `folder` (created when missing),
// under its name made safe and numbered while taken ("name (1).ext"): a rename, else a copy and the
// removal of the upload. Nothing when the upload is gone or could not be moved; it then stays where
// the session stored it.
QCoro::Task<std::optional<MovedUpload>> moveUploadInto(WebTransferReceivedFile file, std::string folder);

} // namespace vantrel
