#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel {

// The wire rules of chunked files and folders, shared by every sender and receiver.

// Bytes of file data in one "fileChunk" (before base64).
inline constexpr std::int64_t kChunkSize = 262144;
// Chunks a sender may have unacknowledged once the peer is known to acknowledge them.
inline constexpr std::size_t kAckedWindow = 8;
// Chunks in flight while probing whether the peer acknowledges at all.
inline constexpr std::size_t kProbeWindow = 1;
// Once acknowledged, a sender forces a socket flush only with every 4th chunk: fewer system calls,
// and the window keeps the link full in between.
inline constexpr int kSenderFlushEvery = 4;
// A receiver flushes its file (and starts the disk's writeback) every 8th chunk and at a file's end.
inline constexpr int kReceiverFlushEvery = 8;

} // namespace vantrel
