#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "discovery/network_interface_lister.h"
#include "utils/json_read.h"
#include "utils/shared_result.h"

namespace vantrel {

class Clock;

// The subnet probe: which neighbours to ask, what to say and how an answer becomes a peer record.
namespace discovery {
inline constexpr std::string_view kProbeFirstCandidate = "127.0.0.1";
inline constexpr std::string_view kProbeDeviceNameFallback = "Vantrel Device";
} // namespace discovery

// The host numbers worth probing next to `hostNumber`: 1, 2, 100, 101, 200, 254 and every number
// within 24 of it (not itself), in 1..254, ascending.
std::vector<int> nearbyHostCandidates(int hostNumber);

// "127.0.0.1", then the neighbours (same /24) of every private address of a real interface, in
// listing order, without repeats and without the interface's own address.
std::vector<std::string> probeCandidateAddresses(const std::vector<InterfaceAddress>& interfaces);

// The hello line a probe sends: the discovery payload's keys, then "type": "hello", "peerId" and
// "probe": true, as compact JSON with a line feed.
std::string probeHelloLine(const Json& payload, std::string_view peerId);

// The first answer line of a probe as a peer record, or nothing when it is no hello or profile of
// another instance.
std::optional<DiscoveredPeer> readProbeAnswer(std::string_view line, std::string_view localPeerId,
                                              std::string_view address, int probedPort, const DateTime& now);

// Opens a TCP connection, says one line and waits for the first line of the answer.
class ProbeConnector {
public:
    virtual ~ProbeConnector() = default;

    // Connects within `connectLimit`, writes `request`, and gives the first line that arrives within
    // `answerLimit` after the connect (without its terminator); nothing on refusal, time-out, error,
    // malformed input, or an end before any line. Never throws. The connection is gone afterwards.
    virtual QCoro::Task<std::optional<std::string>> firstAnswerLine(std::string address, int port,
                                                                    std::string request,
                                                                    std::chrono::milliseconds connectLimit,
                                                                    std::chrono::milliseconds answerLimit) = 0;
};

// The real connector: a QTcpSocket, timed by the clock. An answer line is bounded like a hello on
// the peer link (64 KiB).
class TcpProbeConnector final : public ProbeConnector {
public:
    explicit TcpProbeConnector(Clock& clock) : m_clock(clock) {}
    // The probes still waiting end at once with nothing: once this goes, only their timers would end
    // them, and at the application's end those never fire, so the waits would be left for good.
    ~TcpProbeConnector() override;
    TcpProbeConnector(const TcpProbeConnector&) = delete;
    TcpProbeConnector& operator=(const TcpProbeConnector&) = delete;

    QCoro::Task<std::optional<std::string>> firstAnswerLine(std::string address, int port, std::string request,
                                                            std::chrono::milliseconds connectLimit,
                                                            std::chrono::milliseconds answerLimit) override;

private:
    using Outcome = SharedResult<std::optional<std::string>>;
    // Shared with the probes, which may end after this connector.
    struct InFlight {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, Outcome> outcomes;
    };

    Clock& m_clock;
    std::shared_ptr<InFlight> m_inFlight = std::make_shared<InFlight>();
};

} // namespace vantrel
