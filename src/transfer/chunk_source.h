#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "transfer/transfer_outcome.h"

namespace vantrel {

// What the chunks of an outgoing transfer are read from, entry by entry: one file, or the files of a
// folder in their order. A chunk never spans two entries; the transfer's offsets run through the
// entries one after another. Each entry is read at exactly its announced size.
class ChunkSource {
public:
    struct Entry {
        std::string path;
        std::int64_t bytes = 0; // announced to the peer
    };

    virtual ~ChunkSource() = default;

    virtual std::size_t entryCount() const = 0;
    virtual const Entry& entry(std::size_t index) const = 0;
    // Before the first chunk of the entry (an empty entry has none): what the peer must hear about it
    // first is sent. The failure, or nothing.
    virtual QCoro::Task<std::optional<TransferFailure>> enterEntry(std::size_t index) = 0;
    // Every chunk of the entry went.
    virtual void entrySent(std::size_t index) = 0;
    // The transfer stopped while chunks of the entry were still to go.
    virtual void entryStopped(std::size_t index) = 0;
};

// The one file of a chunked send: its "fileStart" announced it whole, so its entry needs no
// announcement of its own.
class SingleFileSource final : public ChunkSource {
public:
    SingleFileSource(std::string path, std::int64_t bytes) : m_entry{std::move(path), bytes} {}

    std::size_t entryCount() const override { return 1; }
    const Entry& entry(std::size_t) const override { return m_entry; }
    QCoro::Task<std::optional<TransferFailure>> enterEntry(std::size_t index) override;
    void entrySent(std::size_t) override {}
    void entryStopped(std::size_t) override {}

private:
    Entry m_entry;
};

} // namespace vantrel
