#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QFile>

#include "transfer/transfer_outcome.h"

namespace vantrel {

// Reads a file whose length was announced to the peer, one chunk at a time, for every sender of
// files: the file must still have exactly that length. A file found shorter or longer (when it is
// opened, or while it is read) fails with `sizeChanged` before the chunk that would carry the change
// goes out, so the peer never gets a cut or mixed file reported as whole.
class AnnouncedFileReader final {
public:
    AnnouncedFileReader(const std::string& path, std::int64_t announcedBytes);
    AnnouncedFileReader(const AnnouncedFileReader&) = delete;
    AnnouncedFileReader& operator=(const AnnouncedFileReader&) = delete;

    // Opens the file at `offset` (a resume continues where the peer stands); the failure, or nothing.
    std::optional<TransferFailure> open(std::int64_t offset = 0);
    // Fills `chunk` with the next chunk (kChunkSize, or less at the announced end); the failure, or
    // nothing. The chunk that reaches the announced end also checks that the file ends there.
    std::optional<TransferFailure> readChunk(std::vector<std::uint8_t>& chunk);
    // The announced end was reached.
    bool atEnd() const { return m_position >= m_announcedBytes; }
    std::int64_t position() const { return m_position; }
    // The error of the file, for logs.
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    std::int64_t m_announcedBytes = 0;
    std::int64_t m_position = 0;
};

} // namespace vantrel
