#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QByteArray>
#include <QByteArrayView>

namespace vantrel {

// Reads one HTTP/1.1 answer from the bytes a connection delivers, in whatever pieces they come: the
// status line, the header fields, and a body framed by Content-Length, by the chunked transfer coding
// or by the end of the connection. Interim answers (1xx) are skipped. A pure codec: it never touches a
// socket, so every framing rule is tested on plain bytes.
class HttpAnswerReader {
public:
    // A head is a status line and a few header fields, a few hundred bytes from any real server; a
    // longer one is not an HTTP answer we can use.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // A chunk-size line is a hexadecimal number and perhaps an extension.
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

    enum class State { Reading, Done, Failed };
    // How the connection ended: the server closed it in order, or it was reset or failed.
    enum class ConnectionEnd { Orderly, Broken };
    // Takes body bytes of an answer with this status as they are read (a download writes them to its
    // file); false leaves them to be kept, bounded, like the body of a reader without a sink.
    using BodySink = std::function<bool(int status, QByteArrayView bytes)>;

    explicit HttpAnswerReader(qsizetype maxKeptBodyBytes, BodySink sink = {})
        : m_maxKeptBodyBytes(maxKeptBodyBytes), m_sink(std::move(sink)) {}

    // Takes the next bytes of the connection; bytes after a complete answer are ignored.
    State feed(QByteArrayView bytes);
    // The connection ended: an answer whose body runs to the end of the connection is complete now if
    // the connection ended in order (a reset may have cut it anywhere); any other unfinished answer
    // has failed.
    State finish(ConnectionEnd end);

    State state() const { return m_state; }
    // Valid once the head has been read.
    int status() const { return m_status; }
    bool hasHead() const { return m_status != 0; }
    // The value of the first header field with this name (compared without case), or empty.
    QByteArray header(QByteArrayView name) const;
    // The body the sink did not take, cut after maxKeptBodyBytes (the rest is read and dropped).
    const QByteArray& body() const { return m_body; }
    // Why the answer could not be read, for the log and the user.
    const std::string& failure() const { return m_failure; }

private:
    enum class Stage { Head, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, BodyToEnd, End };

    bool step();
    bool readHead();
    bool startBody();
    bool inBody() const;
    // Takes body bytes from the front of `bytes` up to the end of the body or chunk; returns how many.
    qsizetype takeBody(QByteArrayView bytes);
    bool readBody();
    bool readChunkSize();
    bool readChunkDataEnd();
    bool readTrailers();
    void keep(QByteArrayView bytes);
    // Removes and returns the next line without its CRLF, or nothing while the line is not complete.
    bool takeLine(QByteArray& line, qsizetype maxBytes);
    bool fail(std::string why);

    qsizetype m_maxKeptBodyBytes;
    BodySink m_sink;
    State m_state = State::Reading;
    Stage m_stage = Stage::Head;
    QByteArray m_pending;
    int m_status = 0;
    QByteArray m_head;
    QByteArray m_body;
    std::int64_t m_remaining = 0;
    std::string m_failure;
};

} // namespace vantrel
