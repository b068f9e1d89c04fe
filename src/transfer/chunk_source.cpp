/*
 * Completes without suspending and reports no failure, whatever the index.
 */
#include "transfer/chunk_source.h"

namespace vantrel {

QCoro::Task<std::optional<TransferFailure>> SingleFileSource::enterEntry(std::size_t) {
    co_return std::nullopt;
}

} // namespace vantrel
