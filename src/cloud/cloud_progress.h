#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "cloud/cloud_result.h"

class QNetworkReply;
class QObject;

namespace vantrel {

class CloudTransferStop;

// What a transfer hears from the one who started it. Progress: bytes done so far and the total
// (nothing when the server does not say); an error it returns stops the transfer, which then ends
// with that error (how a queue pauses or cancels it between reports). And, from a caller that can end
// the transfer at any moment, its stop: a transfer that watches it ends its waits on the network at once.
class CloudProgress {
public:
    using Report = std::function<std::optional<CloudError>(std::int64_t done, std::optional<std::int64_t> total)>;

    CloudProgress() = default;
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, CloudProgress> && std::constructible_from<Report, F>)
    CloudProgress(F&& report) : m_report(std::forward<F>(report)) {}
    CloudProgress(Report report, std::shared_ptr<CloudTransferStop> stop)
        : m_report(std::move(report)), m_stop(std::move(stop)) {}

    explicit operator bool() const { return bool(m_report); }
    std::optional<CloudError> operator()(std::int64_t done, std::optional<std::int64_t> total) const {
        return m_report(done, total);
    }

    // Why the caller stopped the transfer, once it has; nothing before, and always for a caller
    // without a stop.
    std::optional<CloudError> stopped() const;
    // Runs `onStop` from the event loop once the caller stops the transfer (soon, when it has already),
    // while `context` lives. Nothing happens for a caller without a stop.
    void whenStopped(QObject* context, std::function<void()> onStop) const;
    // Ends the request of `reply` once the caller stops the transfer (at once when it has already), so
    // a request the server holds does not hold the transfer. The caller reads stopped() after it.
    void endWhenStopped(QNetworkReply* reply) const;

    // The same caller's stop without its progress, for a step whose progress is told by its caller.
    CloudProgress stopOnly() const { return CloudProgress(Report(), m_stop); }

private:
    Report m_report;
    std::shared_ptr<CloudTransferStop> m_stop;
};

} // namespace vantrel
