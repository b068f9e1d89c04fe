#include "utils/peer_line_framer.h"

#include <cstring>

#include <simdjson.h>

namespace vantrel {

PeerLineFramer::Status PeerLineFramer::feed(std::string_view bytes,
                                            const std::function<bool(std::string_view line)>& onLine) {
    if (m_status != Status::Ok) {
        return m_status;
    }
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t position = 0;
    if (m_skipLineFeed && size > 0) {
        // The carriage return that ended the previous read and this line feed are one terminator.
        m_skipLineFeed = false;
        if (data[0] == '\n') {
            position = 1;
        }
    }
    // Position of the next line feed at or after `position` (`size` when there is none). Kept across
    // lines so that many lines ended by a lone carriage return never rescan the rest of the read.
    std::size_t nextLineFeed = 0;
    bool lineFeedKnown = false;
    while (position < size) {
        if (!lineFeedKnown || nextLineFeed < position) {
            const void* found = std::memchr(data + position, '\n', size - position);
            nextLineFeed =
                found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
            lineFeedKnown = true;
        }
        std::size_t end = nextLineFeed;
        if (const void* carriageReturn = std::memchr(data + position, '\r', nextLineFeed - position)) {
            end = static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - data);
        }
        const std::string_view piece(data + position, end - position);
        if (end == size) {
            // An unfinished line: held until its terminator arrives, within the same bound.
            if (m_pending.size() + piece.size() > m_maxLineLength) {
                return fail(Status::LineTooLong);
            }
            m_pending.append(piece);
            return Status::Ok;
        }

        std::string_view line = piece;
        if (!m_pending.empty()) {
            m_pending.append(piece);
            line = m_pending;
        }
        // The limit is read per line: the callback raises it once the hello has named the peer.
        if (line.size() > m_maxLineLength) {
            return fail(Status::LineTooLong);
        }
        if (!simdjson::validate_utf8(line.data(), line.size())) {
            return fail(Status::MalformedUtf8);
        }

        position = end + 1;
        if (data[end] == '\r') {
            if (position == size) {
                m_skipLineFeed = true;
            } else if (data[position] == '\n') {
                ++position;
            }
        }
        const bool goOn = onLine(line);
        releasePending();
        if (!goOn) {
            // The connection went away: the rest of this read is left unread.
            m_skipLineFeed = false;
            return Status::Ok;
        }
    }
    return Status::Ok;
}

void PeerLineFramer::releasePending() {
    // Chunk lines (about 350 KB) keep their buffer from line to line; a rare bigger line gives it back.
    constexpr std::size_t kKeptCapacity = 1024 * 1024;
    if (m_pending.capacity() > kKeptCapacity) {
        std::string().swap(m_pending);
    } else {
        m_pending.clear();
    }
}

PeerLineFramer::Status PeerLineFramer::fail(Status status) {
    m_status = status;
    std::string().swap(m_pending);
    return status;
}

} // namespace vantrel
