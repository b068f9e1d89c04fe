/*
 * Announces the local user over multicast DNS and turns the announcements of peers into "found"
 * events. `UdpMdnsTransport` owns the socket and hands each valid datagram to `onDatagram`, which
 * the service points at `handleDatagram`; from there questions may trigger an announcement, and
 * records update a bounded table of instances. That table is three structures changed together: a
 * list ordered by last touch, a name index of iterators into it, and a count per sender. SRV and
 * TXT data persist in it between packets, while A records count just for the packet that carries
 * them. `start` must succeed before anything is sent or read, and `stop` clears the table and the
 * announcement time.
 */
#include "discovery/tessary_mdns_service.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

#include "discovery/network_interface_lister.h"
#include "discovery/virtual_interfaces.h"
#include "models/wire_keys.h"
#include "utils/clock.h"
#include "utils/source_address.h"

namespace vantrel {

namespace {

// The IP hop limit that multicast DNS asks for, not the lifetime of a record, which is
// `kRecordTtlSeconds`.
constexpr int kMulticastTtl = 255;

// The TXT keys we advertise, in their order; a "found" event reads the same keys.
constexpr std::array<std::string_view, 8> kTxtKeys = {
    wire_keys::kProtocol,
    wire_keys::kId,
    wire_keys::kName,
    wire_keys::kAvatarAsset,
    wire_keys::kHasAvatarImageBase64,
    wire_keys::kAvatarImageHash,
    wire_keys::kDeviceName,
    wire_keys::kPlatform,
};

// macOS tunnel and peer-to-peer interfaces, matched as prefixes because a number follows: "utun3"
// is caught by "utun".
constexpr std::array<std::string_view, 5> kVirtualInterfacePrefixes = {"utun", "awdl", "llw", "gif", "stf"};

// Begins with the dot, so a label can be put directly in front of it. It is lower-case like the
// names the decoder returns, which lets plain comparison work.
constexpr std::string_view kInstanceSuffix = "._tessary._tcp.local";

// A name of an instance of our service: one or more characters in front of "._tessary._tcp.local".
bool isInstanceName(std::string_view name) {
    return name.size() > kInstanceSuffix.size() && name.ends_with(kInstanceSuffix);
}

// Strips ASCII white space from both ends; text of nothing else becomes empty. For "  ab " the
// first kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters are copied.
std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// How a payload value reads as TXT text: absent is "", text is itself, anything else its JSON form.
std::string txtText(const Json& payload, std::string_view key) {
    const Json* value = valueOrNull(payload, key);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    // The compact JSON form, so the number 3 reads "3". The replace handler substitutes invalid
    // UTF-8, where the default handler would throw.
    return value->is_string() ? value->get<std::string>()
                              : value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The fallback stands in for an absent key only; a key present with an empty value stays empty.
std::string txtValueOr(const MdnsTxtEntries& entries, std::string_view key, std::string_view fallback) {
    const std::string* value = entries.find(key);
    return value != nullptr ? *value : std::string(fallback);
}

// An IPv4 sender as IPv4, whichever form the socket gave it in.
QHostAddress plainAddress(const QHostAddress& address) {
    bool isIPv4 = false;
    // `toIPv4Address` also accepts an IPv4-mapped IPv6 address, so both forms of one sender end up
    // as the same address and the same text.
    const std::uint32_t ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

std::string addressText(const QHostAddress& address) {
    return plainAddress(address).toString().toStdString();
}

} // namespace

// ---- UdpMdnsTransport ----

UdpMdnsTransport::UdpMdnsTransport(const NetworkInterfaceLister& interfaces) : m_interfaces(interfaces) {}

UdpMdnsTransport::~UdpMdnsTransport() {
    close();
}

// Returns true at once when already open. The socket stays in the local `unique_ptr` until the
// bind has succeeded, so a failure leaves `m_socket` null and a later call can try again.
bool UdpMdnsTransport::open() {
    if (m_socket != nullptr) {
        return true;
    }
    auto socket = std::make_unique<QUdpSocket>();
    // Port sharing is requested because other multicast DNS software on the same machine may hold
    // this port too. The bind comes before the option and the joins, which need a bound socket.
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), kMdnsPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        return false;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, kMulticastTtl);
    // Joins that fail (an interface without multicast, one already joined) are of no consequence.
    const QHostAddress group(kMdnsMulticastGroup);
    // Joins on the interface the system picks by default; the loop then adds the listed ones, so
    // that a machine with several networks hears them all where the join works.
    socket->joinMulticastGroup(group);
    for (const InterfaceAddress& address : m_interfaces.list()) {
        const QNetworkInterface networkInterface =
            QNetworkInterface::interfaceFromName(QString::fromStdString(address.interfaceName));
        if (networkInterface.isValid()) {
            socket->joinMulticastGroup(group, networkInterface);
        }
    }
    // From here the raw pointer owns the socket, and `close()` is what gives it back.
    m_socket = socket.release();
    QObject::connect(m_socket, &QUdpSocket::readyRead, m_socket,
                     [this, socket = m_socket] { drain(socket); });
    return true;
}

// `socket` is the one whose signal fired. Comparing it with `m_socket` before each read ends the
// loop once a handler has closed the transport, or closed and reopened it with a new socket.
void UdpMdnsTransport::drain(QUdpSocket* socket) {
    // Every waiting datagram; a receive error ends this round. The handler may close us meanwhile.
    while (socket == m_socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) {
            return;
        }
        if (onDatagram) {
            onDatagram(datagram.data(), datagram.senderAddress());
        }
    }
}

