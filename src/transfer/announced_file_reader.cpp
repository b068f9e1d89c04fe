#include "transfer/announced_file_reader.h"

#include <algorithm>

#include <QString>

#include "transfer/chunk_rules.h"

namespace vantrel {

AnnouncedFileReader::AnnouncedFileReader(const std::string& path, std::int64_t announcedBytes)
    : m_file(QString::fromStdString(path)), m_announcedBytes(announcedBytes) {}

std::optional<TransferFailure> AnnouncedFileReader::open(std::int64_t offset) {
    if (!m_file.open(QIODevice::ReadOnly)) {
        return TransferFailure::fileUnreadable;
    }
    if (m_file.size() != m_announcedBytes) {
        return TransferFailure::sizeChanged;
    }
    if (offset < 0 || offset > m_announcedBytes || !m_file.seek(offset)) {
        return TransferFailure::fileUnreadable;
    }
    m_position = offset;
    return std::nullopt;
}

std::optional<TransferFailure> AnnouncedFileReader::readChunk(std::vector<std::uint8_t>& chunk) {
    const std::int64_t wanted = std::min(kChunkSize, m_announcedBytes - m_position);
    chunk.resize(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
    std::int64_t filled = 0;
    while (filled < wanted) {
        const qint64 got = m_file.read(reinterpret_cast<char*>(chunk.data()) + filled, wanted - filled);
        if (got < 0) {
            return TransferFailure::fileUnreadable;
        }
        if (got == 0) {
            return TransferFailure::sizeChanged; // shorter than announced
        }
        filled += got;
    }
    m_position += filled;
    if (!atEnd()) {
        return std::nullopt;
    }
    char probe = 0;
    const qint64 beyond = m_file.read(&probe, 1);
    if (beyond < 0) {
        return TransferFailure::fileUnreadable;
    }
    return beyond > 0 ? std::optional(TransferFailure::sizeChanged) : std::nullopt; // longer than announced
}

} // namespace vantrel
