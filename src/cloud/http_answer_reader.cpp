/*
 * Decodes one HTTP/1.1 answer as a state machine over bytes that arrive in arbitrary pieces.
 * feed() collects them in m_pending and runs step() until a stage lacks bytes or the answer is
 * over. The head decides the framing; the body stages then pass bytes through takeBody() to
 * keep(), which offers them to the sink before storing a bounded copy. m_remaining counts what is
 * left of a fixed body or of the current chunk. Done and Failed are final, and finish() settles an
 * answer still being read when the connection ends.
 */
#include "cloud/http_answer_reader.h"

#include <algorithm>
#include <cctype>

#include <QList>

namespace vantrel {

namespace {

constexpr QByteArrayView kLineEnd = "\r\n";
constexpr QByteArrayView kHeadEnd = "\r\n\r\n";
// 16 hexadecimal digits fill 64 bits; a longer size cannot be a real chunk.
constexpr qsizetype kMaxChunkSizeDigits = 15;

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView bytes) {
    if (m_state != State::Reading) {
        return m_state;
    }
    // Body bytes skip the pending buffer: a download passes a gigabyte through here.
    while (m_pending.isEmpty() && !bytes.isEmpty() && inBody()) {
        bytes = bytes.sliced(takeBody(bytes));
    }
    // What is left here is framing, such as a chunk's CRLF, or bytes behind older pending ones.
    // The loop must run even when nothing is appended, because a body completed above still needs
    // a step to turn End into Done.
    m_pending.append(bytes);
    while (m_state == State::Reading && step()) {
    }
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::finish(ConnectionEnd end) {
    if (m_state != State::Reading) {
        return m_state;
    }
    if (m_stage == Stage::BodyToEnd && end == ConnectionEnd::Broken) {
        fail("the connection broke off before the answer was complete");
    } else if (m_stage == Stage::BodyToEnd) {
        m_state = State::Done;
    } else {
        fail("the connection ended before the answer was complete");
    }
    return m_state;
}

QByteArray HttpAnswerReader::header(QByteArrayView name) const {
    const QList<QByteArray> lines = m_head.split('\n');
    // The first entry is the status line, so the search starts after it. readHead() has already
    // turned CRLF into LF, which makes the split on a single character work.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// True means a stage made progress and feed() should call again; false means that it waits for
// more bytes or that the answer is done or failed.
bool HttpAnswerReader::step() {
    switch (m_stage) {
    case Stage::Head:
        return readHead();
    case Stage::FixedBody:
    case Stage::ChunkData:
    case Stage::BodyToEnd:
        return readBody();
    case Stage::ChunkSize:
        return readChunkSize();
    case Stage::ChunkDataEnd:
        return readChunkDataEnd();
    case Stage::Trailers:
        return readTrailers();
    case Stage::End:
        m_state = State::Done;
        return false;
    }
    return false;
}

bool HttpAnswerReader::readHead() {
    const qsizetype end = m_pending.indexOf(kHeadEnd);
    if (end < 0) {
        // The size is checked while the end is still missing, so a head that never ends cannot
        // grow m_pending without bound.
        return m_pending.size() > kMaxHeadBytes ? fail("the answer's head is too long") : false;
    }
    if (end > kMaxHeadBytes) {
        return fail("the answer's head is too long");
    }
    QByteArray head = m_pending.left(end);
    m_pending.remove(0, end + kHeadEnd.size());
    // The closing blank line is already cut off, so a head without fields holds no CRLF and is the
    // status line as a whole.
    const qsizetype lineEnd = head.indexOf(kLineEnd);
    const QByteArrayView firstLine = lineEnd < 0 ? QByteArrayView(head) : QByteArrayView(head).first(lineEnd);
    // "HTTP/1.1 201 Created": the version, one space, three digits, then a space or the end.
    if (!firstLine.startsWith("HTTP/1.") || firstLine.size() < 12 || firstLine[8] != ' ' ||
        !isDigits(firstLine.sliced(9, 3)) || (firstLine.size() > 12 && firstLine[12] != ' ')) {
        return fail("the server did not answer in HTTP/1.1");
    }
    const int status = firstLine.sliced(9, 3).toInt();
    if (status < 100) {
        return fail("the server did not answer in HTTP/1.1");
    }
    // The interim head has left m_pending and m_stage is still Head, so the next step looks for
    // another head. m_status stays 0, which keeps hasHead() false until the final answer.
    if (status < 200) {
        return true; // an interim answer: the final one follows
    }
    m_status = status;
    m_head = std::move(head);
    m_head.replace("\r\n", "\n");
    return startBody();
}

// The order decides the framing: 204 and 304 have no body whatever their fields say, chunked
// coding outranks Content-Length, and an answer with neither runs to the end of the connection.
bool HttpAnswerReader::startBody() {
    if (m_status == 204 || m_status == 304) {
        m_stage = Stage::End;
        return true;
    }
    if (header("Transfer-Encoding").toLower().trimmed().endsWith("chunked")) {
        m_stage = Stage::ChunkSize;
        return true;
    }
    const QByteArray length = header("Content-Length");
    if (length.isEmpty()) {
        m_stage = Stage::BodyToEnd;
        return true;
    }
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, and isDigits() refuses the sign
    // that toLongLong() would accept.
    bool valid = isDigits(length) && length.size() <= 18;
    m_remaining = valid ? length.toLongLong(&valid) : 0;
    if (!valid) {
        return fail("the answer's Content-Length is not a number");
    }
    // An empty body goes straight to End, since FixedBody would wait for a byte that never comes.
    m_stage = m_remaining == 0 ? Stage::End : Stage::FixedBody;
    return true;
}

bool HttpAnswerReader::inBody() const {
    return m_stage == Stage::FixedBody || m_stage == Stage::ChunkData || m_stage == Stage::BodyToEnd;
}

qsizetype HttpAnswerReader::takeBody(QByteArrayView bytes) {
    if (m_stage == Stage::BodyToEnd) {
        keep(bytes);
        return bytes.size();
    }
    // Takes no byte past the body or chunk: with 10 remaining and 25 given, it keeps 10 and leaves
    // 15 for the next stage.
    const qsizetype taken = static_cast<qsizetype>(std::min<std::int64_t>(m_remaining, bytes.size()));
    keep(bytes.first(taken));
    m_remaining -= taken;
    if (m_remaining == 0) {
        m_stage = m_stage == Stage::ChunkData ? Stage::ChunkDataEnd : Stage::End;
    }
    return taken;
}

bool HttpAnswerReader::readBody() {
    if (m_pending.isEmpty()) {
        return false;
    }
    // takeBody() finishes with its view of m_pending before remove() changes the buffer.
    m_pending.remove(0, takeBody(m_pending));
    return true;
}

bool HttpAnswerReader::readChunkSize() {
    QByteArray line;
    if (!takeLine(line, kMaxChunkLineBytes)) {
        return false;
    }
    // An extension after the semicolon is ignored: "1A;x=y" announces 26 bytes.
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    bool valid = !digits.isEmpty() && digits.size() <= kMaxChunkSizeDigits &&
                 std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    m_remaining = valid ? digits.toLongLong(&valid, 16) : 0;
    if (!valid) {
        return fail("the answer's chunk size is not a number");
    }
    // A chunk of size 0 ends the body, and the trailer lines follow it instead of data.
    m_stage = m_remaining == 0 ? Stage::Trailers : Stage::ChunkData;
    return true;
}

bool HttpAnswerReader::readChunkDataEnd() {
    if (m_pending.size() < kLineEnd.size()) {
        return false;
    }
    if (!m_pending.startsWith(kLineEnd)) {
        return fail("the answer's chunk does not end where its size says");
    }
    m_pending.remove(0, kLineEnd.size());
    m_stage = Stage::ChunkSize;
    return true;
}

bool HttpAnswerReader::readTrailers() {
    QByteArray line;
    if (!takeLine(line, kMaxHeadBytes)) {
        return false;
    }
    // Trailer fields are read and dropped; the empty line after them completes the answer.
    if (line.isEmpty()) {
        m_stage = Stage::End;
    }
    return true;
}

void HttpAnswerReader::keep(QByteArrayView bytes) {
    if (m_sink && m_sink(m_status, bytes)) {
        return;
    }
    // Bytes beyond the limit are dropped without failing the answer, so the framing still runs to
    // its end.
    const qsizetype room = std::max<qsizetype>(m_maxKeptBodyBytes - m_body.size(), 0);
    m_body.append(bytes.first(std::min(room, bytes.size())));
}

// False means either an incomplete line, which stays in m_pending for the next feed(), or a
// failure; callers return false for both, and m_state tells them apart.
bool HttpAnswerReader::takeLine(QByteArray& line, qsizetype maxBytes) {
    const qsizetype end = m_pending.indexOf(kLineEnd);
    if (end < 0) {
        if (m_pending.size() > maxBytes) {
            fail("the answer has a line that is too long");
        }
        return false;
    }
    if (end > maxBytes) {
        fail("the answer has a line that is too long");
        return false;
    }
    line = m_pending.left(end);
    m_pending.remove(0, end + kLineEnd.size());
    return true;
}

// Returns false so that a stage can return the call itself, which also stops the loop in feed().
bool HttpAnswerReader::fail(std::string why) {
    m_state = State::Failed;
    m_failure = std::move(why);
    return false;
}

} // namespace vantrel