// Clears `m_socket` first, so a `drain` loop further up the stack stops. Deletion is deferred
// because this may run inside that socket's own `readyRead` signal, where deleting it at once
// would pull it from under its caller. A second call does nothing.
void UdpMdnsTransport::close() {
    if (m_socket == nullptr) {
        return;
    }
    QUdpSocket* const socket = std::exchange(m_socket, nullptr);
    socket->disconnect();
    socket->close();
    socket->deleteLater();
}

// True only when the socket took the whole datagram; false when closed. It says nothing about
// delivery.
bool UdpMdnsTransport::send(const QByteArray& datagram) {
    return m_socket != nullptr &&
           m_socket->writeDatagram(datagram, QHostAddress(kMdnsMulticastGroup), kMdnsPort) == datagram.size();
}

// ---- TessaryMdnsService ----

TessaryMdnsService::TessaryMdnsService(PayloadProvider payload, EventCallback onEvent, Clock& clock,
                                       const NetworkInterfaceLister& interfaces,
                                       std::unique_ptr<MdnsTransport> transport)
    : m_payload(std::move(payload)), m_onEvent(std::move(onEvent)), m_clock(clock), m_interfaces(interfaces),
      m_transport(transport ? std::move(transport) : std::make_unique<UdpMdnsTransport>(interfaces)) {
    // The handler captures `this`, so the service must stay at its address while the transport can
    // deliver. A transport passed in has its previous handler replaced.
    m_transport->onDatagram = [this](const QByteArray& datagram, const QHostAddress& source) {
        handleDatagram(datagram, source);
    };
}

TessaryMdnsService::~TessaryMdnsService() {
    stop();
}

// Contains no suspension point, so all the work is done in one go. Starting an open service
// changes nothing, and after a failed open `m_open` stays false, so `start` can be tried again.
QCoro::Task<> TessaryMdnsService::start() {
    if (m_open) {
        co_return;
    }
    // Without the port the service stays silent; discovery goes on with its other sources.
    if (!m_transport->open()) {
        co_return;
    }
    // Set before the first `query` and `announce`, since both return without sending while it is
    // false.
    m_open = true;
    m_queryTimer = m_clock.startTimer(kQueryInterval, true, [this] { query(); });
    m_announceTimer = m_clock.startTimer(kAnnounceInterval, true, [this] { announce(); });
    // Ask and announce now rather than at a timer tick, so peers find each other without waiting
    // out an interval.
    query();
    announce();
}

