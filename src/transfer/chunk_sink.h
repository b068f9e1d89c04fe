#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class QFile;

namespace vantrel {

// When an incoming transfer flushes its file: every kReceiverFlushEvery-th chunk and at a file's end.
struct ReceiverFlushCadence {
    int sinceFlush = 0;

    // Counts one written chunk: true when the file is due for a flush (the count starts over).
    bool countChunk(bool fileEnded);
};

// The one write step for a chunk of any incoming transfer (a chunked file, or one file of a folder):
// decodes the payload into a buffer reused from chunk to chunk and appends it to the open file,
// refusing before anything is written a chunk larger than what the file has left.
class ChunkSink {
public:
    enum class Result { written, invalidPayload, overflow, writeFailed };

    // On `written`, writtenLength() is the number of bytes appended.
    Result append(QFile& file, std::string_view payloadBase64, std::int64_t room);
    std::int64_t writtenLength() const { return static_cast<std::int64_t>(m_decoded.size()); }
    // The decoded size a payload announces (for logs of refused chunks).
    static std::int64_t decodedLength(std::string_view payloadBase64);

    // Hands the file's buffered bytes to the system; false when that failed. Writeback is left to the
    // kernel: forcing it (sync_file_range) blocked the event loop for up to 40 ms on a busy disk and
    // cost a disk request for every small file of a folder.
    static bool flushFile(QFile& file);

private:
    std::vector<std::uint8_t> m_decoded;
};

} // namespace vantrel
