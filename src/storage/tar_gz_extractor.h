#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "storage/disk_reserve.h"

namespace vantrel {

// Bounds of one extraction, so a hostile archive (a gzip bomb, millions of tiny entries) cannot fill
// the disk or run for ever.
struct TarGzLimits {
    // Content bytes written in total. Far above any folder a LAN transfer carries, yet it stops an
    // archive that expands without end.
    std::int64_t maxTotalBytes = 256LL * 1024 * 1024 * 1024;
    // Entries read (of any type).
    std::int64_t maxEntries = 1'000'000;
    // The disk's free-space reserve, shared with its other writers (uploads, other extractions):
    // unpacking stops, failed, before it. Empty: a reserve of its own on the disk's own figures.
    std::shared_ptr<DiskReserve> disk;
    // File nodes the disk keeps free, for the same writers: an archive of many empty files takes
    // nodes, not bytes. About one per block of the byte reserve.
    std::int64_t freeInodeReserve = 16 * 1024;
    // Reads the free file nodes of the target's disk (none: no fixed number); called on the
    // extraction's worker thread.
    std::function<std::optional<std::int64_t>(const std::string&)> freeInodes = freeInodesOnDisk;
};

// Unpacks a ".tar.gz" archive (any tar format libarchive reads: ustar, pax, GNU) into `targetPath`,
// which is created (with its parents). Entry names are "/"-separated; the first segment (the archive's
// top folder) is dropped and the rest is cleaned below the target (empty and "." segments go, ".."
// takes back the segment before it: "top/a/../b.txt" is "b.txt"); "\" and ":" in each segment become
// "_", and the file goes below the target with "/" between segments. Only regular files are written,
// each replacing a regular file at its place; folders appear through the files in them.
//
// Skipped (nothing written for them): links of either kind, devices, FIFOs and sockets, entries at the
// archive's top level. Nothing is ever written outside the target: no link is ever created and files
// are opened without following links.
//
// True only when the archive was read to its clean end; false for a malformed or truncated archive, an
// entry whose name leaves the target (absolute, or climbing above it with ".."), a header whose size
// field is blank or malformed, an I/O error, a limit exceeded or a write or a new file or folder that
// would reach into the disk's reserve of bytes or file nodes (files written so far stay; the caller
// removes the target).
// Blocking: runs on a worker thread.
bool extractTarGzToDirectory(const std::string& archivePath, const std::string& targetPath,
                             const TarGzLimits& limits = {});

// extractTarGzToDirectory on one task of the global thread pool; the result is posted back to the
// event loop of the calling thread, where the awaiting coroutine resumes.
QCoro::Task<bool> extractTarGzInBackground(std::string archivePath, std::string targetPath,
                                           TarGzLimits limits = {});

} // namespace vantrel