// Can be called repeatedly. `m_open` drops before the transport closes, so a datagram still
// delivered is ignored by `handleDatagram`.
void TessaryMdnsService::stop() {
    m_queryTimer.reset();
    m_announceTimer.reset();
    if (m_open) {
        m_open = false;
        m_transport->close();
    }
    // The index holds iterators into `m_instances` and the counts describe it, so the three are
    // emptied together.
    m_instances.clear();
    m_instanceIndex.clear();
    m_instancesBySender.clear();
    // Otherwise the time from the earlier run could hold back an answer after a restart.
    m_lastAnnouncement.reset();
}

void TessaryMdnsService::announce() {
    if (!m_open) {
        return;
    }
    const std::vector<MdnsRecord> records = localRecords();
    if (records.empty()) {
        return;
    }
    // Stamped before sending, so a failed send also counts against the answer interval. With no
    // records to send the stamp is left alone.
    m_lastAnnouncement = m_clock.monotonicMilliseconds();
    m_transport->send(writeMdnsResponse(records)); // a failed send waits for the next round
}

void TessaryMdnsService::query() {
    if (m_open) {
        m_transport->send(writeMdnsQuery({{std::string(kServiceType), kMdnsTypePtr}}));
    }
}

// Turns an id into a single DNS label of a-z, 0-9 and '-'. Each run of other bytes becomes one
// dash, then dashes at both ends go: "Ab__C!" gives "ab-c-" and finally "ab-c".
std::string TessaryMdnsService::label(std::string_view id) {
    std::string label;
    bool inRun = false;
    for (const char character : id) {
        // Lower-cased because the decoder returns lower-case names, and `shouldAnswer` compares
        // them with ours exactly.
        const char lower =
            (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
        // A dot is not accepted here and becomes a dash; left in, it would split the id into
        // several DNS labels.
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-') {
            label += lower;
            inRun = false;
        } else if (!inRun) {
            label += '-';
            inRun = true;
        }
    }
    const std::size_t first = label.find_first_not_of('-');
    // Nothing usable remains, for instance from an empty id or "!!!", and a name still needs a
    // label.
    if (first == std::string::npos) {
        return std::string(kEmptyLabel);
    }
    label = label.substr(first, label.find_last_not_of('-') - first + 1);
    // The text is pure ASCII by now, so a cut by bytes cannot split a character.
    return label.substr(0, kMaxLabelLength);
}

std::string TessaryMdnsService::instanceName(std::string_view id) {
    return label(id) + std::string(kInstanceSuffix);
}

// Derived from the same label as `instanceName`: "Ab C" gives the host "tessary-ab-c.local" and
// the instance "ab-c._tessary._tcp.local".
std::string TessaryMdnsService::hostName(std::string_view id) {
    return "tessary-" + label(id) + ".local";
}

