// Feeds arbitrary bytes through the peer link's line framer and packet reader, as a connection does:
// the limit rises once a hello names the peer, and every line is read both before and after the
// connection is identified. Three oracles besides the sanitizers: feeding the same bytes in small
// pieces gives the same lines and status as feeding them at once; every chunk that reads as an event
// writes back to a line that reads the same; and it reads the same through the general JSON reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/peer_line_framer.h"
#include "link/peer_link_packets.h"

namespace {

using vantrel::PeerLineFramer;
using vantrel::PeerPacketReader;
using vantrel::ReceivedPacket;

constexpr std::string_view kPeerId = "ts-android-7f3k2a";

struct Outcome {
    PeerLineFramer::Status status = PeerLineFramer::Status::Ok;
    std::vector<std::string> lines;
};

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkChunkRoundTrip(PeerPacketReader& reader, const ReceivedPacket& packet,
                         const vantrel::DateTime& now) {
    const auto& transfer = packet.event.fileTransfer;
    if (!transfer || transfer->type != vantrel::FileTransferEventType::chunk) {
        return;
    }
    check(!transfer->id.empty() && transfer->payloadBase64 && !transfer->payloadBase64->empty());
    const std::string line = vantrel::packet_writer::fileChunk(transfer->id, *transfer->chunkIndex,
                                                               *transfer->offset, *transfer->payloadBase64);
    const ReceivedPacket again = reader.read(std::string_view(line).substr(0, line.size() - 1), kPeerId, now);
    check(again.kind == ReceivedPacket::Kind::Event && again.event.fileTransfer);
    check(again.event.fileTransfer->id == transfer->id);
    check(again.event.fileTransfer->chunkIndex == transfer->chunkIndex);
    check(again.event.fileTransfer->offset == transfer->offset);
    check(again.event.fileTransfer->payloadBase64 == transfer->payloadBase64);
}

// Chunk lines in the writers' exact form are read without a JSON document; a space after the line
// keeps it valid JSON but sends it through the general reader, which must read the same chunk.
void checkSameAsGeneralReader(PeerPacketReader& reader, std::string_view line, const ReceivedPacket& packet,
                              const vantrel::DateTime& now) {
    const auto& transfer = packet.event.fileTransfer;
    if (!transfer || transfer->type != vantrel::FileTransferEventType::chunk) {
        return;
    }
    const ReceivedPacket general = reader.read(std::string(line) + " ", kPeerId, now);
    check(general.kind == ReceivedPacket::Kind::Event && general.event.fileTransfer);
    check(general.event.fileTransfer->id == transfer->id);
    check(general.event.fileTransfer->chunkIndex == transfer->chunkIndex);
    check(general.event.fileTransfer->offset == transfer->offset);
    check(general.event.fileTransfer->payloadBase64 == transfer->payloadBase64);
    check(general.event.platform == packet.event.platform && general.event.name == packet.event.name);
}

// Frames `input` in pieces of the given sizes (cycled; 0 means all at once) and reads every line.
Outcome run(std::string_view input, const std::vector<std::size_t>& pieceSizes, PeerPacketReader& reader) {
    const vantrel::DateTime now = vantrel::DateTime::fromMicrosecondsSinceEpoch(1'714'600'000'000'000);
    PeerLineFramer framer;
    Outcome outcome;
    auto onLine = [&](std::string_view line) {
        outcome.lines.emplace_back(line);
        const ReceivedPacket before = reader.read(line, std::nullopt, now);
        check(before.kind != ReceivedPacket::Kind::Event); // nothing but a hello before identification
        if (before.kind == ReceivedPacket::Kind::Hello) {
            check(before.event.peerId == before.helloPeerId);
            framer.setMaxLineLength(PeerLineFramer::kMaxLineAfterHello);
        }
        const ReceivedPacket after = reader.read(line, kPeerId, now);
        if (after.kind == ReceivedPacket::Kind::Event) {
            check(after.event.peerId == kPeerId);
            checkChunkRoundTrip(reader, after, now);
            checkSameAsGeneralReader(reader, line, after, now);
        }
        return true;
    };
    std::size_t position = 0;
    for (std::size_t piece = 0; position < input.size() && outcome.status == PeerLineFramer::Status::Ok;
         ++piece) {
        const std::size_t size = pieceSizes[piece % pieceSizes.size()];
        const std::string_view bytes = size == 0 ? input.substr(position) : input.substr(position, size);
        position += bytes.size();
        outcome.status = framer.feed(bytes, onLine);
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    PeerPacketReader reader;
    const Outcome whole = run(input, {0}, reader);
    const Outcome pieces = run(input, {1, 2, 3, 5, 8, 13}, reader);
    check(whole.status == pieces.status);
    check(whole.lines == pieces.lines);
    return 0;
}
