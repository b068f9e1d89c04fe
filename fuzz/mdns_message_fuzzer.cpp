// Feeds arbitrary datagrams to the multicast DNS reader: it must neither crash nor hang, and every
// text it gives back must be valid UTF-8 (discovery puts them into JSON events).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArrayView>

#include "discovery/tessary_mdns_codec.h"

namespace {

void requireUtf8(const std::string& text) {
    if (!QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
        std::abort();
    }
}

void requireUtf8(const vantrel::MdnsRecord& record) {
    requireUtf8(record.name);
    requireUtf8(record.ptrTarget.value_or(std::string()));
    requireUtf8(record.srvTarget.value_or(std::string()));
    if (record.txtEntries) {
        for (const auto& [key, value] : record.txtEntries->entries()) {
            requireUtf8(key);
            requireUtf8(value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vantrel::MdnsDecodeResult decoded = vantrel::decodeMdnsPacket(datagram);
    if (decoded.status != vantrel::MdnsDecodeStatus::Ok) {
        return 0;
    }
    if (decoded.consumed < vantrel::kMdnsHeaderSize || decoded.consumed > datagram.size()) {
        std::abort();
    }
    for (const vantrel::MdnsQuestion& question : decoded.value.questions) {
        requireUtf8(question.name);
    }
    for (const auto* records :
         {&decoded.value.answers, &decoded.value.authorities, &decoded.value.additionals}) {
        for (const vantrel::MdnsRecord& record : *records) {
            requireUtf8(record);
        }
    }
    // What was read can always be written again.
    (void)vantrel::writeMdnsResponse(decoded.value.answers);
    return 0;
}