bool TessaryMdnsService::isVirtualInterface(std::string_view name) {
    return isLinuxVirtualInterface(name) ||
           std::any_of(kVirtualInterfacePrefixes.begin(), kVirtualInterfacePrefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// Takes the first address, in the lister's order, that is on a non-virtual interface and parses as
// IPv4. The list is read on each call, so a changed address shows in the next announcement. The
// result is in host byte order, as `MdnsRecord::ipv4` expects.
std::optional<std::uint32_t> TessaryMdnsService::bestLocalIPv4() const {
    for (const InterfaceAddress& address : m_interfaces.list()) {
        if (isVirtualInterface(address.interfaceName)) {
            continue;
        }
        bool ok = false;
        const std::uint32_t ipv4 = QHostAddress(QString::fromStdString(address.ipv4)).toIPv4Address(&ok);
        if (ok) {
            return ipv4;
        }
    }
    return std::nullopt;
}

// Builds the announcement from a fresh payload each time, or returns nothing when the id, port or
// address is unusable, which makes `announce` stay silent.
std::vector<MdnsRecord> TessaryMdnsService::localRecords() const {
    const Json payload = m_payload();
    const std::string id = trimmed(textIfString(payload, wire_keys::kId).value_or(std::string()));
    // The port is 0 until the link server is bound: nothing is announced before.
    const std::optional<std::int64_t> port = integerOrNull(payload, wire_keys::kPort);
    // Bounds the port before the cast to 16 bits below; 70000 would otherwise wrap to 4464.
    if (id.empty() || !port || *port <= 0 || *port > 65535) {
        return {};
    }
    const std::optional<std::uint32_t> address = bestLocalIPv4();
    if (!address) {
        return {};
    }
    const std::string instance = instanceName(id);
    const std::string host = hostName(id);
    MdnsTxtEntries entries;
    for (const std::string_view key : kTxtKeys) {
        if (key == wire_keys::kId) {
            // The trimmed id, so the announced value is the one the names are built from and the
            // one `foundEvent` compares to recognise our own packets.
            entries.set(std::string(key), id);
        } else if (key == wire_keys::kHasAvatarImageBase64) {
            // "1" is the only text that `foundEvent` reads back as true.
            entries.set(std::string(key), isTrue(payload, key) ? "1" : "0");
        } else {
            entries.set(std::string(key), txtText(payload, key));
        }
    }
    // The records form a chain a peer can follow from one datagram: service type to instance,
    // instance to host and port, host to address.
    return {
        MdnsRecord::ptr(std::string(kServiceType), kRecordTtlSeconds, instance),
        MdnsRecord::srv(instance, kRecordTtlSeconds, host, static_cast<std::uint16_t>(*port)),
        MdnsRecord::txt(instance, kRecordTtlSeconds, std::move(entries)),
        MdnsRecord::a(host, kRecordTtlSeconds, *address),
    };
}

void TessaryMdnsService::handleDatagram(const QByteArray& datagram, const QHostAddress& source) {
    if (!m_open) {
        return;
    }
    const MdnsDecodeResult decoded = decodeMdnsPacket(datagram);
    // A failed decode carries no partial value, so the whole datagram is dropped.
    if (decoded.status != MdnsDecodeStatus::Ok) {
        return;
    }
    const std::string id = trimmed(textIfString(m_payload(), wire_keys::kId).value_or(std::string()));
    std::vector<std::string> localNames;
    // Without an id there are no names of ours to match; an empty id would otherwise be turned
    // into the placeholder label.
    if (!id.empty()) {
        localNames = {instanceName(id), hostName(id)};
    }
    const auto& questions = decoded.value.questions;
    if (std::any_of(questions.begin(), questions.end(), [&localNames](const MdnsQuestion& question) {
            return shouldAnswer(question, localNames);
        })) {
        answerQuestion();
    }
    // Done last because it runs the event callback, which may reach back into the service, even to
    // stop it.
    processRecords(decoded.value, source, id);
}

bool TessaryMdnsService::shouldAnswer(const MdnsQuestion& question,
                                      const std::vector<std::string>& localNames) {
    // The service type must be asked as PTR, but a question for our instance or host matches
    // whatever its type, since the answer carries all four records anyway.
    return (question.type == kMdnsTypePtr && question.name == kServiceType) ||
           std::find(localNames.begin(), localNames.end(), question.name) != localNames.end();
}

// Periodic announcements count too: a question arriving soon after one is dropped, not queued, as
// the asker has just been served.
void TessaryMdnsService::answerQuestion() {
    // Answers go to the group like any announcement, so one a second serves every asker.
    if (m_lastAnnouncement &&
        m_clock.monotonicMilliseconds() - *m_lastAnnouncement < kMinAnswerInterval.count()) {
        return;
    }
    announce();
}

// Finds or creates the instance and moves it to the back of the list, the most recently touched
// end. `speaksForIt` is true for SRV and TXT records, which move the instance to this sender's
// account; a PTR that merely mentions it does not. Use the returned reference before the next
// call, which may evict that instance.
TessaryMdnsService::Instance& TessaryMdnsService::touchInstance(const std::string& name, const std::string& sender,
                                                                bool speaksForIt) {
    if (const auto found = m_instanceIndex.find(name); found != m_instanceIndex.end()) {
        Instance& instance = *found->second;
        // Splicing moves the node without copying it, so the iterator kept in the index stays
        // valid.
        m_instances.splice(m_instances.end(), m_instances, found->second);
        if (speaksForIt && instance.sender != sender) {
            // Evicts only from the new sender's own entries. `instance` still belongs to another
            // sender at this point, so the reference survives.
            makeRoomFor(sender, false);
            // Senders with no instances are removed, so the map holds nobody without an entry in
            // the table.
            if (--m_instancesBySender[instance.sender] == 0) {
                m_instancesBySender.erase(instance.sender);
            }
            ++m_instancesBySender[sender];
            instance.sender = sender;
        }
        return instance;
    }
    // Room is made before adding, so neither limit is exceeded even for a moment.
    makeRoomFor(sender, true);
    m_instances.push_back(Instance{name, sender});
    m_instanceIndex.emplace(name, std::prev(m_instances.end()));
    ++m_instancesBySender[sender];
    return m_instances.back();
}

// A sender at its own limit loses its oldest entry. Otherwise a new instance in a full table costs
// the sender holding most: with A at 5 and B at 2, A's oldest goes. A change of sender passes
// false, because the table does not grow.
void TessaryMdnsService::makeRoomFor(const std::string& sender, bool newInstance) {
    if (const auto held = m_instancesBySender.find(sender);
        held != m_instancesBySender.end() && held->second >= kMaxInstancesPerSender) {
        evictOldestOf(sender);
    } else if (newInstance && m_instances.size() >= kMaxInstances) {
        const auto most = std::max_element(m_instancesBySender.begin(), m_instancesBySender.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // Copied because `evictOldestOf` may erase the map entry that owns this string while still
        // holding a reference to its argument.
        evictOldestOf(std::string(most->first));
    }
}

void TessaryMdnsService::evictOldestOf(const std::string& sender) {
    // The list runs from least to most recently touched, so the first match is the sender's
    // oldest.
    const auto oldest = std::find_if(m_instances.begin(), m_instances.end(),
                                     [&sender](const Instance& instance) { return instance.sender == sender; });
    if (oldest == m_instances.end()) {
        return;
    }
    if (--m_instancesBySender[sender] == 0) {
        m_instancesBySender.erase(sender);
    }
    // The index entry goes first, since the name used to find it lives in the list node erased
    // next.
    m_instanceIndex.erase(oldest->name);
    m_instances.erase(oldest);
}

// Works in passes: gather addresses, update the table, then build events and deliver them.
// `localId` is our own trimmed id, used to leave ourselves out.
void TessaryMdnsService::processRecords(const MdnsPacket& packet, const QHostAddress& source,
                                        std::string_view localId) {
    const std::array<const std::vector<MdnsRecord>*, 3> sections = {&packet.answers, &packet.authorities,
                                                                    &packet.additionals};
    // Addresses count only from the packet at hand; of two for one host the later wins.
    std::unordered_map<std::string, std::uint32_t> addresses;
    // A separate pass because A records often follow the SRV that names their host, typically in
    // the additional section.
    for (const auto* records : sections) {
        for (const MdnsRecord& record : *records) {
            if (record.type == kMdnsTypeA && record.ipv4) {
                addresses[record.name] = *record.ipv4;
            }
        }
    }
    // Charged to the sending host: made-up names from one host replace only its own.
    const std::string sender = sourceOfAddress(addressText(source));
    // Instances whose own SRV or TXT record this packet carries: their owner is speaking.
    std::unordered_set<std::string> heard;
    for (const auto* records : sections) {
        for (const MdnsRecord& record : *records) {
            if (record.type == kMdnsTypePtr && record.name == kServiceType && record.ptrTarget &&
                isInstanceName(*record.ptrTarget)) {
                // Creates or refreshes the entry but does not mark it heard, so a PTR alone raises
                // no event.
                touchInstance(*record.ptrTarget, sender, false);
            } else if (record.type == kMdnsTypeSrv && isInstanceName(record.name)) {
                Instance& instance = touchInstance(record.name, sender, true);
                instance.host = record.srvTarget;
                instance.port = record.port;
                heard.insert(record.name);
            } else if (record.type == kMdnsTypeTxt && isInstanceName(record.name) && record.txtEntries) {
                // Keeps just the keys we read, so a peer cannot fill the table with others. The
                // new set replaces the old one whole: a key missing from this record is gone.
                MdnsTxtEntries kept;
                for (const std::string_view key : kTxtKeys) {
                    if (const std::string* value = record.txtEntries->find(key)) {
                        kept.set(std::string(key), *value);
                    }
                }
                touchInstance(record.name, sender, true).txtEntries = std::move(kept);
                heard.insert(record.name);
            }
        }
    }
    if (heard.empty()) {
        return;
    }
    std::vector<Json> events;
    // Walks the table rather than `heard`, so an instance evicted again while this packet was
    // processed yields no event.
    for (const Instance& instance : m_instances) {
        if (heard.contains(instance.name)) {
            if (std::optional<Json> event = foundEvent(instance, addresses, source, localId)) {
                events.push_back(std::move(*event));
            }
        }
    }
    // Collected first: the callback may reach back into the service.
    for (const Json& event : events) {
        m_onEvent(event);
    }
}

// Builds the event for one instance, or nothing when it is incomplete, not of our protocol, our
// own, or without a usable address.
std::optional<Json>
TessaryMdnsService::foundEvent(const Instance& instance,
                               const std::unordered_map<std::string, std::uint32_t>& addresses,
                               const QHostAddress& source, std::string_view localId) const {
    // Both a TXT and an SRV record must have been heard, though not in the same packet: either
    // half may come from an earlier one.
    if (!instance.txtEntries || !instance.port || *instance.port == 0) {
        return std::nullopt;
    }
    const MdnsTxtEntries& txt = *instance.txtEntries;
    const std::string* protocol = txt.find(wire_keys::kProtocol);
    const std::string* id = txt.find(wire_keys::kId);
    if (protocol == nullptr || *protocol != wire_keys::kDiscoveryProtocolId || id == nullptr || id->empty() ||
        *id == localId) {
        return std::nullopt;
    }
    // The host's A record in this packet, else the sender, which is the instance speaking for itself.
    QHostAddress address = plainAddress(source);
    if (instance.host) {
        // Looked up by the SRV target. If this packet has no A record for that host, the sender's
        // address stands.
        if (const auto found = addresses.find(*instance.host); found != addresses.end()) {
            address = QHostAddress(found->second);
        }
    }
    // Neither a missing nor a loopback address would lead to the peer from here.
    if (address.isNull() || address.isLoopback()) {
        return std::nullopt;
    }
    Json event = Json::object();
    event[wire_keys::kEvent] = wire_keys::kFoundEvent;
    event[wire_keys::kSource] = wire_keys::kMdnsSource;
    event[wire_keys::kId] = *id;
    // The defaults cover peers that leave a key out; one that sends an empty value is reported
    // with it.
    event[wire_keys::kName] = txtValueOr(txt, wire_keys::kName, "Vantrel User");
    event[wire_keys::kAvatarAsset] = txtValueOr(txt, wire_keys::kAvatarAsset, "");
    event[wire_keys::kHasAvatarImageBase64] = txtValueOr(txt, wire_keys::kHasAvatarImageBase64, "") == "1";
    event[wire_keys::kAvatarImageHash] = txtValueOr(txt, wire_keys::kAvatarImageHash, "");
    event[wire_keys::kDeviceName] = txtValueOr(txt, wire_keys::kDeviceName, "Windows PC");
    event[wire_keys::kPlatform] = txtValueOr(txt, wire_keys::kPlatform, "windows");
    event[wire_keys::kAddress] = address.toString().toStdString();
    event[wire_keys::kPort] = *instance.port;
    // The datagram's actual sender, kept beside `kAddress` because that one may come from an A
    // record and differ.
    event[kSenderAddressKey] = addressText(source);
    return event;
}

} // namespace vantrel
