#pragma once

#include <chrono>
#include <cstddef>

#include "transfer/pending_payload_shares.h"

namespace vantrel {

// How many incoming transfers the receiving side holds open at once (each holds a file open).
struct IncomingJobLimits {
    // Our own sender sends one transfer at a time per peer; the others a real peer holds are paused.
    std::size_t perPeer = 16;
    // A host runs one peer, seldom two; more ids from one address are made up.
    std::size_t perAddress = 32;
    // Each holds a descriptor: far below the usual 1,024, leaving the sockets, stores and player theirs.
    std::size_t inAll = 256;
    // A sender of ours gives a transfer up when a chunk's acknowledgement is 20 s late (and every chunk
    // is acknowledged as it is written): three times that without a chunk, nobody sends any more.
    std::chrono::milliseconds stallLimit{60000};
};

// What peers can make the receiving side hold; tests make the bounds small.
struct IncomingBounds {
    IncomingJobLimits jobs;
    // Inline files awaiting the user's confirmation keep their payloads (base64 text) in memory and in
    // the message store, which is written whole. What one peer may hold so: two of the longest lines
    // the link takes (64 MiB), ten image groups of our own sender (12 MiB a line), or about ninety
    // inline files of 1 MiB; past it, its further files are refused. A host is one device, so all
    // the ids it says hello under share one peer's room; all hosts together hold two of them, and
    // when that is full the host holding most gives way (PendingPayloadShares).
    PendingPayloadLimits pendingPayloads{.perPeer = std::size_t{128} * 1024 * 1024,
                                         .perSource = std::size_t{128} * 1024 * 1024,
                                         .inAll = std::size_t{256} * 1024 * 1024};
};

} // namespace vantrel
