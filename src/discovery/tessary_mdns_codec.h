#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

namespace vantrel {

// The small subset of multicast DNS that discovery speaks: PTR questions, and responses with PTR,
// SRV, TXT and A records. Pure functions over whole datagrams; nothing here touches a socket.

inline constexpr std::uint16_t kMdnsTypeA = 1;
inline constexpr std::uint16_t kMdnsTypePtr = 12;
inline constexpr std::uint16_t kMdnsTypeTxt = 16;
inline constexpr std::uint16_t kMdnsTypeSrv = 33;

inline constexpr std::uint16_t kMdnsClassIn = 1;
// Class IN with the cache-flush bit: every record we answer with is the only truth about its name.
inline constexpr std::uint16_t kMdnsClassInCacheFlush = 0x8001;
inline constexpr std::uint16_t kMdnsFlagsQuery = 0x0000;
// Response, authoritative answer.
inline constexpr std::uint16_t kMdnsFlagsResponse = 0x8400;

inline constexpr qsizetype kMdnsHeaderSize = 12;
// Multicast DNS datagrams are at most 9000 bytes; a longer one is not ours to read.
inline constexpr qsizetype kMdnsMaxPacketSize = 9000;
// A length byte from 64 up marks the reserved label forms; DNS labels hold at most 63 bytes.
inline constexpr std::size_t kMdnsMaxLabelBytes = 63;
// The whole name on the wire (length bytes and the final zero) holds at most 255 bytes.
inline constexpr std::size_t kMdnsMaxNameBytes = 255;
// Labels and pointers of one name; no real name comes near, and a pointer chain must end.
inline constexpr int kMdnsMaxNameSteps = 64;
// One length byte in front of each TXT entry.
inline constexpr std::size_t kMdnsMaxTxtEntryBytes = 255;
// The smallest question (root name, type, class) and record (root name and ten fixed bytes): counts
// that promise more than the datagram can hold are rejected before any reading.
inline constexpr qsizetype kMdnsMinQuestionSize = 5;
inline constexpr qsizetype kMdnsMinRecordSize = 11;

// The entries of a TXT record in their order. Setting a key that is present replaces its value in place.
class MdnsTxtEntries {
public:
    MdnsTxtEntries() = default;
    MdnsTxtEntries(std::initializer_list<std::pair<std::string, std::string>> entries);

    void set(std::string key, std::string value);
    // The value of `key`, or nullptr when absent.
    const std::string* find(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

    bool operator==(const MdnsTxtEntries&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// One resource record; only the data fields of its type are set.
struct MdnsRecord {
    std::string name;
    std::uint16_t type = 0;
    std::uint32_t ttl = 0; // seconds
    std::optional<std::string> ptrTarget;
    std::optional<std::string> srvTarget;
    std::optional<std::uint16_t> port; // SRV
    std::optional<MdnsTxtEntries> txtEntries;
    std::optional<std::uint32_t> ipv4; // A, in host byte order

    static MdnsRecord a(std::string name, std::uint32_t ttl, std::uint32_t ipv4);
    static MdnsRecord ptr(std::string name, std::uint32_t ttl, std::string target);
    static MdnsRecord srv(std::string name, std::uint32_t ttl, std::string target, std::uint16_t port);
    static MdnsRecord txt(std::string name, std::uint32_t ttl, MdnsTxtEntries entries);

    bool operator==(const MdnsRecord&) const = default;
};

struct MdnsQuestion {
    std::string name;
    std::uint16_t type = kMdnsTypePtr;

    bool operator==(const MdnsQuestion&) const = default;
};

// A decoded datagram. Records of other types than the four above, and A records whose data is not
// four bytes, are left out of their lists.
struct MdnsPacket {
    std::vector<MdnsQuestion> questions;
    std::vector<MdnsRecord> answers;
    std::vector<MdnsRecord> authorities;
    std::vector<MdnsRecord> additionals;
};

enum class MdnsDecodeStatus {
    Ok,
    Truncated,         // a field, name or record data runs past the end
    Oversized,         // longer than kMdnsMaxPacketSize
    ImplausibleCounts, // the header promises more entries than the bytes can hold
    LabelTooLong,      // a length byte from 64 to 191
    NameTooLong,       // over kMdnsMaxNameBytes on the wire
    BadPointer,        // a compression pointer that does not go strictly backwards
    TooManyNameSteps,  // over kMdnsMaxNameSteps labels and pointers
};

struct MdnsDecodeResult {
    MdnsDecodeStatus status = MdnsDecodeStatus::Ok;
    MdnsPacket value;       // empty unless Ok: there is no partial result
    qsizetype consumed = 0; // bytes read up to the end of the last record
};

// Parses one datagram. Names come back lower-case; texts are read as UTF-8, or byte by byte when
// they are not valid UTF-8, so every text in the result is valid UTF-8.
MdnsDecodeResult decodeMdnsPacket(QByteArrayView datagram);

// A query (id 0, flags 0) asking the given questions, each of class IN.
QByteArray writeMdnsQuery(const std::vector<MdnsQuestion>& questions);
// A response (id 0, flags 0x8400) holding `records` as answers in their order, each with the class
// bytes 80 01. Names are written without compression. Labels are cut to 63 bytes and TXT entries
// ("key=value") to 255 bytes, both on a UTF-8 character boundary; empty labels vanish, and labels
// that would take a name past 255 bytes are left off.
QByteArray writeMdnsResponse(const std::vector<MdnsRecord>& records);

} // namespace vantrel
