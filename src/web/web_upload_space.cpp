#include "web/web_upload_space.h"

#include <algorithm>

namespace vantrel {

bool WebUploadSpace::Claim::admit(std::size_t bytes) {
    const auto size = static_cast<std::int64_t>(bytes);
    // The rest of a declared length stays held as far as it fits; the upload fails once it reaches it.
    const std::int64_t stillDeclared = m_declared ? std::max<std::int64_t>(0, *m_declared - m_written - size) : 0;
    if (m_hold->take(size, 0, stillDeclared).value_or(false)) {
        m_written += size;
        return true;
    }
    return false;
}

std::unique_ptr<WebUploadSpace::Claim> WebUploadSpace::claim(const std::string& folder,
                                                              std::optional<std::int64_t> declared) {
    std::unique_ptr<DiskReserve::Hold> hold = m_disk.hold(folder);
    const std::int64_t promised = std::max<std::int64_t>(0, declared.value_or(0));
    if (!hold->take(0, promised, promised).value_or(false)) {
        return nullptr;
    }
    return std::unique_ptr<Claim>(new Claim(std::move(hold), declared));
}

} // namespace vantrel
