#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QHostAddress>

#include <qcoro/qcorotask.h>

#include "discovery/tessary_mdns_codec.h"
#include "utils/json_read.h"

class QUdpSocket;

namespace vantrel {

class Clock;
class NetworkInterfaceLister;
class TimerHandle;

inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr std::uint32_t kMdnsMulticastGroup = 0xE00000FB; // 224.0.0.251

// A datagram endpoint for multicast DNS, so the service can be driven without sockets.
class MdnsTransport {
public:
    virtual ~MdnsTransport() = default;
    // Binds 0.0.0.0:5353 with address reuse and joins 224.0.0.251 (on the default interface and on
    // each listed one) with a multicast time to live of 255; false when it cannot bind.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Sends to 224.0.0.251:5353; false when the datagram did not go out.
    virtual bool send(const QByteArray& datagram) = 0;

    // Every datagram received while open, with its sender.
    std::function<void(const QByteArray& datagram, const QHostAddress& source)> onDatagram;
};

// The real endpoint on a UDP socket.
class UdpMdnsTransport final : public MdnsTransport {
public:
    explicit UdpMdnsTransport(const NetworkInterfaceLister& interfaces);
    ~UdpMdnsTransport() override;
    UdpMdnsTransport(const UdpMdnsTransport&) = delete;
    UdpMdnsTransport& operator=(const UdpMdnsTransport&) = delete;

    bool open() override;
    void close() override;
    bool send(const QByteArray& datagram) override;

private:
    void drain(QUdpSocket* socket);

    const NetworkInterfaceLister& m_interfaces;
    // Deleted later on close: close() may run inside the socket's own read handler.
    QUdpSocket* m_socket = nullptr;
};

// A minimal multicast DNS responder and browser for "_tessary._tcp.local": advertises this instance
// with PTR, SRV, TXT and A records built from the discovery service's local payload, browses every
// 3 seconds, and reports every other instance it hears of as a "found" event.
class TessaryMdnsService {
public:
    // The discovery service's local payload (its ten keys), read afresh at each use.
    using PayloadProvider = std::function<Json()>;
    // Receives the "found" events.
    using EventCallback = std::function<void(const Json& event)>;

    static constexpr std::string_view kServiceType = "_tessary._tcp.local";
    static constexpr std::uint32_t kRecordTtlSeconds = 120;
    static constexpr std::chrono::milliseconds kQueryInterval{3000};
    static constexpr std::chrono::milliseconds kAnnounceInterval{10000};
    // Questions are answered at most once a second (the multicast DNS rate for a record), so a flood
    // of questions cannot turn into a flood of multicast answers.
    static constexpr std::chrono::milliseconds kMinAnswerInterval{1000};
    // Every instance name heard takes an entry, charged to the sender that spoke for it: far more
    // than one LAN holds. A sender holds a share (a host runs one or two instances); past it, its
    // own entry heard of longest ago makes room, and a full table takes that entry of the sender
    // holding most, so one host's made-up names never evict another's half-built entry.
    static constexpr std::size_t kMaxInstances = 256;
    static constexpr std::size_t kMaxInstancesPerSender = 8;
    // Keeps "tessary-" + label well inside one 63-byte DNS label.
    static constexpr std::size_t kMaxLabelLength = 48;
    static constexpr std::string_view kEmptyLabel = "peer";
    // A "found" event's last key: the address of the packet's sender, which may differ from the
    // address the instance claims. Whoever sent a packet answers for what it made us hold.
    static constexpr std::string_view kSenderAddressKey = "senderAddress";

    // Without a transport the service uses a UdpMdnsTransport over `interfaces`. The clock and the
    // interface lister must outlive the service. Nothing starts here.
    TessaryMdnsService(PayloadProvider payload, EventCallback onEvent, Clock& clock,
                       const NetworkInterfaceLister& interfaces,
                       std::unique_ptr<MdnsTransport> transport = nullptr);
    ~TessaryMdnsService();
    TessaryMdnsService(const TessaryMdnsService&) = delete;
    TessaryMdnsService& operator=(const TessaryMdnsService&) = delete;

    // Opens the transport, starts the query and announce timers, then sends one query and one
    // announcement. Does nothing while open; when the transport cannot open, the service stays silent.
    QCoro::Task<> start();
    // Cancels the timers, closes the transport and forgets every instance heard.
    void stop();
    // Multicasts the local records once; nothing while they cannot be built (no id, no link port, no
    // usable IPv4 address) or while closed.
    void announce();
    // Multicasts the browse query once; nothing while closed.
    void query();

    // One received datagram: answers questions about us, learns instances, reports "found" events.
    // Ignored while closed.
    void handleDatagram(const QByteArray& datagram, const QHostAddress& source);

    // The id as one DNS label: lower-case a-z, 0-9 and "-", at most 48 characters, "peer" when empty.
    static std::string label(std::string_view id);
    static std::string instanceName(std::string_view id); // label + "._tessary._tcp.local"
    static std::string hostName(std::string_view id);     // "tessary-" + label + ".local"
    // Interfaces of tunnels and peer-to-peer links, whose addresses peers cannot reach.
    static bool isVirtualInterface(std::string_view name);

    std::size_t instanceCount() const { return m_instances.size(); }

private:
    // What is known about one instance; the TXT entries keep only the keys a "found" event reads.
    struct Instance {
        std::string name;
        std::string sender; // whose records last spoke for it (its source, sourceOfAddress) (a PTR alone only names it)
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        std::optional<MdnsTxtEntries> txtEntries;
    };
    using InstanceList = std::list<Instance>;

    std::vector<MdnsRecord> localRecords() const;
    std::optional<std::uint32_t> bestLocalIPv4() const;
    static bool shouldAnswer(const MdnsQuestion& question, const std::vector<std::string>& localNames);
    void answerQuestion();
    void processRecords(const MdnsPacket& packet, const QHostAddress& source, std::string_view localId);
    // The instance, created or moved to the newest place. `speaksForIt`: the record is the
    // instance's own (SRV, TXT), so the entry is charged to `sender`.
    Instance& touchInstance(const std::string& name, const std::string& sender, bool speaksForIt);
    // Makes room for one more entry of `sender`; `newInstance`: one more entry in all.
    void makeRoomFor(const std::string& sender, bool newInstance);
    void evictOldestOf(const std::string& sender);
    std::optional<Json> foundEvent(const Instance& instance,
                                   const std::unordered_map<std::string, std::uint32_t>& addresses,
                                   const QHostAddress& source, std::string_view localId) const;

    PayloadProvider m_payload;
    EventCallback m_onEvent;
    Clock& m_clock;
    const NetworkInterfaceLister& m_interfaces;
    std::unique_ptr<MdnsTransport> m_transport;
    bool m_open = false;
    std::unique_ptr<TimerHandle> m_queryTimer;
    std::unique_ptr<TimerHandle> m_announceTimer;
    std::optional<std::int64_t> m_lastAnnouncement; // monotonic milliseconds
    // In the order last heard of, the oldest first; the index finds an entry by instance name.
    InstanceList m_instances;
    std::unordered_map<std::string, InstanceList::iterator> m_instanceIndex;
    std::unordered_map<std::string, std::size_t> m_instancesBySender;
};

} // namespace vantrel
