// Throughput of the peer link's hot path: "fileChunk" lines of one 262,144-byte chunk each, read and
// written by the packet codec, and the base64 step on either side. Run it from a Release build.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QRandomGenerator>

#include "utils/peer_line_framer.h"
#include "link/peer_link_packets.h"
#include "utils/base64.h"
#include "utils/clock.h"

namespace {

using vantrel::PeerPacketReader;
using vantrel::ReceivedPacket;

// Keep this a multiple of 4, as the random fill works in 32-bit words. In base64 it becomes
// 349,528 characters: 87,381 full triples and one byte left over make 87,382 groups of four.
constexpr qsizetype kChunkBytes = 262'144;
constexpr int kRounds = 2000;
constexpr std::string_view kPeerId = "ts-android-7f3k2a";
constexpr std::string_view kTransferId = "local-1714572189120456";
constexpr std::size_t kSocketRead = 64 * 1024; // what one socket read typically hands over

struct Figure {
    double seconds = 0;
    double bytes = 0; // counted per round: the text (line or base64) the step handles
};

// Decimal megabytes: 700,000,000 bytes in 0.5 s give 1400 MB/s.
double megabytesPerSecond(const Figure& figure) {
    return figure.bytes / figure.seconds / 1e6;
}

// Runs the step 2000 / 20 = 100 times untimed, then 2000 times on the clock. The step gets the
// round number, which starts at 0 again for the timed part.
template <typename Step> Figure measure(double bytesPerRound, Step&& step) {
    for (int round = 0; round < kRounds / 20; ++round) { // warm caches and allocator
        step(round);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        step(round);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return Figure{.seconds = elapsed.count(), .bytes = bytesPerRound * kRounds};
}

// Keeps the optimiser from dropping work whose result is otherwise unused.
std::uint64_t gSink = 0;

} // namespace

int main() {
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so figures from different builds compare
    // like with like.
    QRandomGenerator generator(42);
    // fillRange counts 32-bit values, not bytes: 262,144 / 4 = 65,536 of them overwrite the whole
    // uninitialised buffer.
    generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), kChunkBytes / 4);
    const QByteArray base64 = chunk.toBase64();
    // A view into the array above, which must stay alive and unchanged while the steps below use
    // it.
    const std::string_view payload(base64.constData(), static_cast<std::size_t>(base64.size()));
    const std::span<const std::uint8_t> chunkBytes(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                                   static_cast<std::size_t>(chunk.size()));
    std::vector<std::uint8_t> decoded; // the receive path reuses one buffer per connection
    // The order matters: the decode fills the buffer that the comparison then reads. Passing both
    // end iterators makes a wrong length count as a mismatch instead of reading past the shorter
    // range.
    if (vantrel::base64Encode(chunkBytes) != payload || !vantrel::base64DecodeInto(payload, decoded) ||
        !std::equal(decoded.begin(), decoded.end(), chunkBytes.begin(), chunkBytes.end())) {
        std::fprintf(stderr, "the base64 codec does not agree with Qt's\n");
        return 1;
    }
    const std::string written = vantrel::packet_writer::fileChunk(kTransferId, 3, 3 * kChunkBytes, payload);
    // Drops the final line end. The view points into the written string, which the framer step
    // later feeds whole.
    const std::string_view line =
        std::string_view(written).substr(0, written.size() - 1); // as the framer gives it
    // Taken once, so that reading the clock is not part of the timed steps.
    const vantrel::DateTime now = vantrel::SystemClock().now();

    PeerPacketReader reader;
    const ReceivedPacket check = reader.read(line, kPeerId, now);
    // The timed steps dereference the transfer and its payload without a test; this check is what
    // entitles them to.
    if (check.kind != ReceivedPacket::Kind::Event || !check.event.fileTransfer ||
        check.event.fileTransfer->payloadBase64 != payload) {
        std::fprintf(stderr, "the chunk line does not read back\n");
        return 1;
    }

    const auto lineBytes = static_cast<double>(line.size());
    const auto base64Bytes = static_cast<double>(base64.size());
    const Figure read = measure(lineBytes, [&](int) {
        const ReceivedPacket packet = reader.read(line, kPeerId, now);
        gSink += packet.event.fileTransfer->payloadBase64->size();
    });
    const Figure write = measure(lineBytes, [&](int round) {
        // The offset follows the round, up to 1999 * 262,144 = 524,025,856, while the figure
        // counts each line at the length of the sample line.
        const std::string text =
            vantrel::packet_writer::fileChunk(kTransferId, round, std::int64_t(round) * kChunkBytes, payload);
        gSink += text.size();
    });
    // The connection's whole receive step: socket reads through the framer, each line through the reader.
    vantrel::PeerLineFramer framer;
    // No hello passes through this framer, so the limit that applies after one is set by hand
    // before the first feed.
    framer.setMaxLineLength(vantrel::PeerLineFramer::kMaxLineAfterHello);
    const Figure frameAndRead = measure(lineBytes, [&](int) {
        // Feeds the string with its line end, so each round completes its line and leaves nothing
        // for the next. About 350,000 characters take six feeds, the last one shorter because
        // substr stops at the end.
        for (std::size_t position = 0; position < written.size(); position += kSocketRead) {
            framer.feed(std::string_view(written).substr(position, kSocketRead), [&](std::string_view text) {
                const ReceivedPacket packet = reader.read(text, kPeerId, now);
                gSink += packet.event.fileTransfer->payloadBase64->size();
                return true;
            });
        }
    });
    // A failed decode adds nothing to the sum; a good one adds 262,144.
    const Figure decode = measure(
        base64Bytes, [&](int) { gSink += vantrel::base64DecodeInto(payload, decoded) ? decoded.size() : 0; });
    const Figure encode = measure(base64Bytes, [&](int) {
        const std::string encoded = vantrel::base64Encode(chunkBytes);
        gSink += encoded.size();
    });
    // Qt's codec, for comparison: it decodes at a fraction of the speed the receive path needs.
    const Figure qtDecode = measure(base64Bytes, [&](int) {
        // fromRawData wraps the text without copying it, so only the decoding is timed. The option
        // makes Qt reject invalid characters, where its default skips them.
        const auto result = QByteArray::fromBase64Encoding(
            QByteArray::fromRawData(payload.data(), base64.size()), QByteArray::AbortOnBase64DecodingErrors);
        gSink += static_cast<std::uint64_t>(result.decoded.size());
    });
    const Figure qtEncode = measure(base64Bytes, [&](int) {
        const QByteArray encoded = chunk.toBase64();
        gSink += static_cast<std::uint64_t>(encoded.size());
    });

    std::printf("fileChunk line: %zu characters (%lld payload bytes), %d rounds each\n", line.size(),
                static_cast<long long>(kChunkBytes), kRounds);
    std::printf("%-28s %10.1f MB/s of line text\n", "read (PeerPacketReader)", megabytesPerSecond(read));
    std::printf("%-28s %10.1f MB/s of line text\n", "frame (64 KiB reads) + read",
                megabytesPerSecond(frameAndRead));
    std::printf("%-28s %10.1f MB/s of line text\n", "write (packet_writer)", megabytesPerSecond(write));
    std::printf("%-28s %10.1f MB/s of base64 text\n", "base64 decode", megabytesPerSecond(decode));
    std::printf("%-28s %10.1f MB/s of base64 text\n", "base64 encode", megabytesPerSecond(encode));
    // Both sides handle the same bytes over the same rounds, so the ratio of times is the ratio of
    // speeds: 1.2 s for Qt against 0.3 s prints 4.0x.
    std::printf("%-28s %10.1f MB/s decode, %.1f MB/s encode (ours: %.1fx, %.1fx)\n", "base64 with Qt",
                megabytesPerSecond(qtDecode), megabytesPerSecond(qtEncode), qtDecode.seconds / decode.seconds,
                qtEncode.seconds / encode.seconds);
    // The two steps follow each other on the same chunk, so their times add up while the line's
    // bytes count once: 700 MB in 0.2 s + 0.3 s is 1400 MB/s.
    std::printf("%-28s %10.1f MB/s of line text\n", "read + decode",
                megabytesPerSecond({.seconds = read.seconds + decode.seconds, .bytes = read.bytes}));
    std::printf("%-28s %10.1f MB/s of line text\n", "encode + write",
                megabytesPerSecond({.seconds = encode.seconds + write.seconds, .bytes = write.bytes}));
    // Printing the sum makes the results observable, which is what keeps the work from being
    // optimised away. It adds up sizes, warm-up rounds included, and says nothing about content.
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(gSink));
    return 0;
}
