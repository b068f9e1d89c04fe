/*
 * Converts between multicast DNS datagrams and the structs for questions and records. Decoding
 * checks the size and the header counts, then walks the sections with one reader; each read
 * returns the offset where the next one starts, and the first failure discards everything read
 * before it. Data of A, PTR, SRV and TXT records is kept, while other types are stepped over.
 * Writing builds the packet front to back from small append helpers, which shorten text that
 * exceeds a wire limit instead of failing.
 */
#include "discovery/tessary_mdns_codec.h"

#include <QString>
#include <QStringDecoder>

namespace vantrel {

MdnsTxtEntries::MdnsTxtEntries(std::initializer_list<std::pair<std::string, std::string>> entries) {
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

// A repeated key takes the new value but keeps its first position: setting a=1, b=2, a=3 leaves
// a=3 ahead of b=2. The reader also adds entries through here, so the last duplicate in a packet
// wins.
void MdnsTxtEntries::set(std::string key, std::string value) {
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

// The match is case-sensitive, unlike record names, which the reader lowers. The result points
// into this object and must not outlive it; null means the key is absent, while a key without a
// value gives an empty string.
const std::string* MdnsTxtEntries::find(std::string_view key) const {
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

namespace {

// Each factory below adds just the fields of its own type to this header; the others stay unset,
// and recordData chooses by `type` which of them to write.
MdnsRecord recordHeader(std::string name, std::uint16_t type, std::uint32_t ttl) {
    MdnsRecord record;
    record.name = std::move(name);
    record.type = type;
    record.ttl = ttl;
    return record;
}

} // namespace

MdnsRecord MdnsRecord::a(std::string name, std::uint32_t ttl, std::uint32_t ipv4) {
    MdnsRecord record = recordHeader(std::move(name), kMdnsTypeA, ttl);
    record.ipv4 = ipv4;
    return record;
}

MdnsRecord MdnsRecord::ptr(std::string name, std::uint32_t ttl, std::string target) {
    MdnsRecord record = recordHeader(std::move(name), kMdnsTypePtr, ttl);
    record.ptrTarget = std::move(target);
    return record;
}

MdnsRecord MdnsRecord::srv(std::string name, std::uint32_t ttl, std::string target, std::uint16_t port) {
    MdnsRecord record = recordHeader(std::move(name), kMdnsTypeSrv, ttl);
    record.srvTarget = std::move(target);
    record.port = port;
    return record;
}

MdnsRecord MdnsRecord::txt(std::string name, std::uint32_t ttl, MdnsTxtEntries entries) {
    MdnsRecord record = recordHeader(std::move(name), kMdnsTypeTxt, ttl);
    record.txtEntries = std::move(entries);
    return record;
}

namespace {

// ---- reading ----

// Our writers put out UTF-8; a writer that puts out one byte per character is read back that way.
QString textFromWire(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. One bad byte sends the whole text to Latin-1: the single byte 0xE9 reads as é, just
    // as the valid pair 0xC3 0xA9 does.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

// Either a failure status or a value with the offset behind it. The implicit constructors allow
// `return {status}`. After a failure `consumed` is 0 and must not be used to go on reading.
template <typename T> struct Read {
    Read(MdnsDecodeStatus failure) : status(failure) {}
    Read(T read, qsizetype end) : value(std::move(read)), consumed(end) {}

    MdnsDecodeStatus status = MdnsDecodeStatus::Ok;
    T value{};
    qsizetype consumed = 0; // offset just behind what was read in place
};

// Views the datagram without copying it, so the bytes must outlive the reader. The fixed-width
// accessors do not check their range: a caller first establishes it, with holds() or the header
// size test.
class MdnsReader {
public:
    explicit MdnsReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype size() const { return m_bytes.size(); }

    std::uint8_t byteAt(qsizetype offset) const { return static_cast<std::uint8_t>(m_bytes[offset]); }

    // Network byte order, high byte first: 0x14 0xE9 gives 5353.
    std::uint16_t uint16At(qsizetype offset) const {
        return static_cast<std::uint16_t>((byteAt(offset) << 8) | byteAt(offset + 1));
    }

    std::uint32_t uint32At(qsizetype offset) const {
        return (std::uint32_t{uint16At(offset)} << 16) | uint16At(offset + 2);
    }

    // Subtracting avoids an overflow that `offset + length` could have. An offset behind the end
    // makes the right side negative, so even a length of 0 is refused there.
    bool holds(qsizetype offset, qsizetype length) const { return offset >= 0 && length <= size() - offset; }

    // The name at `offset`; `consumed` is the offset behind its in-place bytes (its terminating zero,
    // or its first pointer). Each pointer must go strictly before the place where the run of labels
    // it ends began, so pointers can neither loop nor point forward.
    Read<std::string> name(qsizetype offset) const {
        QString text;
        qsizetype position = offset;
        qsizetype runStart = offset;
        qsizetype end = -1;
        std::size_t wireBytes = 1; // the terminating zero
        // Each label, each pointer and the terminating zero costs one step, which bounds the work
        // for a single name.
        for (int step = 0; step < kMdnsMaxNameSteps; ++step) {
            if (!holds(position, 1)) {
                return {MdnsDecodeStatus::Truncated};
            }
            const std::uint8_t length = byteAt(position);
            // Lowered because DNS names compare without regard to case. A zero as the very first
            // byte is the root name and gives an empty string.
            if (length == 0) {
                return {text.toLower().toStdString(), end >= 0 ? end : position + 1};
            }
            // Both top bits set mark a two-byte pointer whose other 14 bits are an offset from the
            // start of the datagram: 0xC0 0x0C points to 12. A length with just one of those bits
            // set is no pointer and falls through to the label limit.
            if ((length & 0xC0) == 0xC0) {
                if (!holds(position, 2)) {
                    return {MdnsDecodeStatus::Truncated};
                }
                const qsizetype target = uint16At(position) & 0x3FFF;
                // For a name starting at 40, a pointer to 12 passes and makes 12 the new bound, so
                // the next pointer must aim below 12. The bound shrinks with each jump.
                if (target >= runStart) {
                    return {MdnsDecodeStatus::BadPointer};
                }
                // The first pointer alone fixes the end, since all that follows is read elsewhere.
                // A pointer at 46 ends the name in place at 48, wherever it leads.
                if (end < 0) {
                    end = position + 2;
                }
                position = runStart = target;
                continue;
            }
            if (length > kMdnsMaxLabelBytes) {
                return {MdnsDecodeStatus::LabelTooLong};
            }
            if (!holds(position + 1, length)) {
                return {MdnsDecodeStatus::Truncated};
            }
            // Labels reached through pointers count too, so the limit holds for the expanded name.
            // "local" alone comes to 7: a length byte, five characters and the terminating zero.
            wireBytes += 1 + length;
            if (wireBytes > kMdnsMaxNameBytes) {
                return {MdnsDecodeStatus::NameTooLong};
            }
            if (!text.isEmpty()) {
                text += QLatin1Char('.');
            }
            text += textFromWire(m_bytes.sliced(position + 1, length));
            position += 1 + length;
        }
        return {MdnsDecodeStatus::TooManyNameSteps};
    }

    // Entries of TXT data: an empty entry is skipped, and so is one that would run past the data
    // (reading goes on right behind its length byte).
    MdnsTxtEntries txt(qsizetype start, qsizetype length) const {
        MdnsTxtEntries entries;
        const qsizetype end = start + length;
        qsizetype position = start;
        while (position < end) {
            const qsizetype entryLength = byteAt(position);
            // Moving past the length byte before the test lets `continue` make progress; otherwise
            // a zero byte would be read for ever.
            ++position;
            if (entryLength == 0 || entryLength > end - position) {
                continue;
            }
            const QString entry = textFromWire(m_bytes.sliced(position, entryLength));
            position += entryLength;
            // An entry that begins with "=" is a key without a value, like one without any "=".
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            if (equals <= 0) {
                entries.set(entry.toStdString(), {});
            } else {
                // Only the first "=" separates: "path=a=b" gives the key "path" and the value
                // "a=b".
                entries.set(entry.first(equals).toStdString(), entry.sliced(equals + 1).toStdString());
            }
        }
        return entries;
    }

    Read<MdnsQuestion> question(qsizetype offset) const {
        Read<std::string> name = this->name(offset);
        if (name.status != MdnsDecodeStatus::Ok) {
            return {name.status};
        }
        if (!holds(name.consumed, 4)) {
            return {MdnsDecodeStatus::Truncated};
        }
        // The class is not looked at, so the unicast-response bit is ignored.
        return {MdnsQuestion{std::move(name.value), uint16At(name.consumed)}, name.consumed + 4};
    }

    // A record, or an empty value for a record of another type (or a malformed A record) that is
    // skipped; `consumed` is always the end of the record's data.
    Read<std::optional<MdnsRecord>> record(qsizetype offset) const {
        Read<std::string> name = this->name(offset);
        if (name.status != MdnsDecodeStatus::Ok) {
            return {name.status};
        }
        // The fixed part holds the type at 0, the class at 2, the TTL at 4 and the data length at
        // 8. The class is passed over, so a cache-flush bit makes no difference.
        const qsizetype fixed = name.consumed;
        if (!holds(fixed, 10)) {
            return {MdnsDecodeStatus::Truncated};
        }
        const std::uint16_t type = uint16At(fixed);
        const std::uint32_t ttl = uint32At(fixed + 4);
        const qsizetype dataLength = uint16At(fixed + 8);
        const qsizetype dataStart = fixed + 10;
        if (!holds(dataStart, dataLength)) {
            return {MdnsDecodeStatus::Truncated};
        }
        // The stated length alone decides where the next record starts, however many bytes a name
        // inside the data took up.
        const qsizetype dataEnd = dataStart + dataLength;
        switch (type) {
        case kMdnsTypeA:
            if (dataLength != 4) {
                return {std::nullopt, dataEnd};
            }
            return {MdnsRecord::a(std::move(name.value), ttl, uint32At(dataStart)), dataEnd};
        case kMdnsTypePtr: {
            // Read through the whole datagram, not a slice of the data, because pointers count
            // from the datagram's start.
            Read<std::string> target = this->name(dataStart);
            if (target.status != MdnsDecodeStatus::Ok) {
                return {target.status};
            }
            return {MdnsRecord::ptr(std::move(name.value), ttl, std::move(target.value)), dataEnd};
        }
        case kMdnsTypeTxt:
            return {MdnsRecord::txt(std::move(name.value), ttl, txt(dataStart, dataLength)), dataEnd};
        case kMdnsTypeSrv: {
            // Priority and weight are not kept.
            if (dataLength < 6) {
                return {MdnsDecodeStatus::Truncated};
            }
            // Priority, weight and port take two bytes each, which puts the port at 4 and the
            // target name at 6.
            Read<std::string> target = this->name(dataStart + 6);
            if (target.status != MdnsDecodeStatus::Ok) {
                return {target.status};
            }
            return {
                MdnsRecord::srv(std::move(name.value), ttl, std::move(target.value), uint16At(dataStart + 4)),
                dataEnd};
        }
        default:
            // Not a failure, so a packet that also carries other record types stays usable.
            return {std::nullopt, dataEnd};
        }
    }

private:
    QByteArrayView m_bytes;
};

// ---- writing ----

void appendUint16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

void appendUint32(QByteArray& out, std::uint32_t value) {
    appendUint16(out, static_cast<std::uint16_t>(value >> 16));
    appendUint16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// The longest prefix of `text` within `maxBytes` that does not split a UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Looks at the first byte left out and backs up while it continues a character. For "abé"
    // (four bytes) and a limit of 3, that byte is the second half of é, so the cut moves to 2 and
    // "ab" remains.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

// The length has to fit one byte; both callers cut their text before passing it.
void appendLengthPrefixed(QByteArray& out, std::string_view bytes) {
    out.append(static_cast<char>(bytes.size()));
    out.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void appendName(QByteArray& out, std::string_view name) {
    std::size_t wireBytes = 1; // the terminating zero
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = cutUtf8(name.substr(0, dot), kMdnsMaxLabelBytes);
        // Advances before the empty label is skipped, so the loop always ends. An empty label must
        // not be written, as its zero length would terminate the name: "a..local." comes out like
        // "a.local".
        name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        if (label.empty()) {
            continue;
        }
        wireBytes += 1 + label.size();
        // The label that would cross the limit is dropped with all behind it, and the shortened
        // name still gets its terminator.
        if (wireBytes > kMdnsMaxNameBytes) {
            break;
        }
        appendLengthPrefixed(out, label);
    }
    out.append('\0');
}

void appendHeader(QByteArray& out, std::uint16_t flags, std::uint16_t questions, std::uint16_t answers) {
    appendUint16(out, 0); // id
    appendUint16(out, flags);
    appendUint16(out, questions);
    appendUint16(out, answers);
    appendUint16(out, 0); // authorities
    appendUint16(out, 0); // additionals
}

// Gives the data without its length field. An unset field is written as zero or as the root name,
// and a type not listed here yields no data.
QByteArray recordData(const MdnsRecord& record) {
    QByteArray data;
    switch (record.type) {
    case kMdnsTypeA:
        appendUint32(data, record.ipv4.value_or(0));
        break;
    case kMdnsTypePtr:
        appendName(data, record.ptrTarget.value_or(std::string()));
        break;
    case kMdnsTypeTxt:
        if (record.txtEntries) {
            for (const auto& [key, value] : record.txtEntries->entries()) {
                // A key with an empty value goes out as "key=". The cut takes from the end, so a
                // long value is shortened before its key.
                const std::string entry = key + '=' + value;
                appendLengthPrefixed(data, cutUtf8(entry, kMdnsMaxTxtEntryBytes));
            }
        }
        break;
    case kMdnsTypeSrv:
        appendUint16(data, 0); // priority
        appendUint16(data, 0); // weight
        appendUint16(data, record.port.value_or(0));
        appendName(data, record.srvTarget.value_or(std::string()));
        break;
    default:
        break;
    }
    return data;
}

// Starts from a fresh result so that no questions or records read before the failure reach the
// caller.
MdnsDecodeResult decodeFailure(MdnsDecodeStatus status) {
    MdnsDecodeResult result;
    result.status = status;
    return result;
}

} // namespace

MdnsDecodeResult decodeMdnsPacket(QByteArrayView datagram) {
    const MdnsReader reader(datagram);
    if (reader.size() > kMdnsMaxPacketSize) {
        return decodeFailure(MdnsDecodeStatus::Oversized);
    }
    if (reader.size() < kMdnsHeaderSize) {
        return decodeFailure(MdnsDecodeStatus::Truncated);
    }
    // The id and the flags are not looked at.
    const qsizetype questionCount = reader.uint16At(4);
    const qsizetype recordCounts[] = {reader.uint16At(6), reader.uint16At(8), reader.uint16At(10)};
    // The least number of bytes the counts call for. Testing it before the loops turns away a
    // short datagram that claims thousands of records without reading any of them.
    const qsizetype promised = questionCount * kMdnsMinQuestionSize +
                               (recordCounts[0] + recordCounts[1] + recordCounts[2]) * kMdnsMinRecordSize;
    if (promised > reader.size() - kMdnsHeaderSize) {
        return decodeFailure(MdnsDecodeStatus::ImplausibleCounts);
    }

    MdnsDecodeResult result;
    qsizetype position = kMdnsHeaderSize;
    for (qsizetype i = 0; i < questionCount; ++i) {
        Read<MdnsQuestion> question = reader.question(position);
        if (question.status != MdnsDecodeStatus::Ok) {
            return decodeFailure(question.status);
        }
        result.value.questions.push_back(std::move(question.value));
        position = question.consumed;
    }
    // In wire order and index for index with recordCounts; changing one array alone would file
    // records under the wrong section.
    std::vector<MdnsRecord>* const lists[] = {&result.value.answers, &result.value.authorities,
                                              &result.value.additionals};
    for (int section = 0; section < 3; ++section) {
        for (qsizetype i = 0; i < recordCounts[section]; ++i) {
            Read<std::optional<MdnsRecord>> record = reader.record(position);
            if (record.status != MdnsDecodeStatus::Ok) {
                return decodeFailure(record.status);
            }
            if (record.value) {
                lists[section]->push_back(std::move(*record.value));
            }
            position = record.consumed;
        }
    }
    // Bytes behind the last record are no error; `consumed` shows where the counted content ended.
    result.consumed = position;
    return result;
}

QByteArray writeMdnsQuery(const std::vector<MdnsQuestion>& questions) {
    QByteArray out;
    appendHeader(out, kMdnsFlagsQuery, static_cast<std::uint16_t>(questions.size()), 0);
    for (const MdnsQuestion& question : questions) {
        appendName(out, question.name);
        appendUint16(out, question.type);
        appendUint16(out, kMdnsClassIn);
    }
    return out;
}

QByteArray writeMdnsResponse(const std::vector<MdnsRecord>& records) {
    QByteArray out;
    // Every record goes into the answer section, whatever its type, so the other counts stay zero.
    appendHeader(out, kMdnsFlagsResponse, 0, static_cast<std::uint16_t>(records.size()));
    for (const MdnsRecord& record : records) {
        appendName(out, record.name);
        appendUint16(out, record.type);
        appendUint16(out, kMdnsClassInCacheFlush);
        appendUint32(out, record.ttl);
        // Built apart from the packet because its length must be written ahead of it.
        const QByteArray data = recordData(record);
        appendUint16(out, static_cast<std::uint16_t>(data.size()));
        out.append(data);
    }
    return out;
}

} // namespace vantrel
