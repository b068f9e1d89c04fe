// Feeds arbitrary bytes to the HTTP answer reader, whole and split at a point the input chooses.
// Beyond not crashing: both ways end in the same state with the same status and body, the kept body
// never exceeds its bound, and a finished answer has a final status.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>

#include "cloud/http_answer_reader.h"

namespace {

constexpr qsizetype kKeptBody = 256;

vantrel::HttpAnswerReader read(QByteArrayView bytes, qsizetype split) {
    vantrel::HttpAnswerReader reader(kKeptBody);
    reader.feed(bytes.first(split));
    reader.feed(bytes.sliced(split));
    reader.finish(vantrel::HttpAnswerReader::ConnectionEnd::Orderly);
    return reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const vantrel::HttpAnswerReader whole = read(bytes, bytes.size());
    const vantrel::HttpAnswerReader split = read(bytes, data[0] % (bytes.size() + 1));
    if (whole.state() != split.state() || whole.status() != split.status() || whole.body() != split.body() ||
        whole.body().size() > kKeptBody ||
        (whole.state() == vantrel::HttpAnswerReader::State::Done && (whole.status() < 200 || whole.status() > 999))) {
        std::abort();
    }
    return 0;
}
