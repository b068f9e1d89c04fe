#include "discovery/discovery_probe.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include "discovery/discovery_address.h"
#include "discovery/discovery_beacon.h"
#include "models/packet_types.h"
#include "models/wire_keys.h"
#include "utils/avatar_image_hash.h"
#include "utils/clock.h"
#include "utils/peer_line_framer.h"
#include "utils/shared_result.h"

namespace vantrel {
namespace {

constexpr std::array<int, 6> kFixedHostNumbers{1, 2, 100, 101, 200, 254};
constexpr int kNeighbourhood = 24;
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;

// A socket that may be released from inside one of its own signals.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

std::vector<int> nearbyHostCandidates(int hostNumber) {
    std::vector<int> numbers(kFixedHostNumbers.begin(), kFixedHostNumbers.end());
    for (int offset = -kNeighbourhood; offset <= kNeighbourhood; ++offset) {
        const int number = hostNumber + offset;
        if (offset != 0 && number >= kFirstHost && number <= kLastHost) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<std::string> probeCandidateAddresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> candidates{std::string(discovery::kProbeFirstCandidate)};
    for (const InterfaceAddress& entry : interfaces) {
        if (isVirtualDiscoveryInterface(entry.interfaceName) || !isPrivateLanIPv4(entry.ipv4)) {
            continue;
        }
        const auto parts = parseIPv4(entry.ipv4);
        if (!parts) {
            continue;
        }
        const std::string prefix =
            std::to_string((*parts)[0]) + '.' + std::to_string((*parts)[1]) + '.' + std::to_string((*parts)[2]) + '.';
        for (const int number : nearbyHostCandidates((*parts)[3])) {
            std::string candidate = prefix + std::to_string(number);
            if (candidate != entry.ipv4 &&
                std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
                candidates.push_back(std::move(candidate));
            }
        }
    }
    return candidates;
}

std::string probeHelloLine(const Json& payload, std::string_view peerId) {
    Json hello = payload;
    hello[wire_keys::kType] = packet_types::kHello;
    hello[wire_keys::kPeerId] = peerId;
    hello[wire_keys::kProbe] = true;
    return compactJsonText(hello) + '\n';
}

std::optional<DiscoveredPeer> readProbeAnswer(std::string_view line, std::string_view localPeerId,
                                              std::string_view address, int probedPort, const DateTime& now) {
    const auto parsed = parseJson(line);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json& answer = *parsed;
    const auto type = textIfString(answer, wire_keys::kType);
    if (type != packet_types::kHello && type != packet_types::kProfile) {
        return std::nullopt;
    }
    // Every text key must hold text or be absent: any other type drops the line.
    try {
        const auto id = optionalText(answer, wire_keys::kPeerId);
        if (!id || *id == localPeerId) {
            return std::nullopt;
        }
        const auto platform = optionalText(answer, wire_keys::kPlatform);
        const auto stableDeviceId = optionalText(answer, wire_keys::kStableDeviceId);
        const auto name = optionalText(answer, wire_keys::kName);
        const auto avatarAsset = optionalText(answer, wire_keys::kAvatarAsset);
        const auto avatarImage = optionalText(answer, wire_keys::kAvatarImageBase64);
        const auto deviceName = optionalText(answer, wire_keys::kDeviceName);
        const auto port = integerOrNull(answer, wire_keys::kPort);

        DiscoveredPeer peer;
        peer.id = *id;
        peer.stableDeviceId = stableDeviceId.value_or(*id);
        peer.name = name.value_or(std::string(discovery::kDefaultPeerName));
        peer.avatarAsset = avatarAsset.value_or("");
        // The picture itself is not kept: discovery carries only whether there is one and its hash.
        peer.hasAvatarImageBase64 = avatarImage && !avatarImage->empty();
        peer.avatarImageHash = avatarImageHash(avatarImage.value_or(""));
        peer.deviceName = deviceName.value_or(std::string(discovery::kProbeDeviceNameFallback));
        peer.platform = parseDiscoveryPlatform(platform, *id);
        peer.address = std::string(address);
        peer.port = port && *port >= 1 && *port <= 65535 ? static_cast<int>(*port) : probedPort;
        peer.lastSeen = now;
        return peer;
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

TcpProbeConnector::~TcpProbeConnector() {
    // Taken first: each probe resumes within setValue and takes its own entry out.
    std::map<std::uint64_t, Outcome> waiting = std::exchange(m_inFlight->outcomes, {});
    for (auto& [id, outcome] : waiting) {
        outcome.setValue(std::nullopt);
    }
}

QCoro::Task<std::optional<std::string>> TcpProbeConnector::firstAnswerLine(std::string address, int port,
                                                                         std::string request,
                                                                         std::chrono::milliseconds connectLimit,
                                                                         std::chrono::milliseconds answerLimit) {
    // Only the clock and the shared in-flight table are used after the first suspension: the clock
    // outlives every probe, this connector may not.
    Clock& clock = m_clock;
    const std::shared_ptr<InFlight> inFlight = m_inFlight;
    const std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket);
    QTcpSocket* const raw = socket.get();
    raw->setReadBufferSize(static_cast<qint64>(PeerLineFramer::kMaxLineBeforeHello));

    Outcome outcome;
    const std::uint64_t id = inFlight->nextId++;
    inFlight->outcomes.emplace(id, outcome);
    PeerLineFramer framer;
    std::unique_ptr<TimerHandle> deadline =
        clock.startTimer(connectLimit, false, [outcome]() mutable { outcome.setValue(std::nullopt); });

    // Feeds input to the framer: true once the probe is settled, with its first line in `answer`, or
    // with nothing when the input broke the framing. `outcome` is set last in every handler: setting
    // it resumes this coroutine, which may end and free what the handlers capture.
    const auto feed = [&framer](std::string_view bytes, std::optional<std::string>& answer) {
        const auto status = framer.feed(bytes, [&answer](std::string_view line) {
            answer = std::string(line);
            return false;
        });
        return answer.has_value() || status != PeerLineFramer::Status::Ok;
    };

    // Connections end with this object, that is when the probe is settled.
    QObject context;
    QObject::connect(raw, &QTcpSocket::connected, &context, [&, raw] {
        deadline = clock.startTimer(answerLimit, false, [outcome]() mutable { outcome.setValue(std::nullopt); });
        if (raw->write(request.data(), static_cast<qint64>(request.size())) != static_cast<qint64>(request.size())) {
            outcome.setValue(std::nullopt);
        }
    });
    QObject::connect(raw, &QTcpSocket::readyRead, &context, [&, raw] {
        const QByteArray bytes = raw->readAll();
        std::optional<std::string> answer;
        if (feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), answer)) {
            outcome.setValue(std::move(answer));
        }
    });
    // An answer may end without a line feed; what came before the end still counts as its line.
    QObject::connect(raw, &QTcpSocket::disconnected, &context, [&] {
        std::optional<std::string> answer;
        feed("\n", answer);
        outcome.setValue(std::move(answer));
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, &context, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            return; // the end of the answer: handled by `disconnected`
        }
        outcome.setValue(std::nullopt);
    });

    raw->connectToHost(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    std::optional<std::string> firstLine = co_await outcome;
    inFlight->outcomes.erase(id);
    co_return firstLine;
}

} // namespace vantrel
