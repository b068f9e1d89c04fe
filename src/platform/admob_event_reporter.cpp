/*
 * Queues rewarded-ad events in memory and posts them as JSON to the event service. track() builds
 * the record at once; a task then waits in warmUp() for the install id and SDK version, appends
 * the record and flushes. The tasks share m_queue and m_flushing and interleave where they wait,
 * so one flush runs at a time and also takes events that arrive meanwhile. Events that could not
 * be delivered stay queued for a later flush until their attempts run out.
 */
#include "platform/admob_event_reporter.h"

#include <algorithm>
#include <array>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcAdEvents, "vantrel.ads.events")

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kAppCode = "pellix";
constexpr const char* kSingleEndpoint = "/api/v1/ads/admob/events";
constexpr const char* kBatchEndpoint = "/api/v1/ads/admob/events/batch";

// The record's text, with any byte that is not UTF-8 (an SDK's message may carry one) replaced.
QByteArray jsonText(const Json& value) {
    // Indent -1 keeps the text on one line. The replace handler matters because dump otherwise
    // throws on invalid UTF-8.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

Json AdMobEventFailure::toJson() const {
    Json failure = Json::object();
    failure["stage"] = stage;
    failure["reason_code"] = reasonCode;
    failure["provider"] = provider;
    // Absent details leave their key out instead of writing null.
    if (providerErrorCode) {
        failure["provider_error_code"] = *providerErrorCode;
    }
    if (providerErrorMessage && !providerErrorMessage->empty()) {
        failure["provider_error_message"] = *providerErrorMessage;
    }
    return failure;
}

AdMobEventReporter::AdMobEventReporter(QNetworkAccessManager& network, Clock& clock, AdEventReporterSettings settings)
    : m_network(network), m_clock(clock), m_settings(std::move(settings)) {}

AdMobEventReporter::~AdMobEventReporter() {
    m_lifetime.end();
    // The post is cut and its wait ends here, while the reporter still stands: it reads only its reply,
    // and the flush waiting on it then stops.
    if (m_post) {
        if (m_post->reply) {
            m_post->reply->abort();
        }
        // Aborting a running reply makes Qt emit finished, whose handler in post() sets this
        // result too, so it may already be set here.
        SharedResult<> ended = m_post->ended;
        ended.setValue();
    }
}

// Makes a random UUID of version 4 as 36 characters; it serves as event id, request id and install
// id.
std::string AdMobEventReporter::newEventId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Takes each word's lowest byte first: byte 5 is words[1] shifted right by 8.
        bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    // Puts the version 4 in the high half of byte 6, so 0xAB becomes 0x4B; the next line sets the
    // variant in the top two bits of byte 8, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// Sorts the SDK's code into a coarse reason; codes without a case here, 0 for one, give "unknown".
// The code itself is still passed on as text.
AdMobEventFailure AdMobEventReporter::failureFromAdError(const AdError& error, std::string stage) {
    std::string reason = "unknown";
    if (error.code == 1 || error.code == 8) {
        reason = "invalid_request";
    } else if (error.code == 2) {
        reason = "network_error";
    } else if (error.code == 3) {
        reason = "no_fill";
    }
    return AdMobEventFailure{std::move(stage), std::move(reason), "admob", std::to_string(error.code), error.message};
}

Json AdMobEventReporter::eventRecord(const std::string& eventType, const AdEventOptions& options) const {
    Json record = Json::object();
    record["app_code"] = kAppCode;
    record["event_id"] = newEventId();
    record["event_type"] = eventType;
    record["ad_format"] = "rewarded";
    record["placement"] = "content_view";
    record["ad_unit_id"] = "rewarded_content";
    // The time of the track() call, since the record is built before any waiting.
    record["occurred_at"] = m_clock.nowUtc().toIso8601();
    record["platform"] = m_settings.platform;
    record["app_version"] = "1.0.9";
    record["build_number"] = "54";
    // Both this and the install id can still be unset before the first warmUp() ends;
    // enqueueAndFlush then adds them.
    if (m_sdkVersion && !m_sdkVersion->empty()) {
        record["sdk_version"] = *m_sdkVersion;
    }
    if (m_installId && !m_installId->empty()) {
        record["install_id"] = *m_installId;
    }
    if (options.latencyMs && *options.latencyMs >= 0) {
        record["latency_ms"] = *options.latencyMs;
    }
    // A negative index is sent as 0, whereas a negative latency above is left out.
    record["retry_index"] = std::max(0, options.retryIndex);
    if (options.failure) {
        record["failure"] = options.failure->toJson();
    }
    if (options.metadata.is_object() && !options.metadata.empty()) {
        record["metadata"] = options.metadata;
    }
    return record;
}

QCoro::Task<> AdMobEventReporter::warmUp() {
    // The started load is kept, so callers that overlap wait for the same one and the file is read
    // or made once per reporter.
    if (!m_installIdLoad) {
        m_installIdLoad = SharedResult<>::start([this]() { return loadOrCreateInstallId(); });
    }
    const SharedResult<> load = *m_installIdLoad;
    co_await load.settled();
    if (!m_sdkVersion) {
        m_sdkVersion = m_settings.sdkVersion;
    }
}

QCoro::Task<> AdMobEventReporter::loadOrCreateInstallId() {
    const QString path = QDir(QString::fromStdString(m_settings.temporaryFolder))
                             .filePath(QString::fromLatin1(kInstallIdFileName));
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = file.readAll().trimmed();
        file.close();
        // A file that is empty or holds only whitespace counts as missing, and a new id replaces
        // it.
        if (!stored.isEmpty()) {
            m_installId = stored.toStdString();
            co_return;
        }
    }
    const std::string made = newEventId();
    // Set before the file is touched, so a failed write still leaves an id to send.
    m_installId = made;
    // The chain stops at the first step that fails. QFile buffers its writes, so a full disk may
    // show only at flush().
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QByteArray::fromStdString(made)) < 0 || !file.flush()) {
        // The id then lasts for this run only.
        qCInfo(lcAdEvents) << "install id not stored in" << path << ":" << file.errorString();
    }
    co_return;
}

