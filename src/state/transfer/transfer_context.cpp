/*
 * Makes increasing ids for outgoing transfers and keys that join a peer with a transfer, and
 * passes saves and notifications on to the shared store and services.
 */
#include "state/transfer/transfer_context.h"

#include <algorithm>

#include "state/app_state_services.h"
#include "state/message_store.h"
#include "utils/clock.h"

namespace vantrel {

std::int64_t OutgoingIds::nextMicros() {
    // Strictly increasing even when the clock stalls or steps back: after 1000, a reading of 990
    // gives 1001.
    m_last = std::max(m_clock.now().microsecondsSinceEpoch(), m_last + 1);
    return m_last;
}

std::string OutgoingIds::next() {
    return std::string(kPrefix) + std::to_string(nextMicros());
}

std::string OutgoingIds::batchId(std::int64_t batchMicros, std::size_t position) {
    return std::string(kPrefix) + std::to_string(batchMicros) + "-" + std::to_string(position);
}

void TransferContext::startSave() const {
    // The caller neither waits for the write nor learns its result.
    static_cast<void>(store.save());
}

void TransferContext::notify() const {
    services.notify();
}

std::string transferKey(std::string_view peerId, std::string_view transferId) {
    std::string key(peerId);
    key += "::";
    key += transferId;
    return key;
}

} // namespace vantrel
