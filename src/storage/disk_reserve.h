#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace vantrel {

// The bytes free for this user on the disk that holds `path`; none when they cannot be read.
std::optional<std::int64_t> freeBytesOnDisk(const std::string& path);
// The file nodes free for this user there; none when they cannot be read or the disk has no fixed
// number of them.
std::optional<std::int64_t> freeInodesOnDisk(const std::string& path);

// The free bytes of the disk holding a folder; nothing when they cannot be told.
using FreeSpaceProbe = std::function<std::optional<std::int64_t>(const std::string& folder)>;

// The free-space reserve of the disks that outside input is written to (browser uploads, unpacked
// folder archives): the message store, settings and incoming files must still be written after them.
// Every writer takes its room here, all of them together: what one may write is the disk's free space
// less the reserve less what the others hold (promised, not written yet), so two writers that each fit
// alone are never both let in when together they do not. Writers run on worker threads too.
class DiskReserve {
public:
    static constexpr std::int64_t kReserveBytes = 64LL * 1024 * 1024;

    // One writer's room: what it holds against the others on its disk, given back when it goes.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Reads the free space: `bytes` to write now and `keepAtLeast` after them must fit in the room
        // the others leave, and this writer then holds, of what is left after `bytes`, up to
        // `keepAtMost`. Nothing when the free space cannot be read (nothing changes then, nor when false).
        std::optional<bool> take(std::int64_t bytes, std::int64_t keepAtLeast, std::int64_t keepAtMost);
        // Writes `bytes` of what is held, without reading the disk: false when less is held.
        bool spend(std::int64_t bytes);

    private:
        friend class DiskReserve;
        Hold(DiskReserve& ledger, std::string folder, std::optional<dev_t> disk)
            : m_ledger(ledger), m_folder(std::move(folder)), m_disk(disk) {}

        DiskReserve& m_ledger;
        std::string m_folder;
        std::optional<dev_t> m_disk; // none: unknown, counted with every disk
        std::int64_t m_held = 0;     // guarded by the ledger's mutex
    };

    // An empty probe reads the disk's own figure.
    explicit DiskReserve(FreeSpaceProbe probe = {}, std::int64_t reserve = kReserveBytes);
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    // Room for a writer into `folder` (which should exist: its disk is read from it), holding nothing yet.
    std::unique_ptr<Hold> hold(const std::string& folder);
    std::int64_t reserve() const { return m_reserve; }

private:
    FreeSpaceProbe m_probe;
    std::int64_t m_reserve;
    std::mutex m_mutex;
    std::set<const Hold*> m_holds;
};

} // namespace vantrel
