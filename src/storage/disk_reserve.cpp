/*
 * Shares a disk's free space among writers running at the same time. A writer gets a Hold, claims
 * room with take, which reads the free space, and then draws on that claim with spend, which does
 * not. Holds register in their DiskReserve and lock its mutex, so checking and claiming are one
 * step; the DiskReserve must outlive them.
 */
#include "storage/disk_reserve.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vantrel {

std::optional<std::int64_t> freeBytesOnDisk(const std::string& path) {
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // f_bavail leaves out blocks kept for privileged users and is counted in units of f_frsize.
    return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

std::optional<std::int64_t> freeInodesOnDisk(const std::string& path) {
    struct statvfs disk {};
    // A file system that makes nodes as it needs them reports none in all.
    if (::statvfs(path.c_str(), &disk) != 0 || disk.f_files == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(disk.f_favail);
}

DiskReserve::Hold::~Hold() {
    const std::lock_guard lock(m_ledger.m_mutex);
    m_ledger.m_holds.erase(this);
}

std::optional<bool> DiskReserve::Hold::take(std::int64_t bytes, std::int64_t keepAtLeast, std::int64_t keepAtMost) {
    const std::lock_guard lock(m_ledger.m_mutex);
    const std::optional<std::int64_t> free = m_ledger.m_probe(m_folder);
    if (!free) {
        return std::nullopt;
    }
    // With 100 free, a reserve of 20 and 30 held by another writer, room is 50; take(10, 5, 25)
    // then succeeds and holds 25 of the remaining 40.
    std::int64_t room = *free - m_ledger.m_reserve;
    for (const Hold* other : m_ledger.m_holds) {
        const bool sameDisk = !other->m_disk || !m_disk || *other->m_disk == *m_disk;
        // This writer's earlier claim is not subtracted, because a successful take replaces it.
        room -= other != this && sameDisk ? other->m_held : 0;
    }
    if (bytes + std::max<std::int64_t>(keepAtLeast, 0) > room) {
        return false;
    }
    m_held = std::clamp<std::int64_t>(room - bytes, 0, std::max<std::int64_t>(keepAtMost, 0));
    return true;
}

bool DiskReserve::Hold::spend(std::int64_t bytes) {
    const std::lock_guard lock(m_ledger.m_mutex);
    if (bytes > m_held) {
        return false;
    }
    m_held -= bytes;
    return true;
}

DiskReserve::DiskReserve(FreeSpaceProbe probe, std::int64_t reserve)
    : m_probe(probe ? std::move(probe) : FreeSpaceProbe(&freeBytesOnDisk)), m_reserve(reserve) {}

std::unique_ptr<DiskReserve::Hold> DiskReserve::hold(const std::string& folder) {
    struct stat info {};
    const std::optional<dev_t> disk = ::stat(folder.c_str(), &info) == 0 ? std::optional(info.st_dev) : std::nullopt;
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<Hold> created(new Hold(*this, folder, disk));
    const std::lock_guard lock(m_mutex);
    m_holds.insert(created.get());
    return created;
}

} // namespace vantrel
