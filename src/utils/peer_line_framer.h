#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// Splits a connection's byte stream into lines: at a line feed, a carriage return followed by a line
// feed, or a lone carriage return (also when the pair is split between two reads). Each complete line
// must be valid UTF-8. A pure byte codec: it never touches a socket.
class PeerLineFramer {
public:
    // A hello fits easily; more before the peer is known is an attack.
    static constexpr std::size_t kMaxLineBeforeHello = 64 * 1024;
    // Admits a 262,144-byte chunk (349,528 base64 characters), a 1 MiB inline file with an avatar and
    // image groups of about 45 pictures of 1 MiB from peers that do not split them.
    static constexpr std::size_t kMaxLineAfterHello = 64 * 1024 * 1024;

    enum class Status { Ok, LineTooLong, MalformedUtf8 };

    // Hands every complete line of `bytes` (with what was buffered before) to `onLine`, in order,
    // without its terminator. `onLine` returns false to stop at once (the connection went away); the
    // rest stays unread. After a non-Ok status the framer is spent and the connection must end.
    Status feed(std::string_view bytes, const std::function<bool(std::string_view line)>& onLine);

    // The longest line accepted from now on; the connection raises it once the peer is identified.
    void setMaxLineLength(std::size_t maxLineLength) { m_maxLineLength = maxLineLength; }
    std::size_t maxLineLength() const { return m_maxLineLength; }
    // Bytes of an unfinished line held until its terminator arrives.
    std::size_t pendingBytes() const { return m_pending.size(); }

private:
    void releasePending();
    Status fail(Status status);

    std::string m_pending;
    std::size_t m_maxLineLength = kMaxLineBeforeHello;
    bool m_skipLineFeed = false;  // the previous line ended in a carriage return
    Status m_status = Status::Ok; // the first failure; the framer is spent once it is not Ok
};

} // namespace vantrel
