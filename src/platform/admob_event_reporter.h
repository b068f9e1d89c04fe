#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QNetworkReply>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "platform/ad_provider.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

class QNetworkAccessManager;

namespace vantrel {

class Clock;

// Why a load or a show failed, as the collection service reads it.
struct AdMobEventFailure {
    std::string stage;
    std::string reasonCode;
    std::string provider = "admob";
    std::optional<std::string> providerErrorCode;
    std::optional<std::string> providerErrorMessage;

    nlohmann::ordered_json toJson() const;
};

// Settings of the build and of the machine the reporter writes to.
struct AdEventReporterSettings {
    // The collection service's base address (HTTPS); the endpoints follow it.
    std::string baseAddress;
    // The system's temporary folder, which holds the install-id file.
    std::string temporaryFolder;
    // The platform's name in lower case.
    std::string platform = "linux";
    // Names the mobile-ads SDK and its version, "<sdk>/<version>".
    std::string sdkVersion;
    // Connecting, waiting for the answer's head and reading its body each give up after this long
    // without progress.
    std::chrono::milliseconds requestTimeLimit{8000};
};

// What an event may carry besides its type.
struct AdEventOptions {
    std::optional<AdMobEventFailure> failure;
    std::optional<std::int64_t> latencyMs;
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    int retryIndex = 0;
};

// Where the rewarded ad reports each step of loading and showing.
class AdEventTracker {
public:
    virtual ~AdEventTracker() = default;
    // Waits until the records can carry the install id and the SDK text.
    virtual QCoro::Task<> warmUp() = 0;
    // Queues the record of one event; returns at once.
    virtual void track(std::string eventType, AdEventOptions options = {}) = 0;
};

// One JSON record per step of loading and showing a rewarded ad, sent to the ad-event collection
// service. Records wait in a queue of at most 100 (the oldest goes first) and are posted one at a time
// or as a batch; one the service does not take is tried again with the next flush and dropped after
// five failed attempts. Nothing retries by timer and nothing reaches the user.
class AdMobEventReporter final : public AdEventTracker {
public:
    static constexpr std::size_t kMaxQueued = 100;
    static constexpr int kMaxAttempts = 5;
    static constexpr const char* kInstallIdFileName = "pellix_admob_install_id.txt";

    AdMobEventReporter(QNetworkAccessManager& network, Clock& clock, AdEventReporterSettings settings);
    ~AdMobEventReporter() override;
    AdMobEventReporter(const AdMobEventReporter&) = delete;
    AdMobEventReporter& operator=(const AdMobEventReporter&) = delete;

    // The install id is read, or made and stored, once per process.
    QCoro::Task<> warmUp() override;
    // Queues the record and starts its delivery in the background.
    void track(std::string eventType, AdEventOptions options = {}) override;

    static AdMobEventFailure failureFromAdError(const AdError& error, std::string stage);
    // A version-4 UUID from the system's secure random source.
    static std::string newEventId();
    // The record `track` queues, before the install id and the SDK text are filled in.
    nlohmann::ordered_json eventRecord(const std::string& eventType, const AdEventOptions& options) const;

    std::size_t queuedCount() const { return m_queue.size(); }
    // A flush runs; records tracked meanwhile wait for it.
    bool isFlushing() const { return m_flushing; }
    const std::optional<std::string>& installId() const { return m_installId; }

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    struct QueuedEvent {
        nlohmann::ordered_json payload;
        int attempts = 0;
        // Tells the events apart while a post runs and the queue changes under it.
        std::uint64_t sequence = 0;
    };

    OwnedTask<> enqueueAndFlush(nlohmann::ordered_json record);
    OwnedTask<> flushQueue();
    QCoro::Task<bool> post(std::string endpoint, nlohmann::ordered_json body);
    QCoro::Task<> loadOrCreateInstallId();
    // Counts one failed attempt for each queued event among `sequences`; drops those out of attempts.
    void countFailedAttempt(const std::vector<std::uint64_t>& sequences);

    QNetworkAccessManager& m_network;
    Clock& m_clock;
    AdEventReporterSettings m_settings;
    std::deque<QueuedEvent> m_queue;
    std::uint64_t m_nextSequence = 0;
    bool m_flushing = false;
    std::optional<std::string> m_installId;
    std::optional<std::string> m_sdkVersion;
    std::optional<SharedResult<>> m_installIdLoad;
    // The post under way (one at a time): cut when the reporter goes, so its wait ends with it.
    struct PostUnderWay {
        QPointer<QNetworkReply> reply;
        SharedResult<> ended;
    };
    std::optional<PostUnderWay> m_post;
    TaskLifetime m_lifetime; // last: its tasks use everything above
};

} // namespace vantrel
