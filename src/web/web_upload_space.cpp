#include "web/web_upload_space.h"

#include <algorithm>

#include <sys/statvfs.h>

namespace vantrel {

namespace {

std::optional<std::int64_t> diskFreeSpace(const std::string& folder) {
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

} // namespace

WebUploadSpace::Claim::~Claim() {
    m_space.m_claims.erase(this);
}

std::int64_t WebUploadSpace::Claim::outstanding() const {
    return m_declared ? std::max<std::int64_t>(0, *m_declared - m_written) : 0;
}

bool WebUploadSpace::Claim::admit(std::size_t bytes) {
    const auto room = m_space.room(m_folder, this);
    if (!room || static_cast<std::int64_t>(bytes) > *room) {
        return false;
    }
    m_written += static_cast<std::int64_t>(bytes);
    return true;
}

WebUploadSpace::WebUploadSpace(FreeSpaceProbe probe, std::int64_t reserve)
    : m_probe(probe ? std::move(probe) : FreeSpaceProbe(&diskFreeSpace)), m_reserve(reserve) {}

std::unique_ptr<WebUploadSpace::Claim> WebUploadSpace::claim(const std::string& folder,
                                                              std::optional<std::int64_t> declared) {
    const auto available = room(folder, nullptr);
    if (!available || declared.value_or(0) > *available) {
        return nullptr;
    }
    std::unique_ptr<Claim> claim(new Claim(*this, folder, declared));
    m_claims.insert(claim.get());
    return claim;
}

std::optional<std::int64_t> WebUploadSpace::room(const std::string& folder, const Claim* asking) const {
    const auto free = m_probe(folder);
    if (!free) {
        return std::nullopt;
    }
    std::int64_t owedByOthers = 0;
    for (const Claim* other : m_claims) {
        owedByOthers += other == asking ? 0 : other->outstanding();
    }
    return *free - m_reserve - owedByOthers;
}

} // namespace vantrel