void AdMobEventReporter::track(std::string eventType, AdEventOptions options) {
    // The record is an argument and so complete before the task starts; the caller does not wait
    // for delivery.
    m_lifetime.start(enqueueAndFlush(eventRecord(eventType, options)));
}

OwnedTask<> AdMobEventReporter::enqueueAndFlush(Json record) {
    co_await warmUp();
    if (m_installId && !m_installId->empty() && (!record.contains("install_id") || record["install_id"].is_null())) {
        record["install_id"] = *m_installId;
    }
    if (m_sdkVersion && !m_sdkVersion->empty() && (!record.contains("sdk_version") || record["sdk_version"].is_null())) {
        record["sdk_version"] = *m_sdkVersion;
    }
    // The sequence number identifies the event from here on, as its position shifts when others
    // are removed.
    m_queue.push_back(QueuedEvent{std::move(record), 0, m_nextSequence++});
    // Over the limit the oldest events go first, even one that is being posted; removing it by
    // sequence later then finds nothing.
    while (m_queue.size() > kMaxQueued) {
        m_queue.pop_front();
    }
    co_await flushQueue();
}

OwnedTask<> AdMobEventReporter::flushQueue() {
    // Returning is enough, because the running flush tests the queue again after each delivered
    // post.
    if (m_flushing) {
        co_return;
    }
    m_flushing = true;
    const auto removeSequences = [this](const std::vector<std::uint64_t>& sequences) {
        std::erase_if(m_queue, [&](const QueuedEvent& event) {
            return std::find(sequences.begin(), sequences.end(), event.sequence) != sequences.end();
        });
    };
    while (!m_queue.empty()) {
        std::vector<std::uint64_t> sent;
        bool delivered = false;
        if (m_queue.size() == 1) {
            sent.push_back(m_queue.front().sequence);
            Json body = m_queue.front().payload;
            delivered = co_await post(kSingleEndpoint, std::move(body));
        } else {
            Json events = Json::array();
            // Copies the payloads and notes their sequences, as the queue can grow or shrink
            // during the post.
            for (const QueuedEvent& event : m_queue) {
                sent.push_back(event.sequence);
                events.push_back(event.payload);
            }
            Json body = Json::object();
            body["app_code"] = kAppCode;
            body["events"] = std::move(events);
            delivered = co_await post(kBatchEndpoint, std::move(body));
        }
        if (!delivered) {
            // Stops instead of retrying at once; what remains waits for the flush of the next
            // tracked event.
            countFailedAttempt(sent);
            break;
        }
        removeSequences(sent);
    }
    m_flushing = false;
}

// Counts only the events that were in the failed post: if 1 and 2 fail while 3 arrives, 3 stays at
// 0 attempts. Events that reach kMaxAttempts are dropped undelivered.
void AdMobEventReporter::countFailedAttempt(const std::vector<std::uint64_t>& sequences) {
    for (QueuedEvent& event : m_queue) {
        if (std::find(sequences.begin(), sequences.end(), event.sequence) != sequences.end()) {
            event.attempts += 1;
        }
    }
    std::erase_if(m_queue, [](const QueuedEvent& event) { return event.attempts >= kMaxAttempts; });
}

QCoro::Task<bool> AdMobEventReporter::post(std::string endpoint, Json body) {
    // The parts are joined as they are and the endpoint starts with a slash, so the base address
    // should end without one.
    QNetworkRequest request(QUrl(QString::fromStdString(m_settings.baseAddress + endpoint)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Request-Id", QByteArray::fromStdString(newEventId()));
    // Covers connecting, waiting for the answer's head and reading its body alike.
    request.setTransferTimeout(static_cast<int>(m_settings.requestTimeLimit.count()));
    const QByteArray text = jsonText(body);
    QNetworkReply* reply = m_network.post(request, text);
    // The answer's body is read and ignored.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->readAll(); });
    // Ends when the reply finishes or the reporter goes, whichever comes first.
    SharedResult<> ended;
    QObject::connect(reply, &QNetworkReply::finished, reply, [ended]() mutable { ended.setValue(); });
    m_post.emplace(PostUnderWay{reply, ended});
    // A reply that has already finished will not emit the signal again, so waiting on it would not
    // end.
    if (!reply->isFinished()) {
        co_await ended;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 400 counts as delivered, so the whole post leaves the queue and is not repeated. Without
    // an HTTP answer, as after a timeout while connecting, the status is 0 and the events stay for
    // another attempt.
    const bool delivered = (status >= 200 && status <= 299) || status == 400;
    if (!delivered) {
        qCInfo(lcAdEvents) << "ad events not delivered:" << status << reply->errorString();
    }
    reply->abort();
    reply->deleteLater();
    co_return delivered;
}

} // namespace vantrel
