/*
 * Counts chunks towards the next flush and appends decoded base64 payloads to an open file.
 */
#include "transfer/chunk_sink.h"

#include <QFile>

#include "transfer/chunk_rules.h"
#include "utils/base64.h"

namespace vantrel {

bool ReceiverFlushCadence::countChunk(bool fileEnded) {
    sinceFlush += 1;
    if (!fileEnded && sinceFlush < kReceiverFlushEvery) {
        return false;
    }
    // A file ending after three chunks also resets the count, so the next one starts at zero.
    sinceFlush = 0;
    return true;
}

std::int64_t ChunkSink::decodedLength(std::string_view payloadBase64) {
    return static_cast<std::int64_t>(base64DecodedSize(payloadBase64));
}

ChunkSink::Result ChunkSink::append(QFile& file, std::string_view payloadBase64, std::int64_t room) {
    // Checked before decoding, so an oversized payload never fills the buffer.
    if (decodedLength(payloadBase64) > room) {
        return Result::overflow;
    }
    if (!base64DecodeInto(payloadBase64, m_decoded)) {
        return Result::invalidPayload;
    }
    const auto length = static_cast<qint64>(m_decoded.size());
    if (length > room) {
        return Result::overflow;
    }
    // A short write counts as a failure, though part of the chunk may already be in the file.
    if (!file.isOpen() || file.write(reinterpret_cast<const char*>(m_decoded.data()), length) != length) {
        return Result::writeFailed;
    }
    return Result::written;
}

bool ChunkSink::flushFile(QFile& file) {
    return file.flush();
}

} // namespace vantrel
