/*
 * Tests an mDNS codec from both sides: bytes the writer produces are compared with hand-built
 * packets, and packets put together byte by byte are fed to the decoder to check its status and
 * contents. Small helpers build length-prefixed labels, headers and single-record packets, so a
 * test can state wire data without going through the writer, and can also state data that is
 * deliberately wrong. Other tests send records through the writer and back through the decoder,
 * which shows that the two agree but not which side dropped or changed something. The printing
 * functions at the top give GoogleTest text for mismatching records. The tests share just constant
 * data and can run in any order.
 */
#include "discovery/tessary_mdns_codec.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {

// Readable failures for records.
void PrintTo(const MdnsTxtEntries& entries, std::ostream* out) {
    for (const auto& [key, value] : entries.entries()) {
        *out << " [" << key << "=" << value << "]";
    }
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the record type; inside the unnamed namespace below it would not be found and failures would
// lose this text.
void PrintTo(const MdnsRecord& record, std::ostream* out) {
    *out << "{" << record.name << " type " << record.type << " ttl " << record.ttl;
    if (record.ptrTarget) {
        *out << " ptr " << *record.ptrTarget;
    }
    // A target without a port still prints, as ":0", so a half-filled record can be shown in a
    // failure message.
    if (record.srvTarget) {
        *out << " srv " << *record.srvTarget << ":" << record.port.value_or(0);
    }
    if (record.txtEntries) {
        PrintTo(*record.txtEntries, out);
    }
    if (record.ipv4) {
        *out << " a " << std::hex << *record.ipv4 << std::dec;
    }
    *out << "}";
}

namespace {

// Hex digits; spaces and other separators are skipped.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// A length byte and the bytes: one label, or one TXT entry.
QByteArray counted(std::string_view bytes) {
    // The length has to fit one byte, so at most 255 bytes may be passed; a longer input would get
    // a wrapped length that no longer matches its data.
    return QByteArray(1, static_cast<char>(bytes.size())) +
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A length byte followed by `length` copies of `filler`.
QByteArray label(int length, char filler = 'x') {
    // Lengths above 63 are accepted on purpose: label(64) yields the length byte 0x40, which the
    // failure table needs as an invalid label.
    return QByteArray(1, static_cast<char>(length)) + QByteArray(length, filler);
}

// Builds the 12-byte header: a zero ID, zero flags and four 16-bit counts. The counts are taken as
// given and not checked against what the caller appends, which lets a test claim more entries than
// it supplies.
QByteArray header(int questions, int answers, int authorities = 0, int additionals = 0) {
    QByteArray out = hex("0000 0000");
    for (const int count : {questions, answers, authorities, additionals}) {
        // Counts go out high byte first, as DNS requires: 0x0102 would become 01 02.
        out.append(static_cast<char>(count >> 8));
        out.append(static_cast<char>(count & 0xFF));
    }
    return out;
}

// A packet with one answer of the given type and raw data, named by the root name.
QByteArray packetWithRecord(const QByteArray& type, const QByteArray& data) {
    // After the one-byte root name and the type come class 0x8001 (Internet class plus the
    // cache-flush bit) and a TTL of 0x78, which is 120 seconds. The header flags stay zero, so the
    // tests using this also rely on answers being read from a packet not marked as a response.
    QByteArray out = header(0, 1) + hex("00") + type + hex("8001 00000078");
    // The record length is taken from the actual data, so the record itself is well formed and a
    // failure comes from what the data holds. With data 05 61 the length is 2, yet the label
    // inside promises 5 bytes.
    out.append(static_cast<char>(data.size() >> 8));
    out.append(static_cast<char>(data.size() & 0xFF));
    return out + data;
}

// Uncompressed wire form, 21 bytes: 9 for "_tessary", 5 for "_tcp", 6 for "local" and the closing
// zero.
const QByteArray kServiceTypeName = counted("_tessary") + counted("_tcp") + counted("local") + hex("00");

TEST(TessaryMdnsCodecTest, BrowseQueryIsExactlyOnePtrQuestion) {
    const QByteArray expected = hex("0000 0000 0001 0000 0000 0000") + kServiceTypeName + hex("000C 0001");
    // Comparing hex text instead of raw arrays makes a mismatch readable byte by byte.
    EXPECT_EQ(writeMdnsQuery({{"_tessary._tcp.local", kMdnsTypePtr}}).toHex(' '), expected.toHex(' '));
}

TEST(TessaryMdnsCodecTest, AnnouncementHasFourUncompressedRecordsWithCacheFlushClass) {
    const std::vector<MdnsRecord> records = {
        MdnsRecord::ptr("_tessary._tcp.local", 120, "ts-windows-a1b2c3._tessary._tcp.local"),
        MdnsRecord::srv("ts-windows-a1b2c3._tessary._tcp.local", 120, "tessary-ts-windows-a1b2c3.local",
                        45322),
        MdnsRecord::txt("ts-windows-a1b2c3._tessary._tcp.local", 120,
                        {{"protocol", "tessary.discovery.v1"}, {"id", "ts-windows-a1b2c3"}, {"flag", ""}}),
        MdnsRecord::a("tessary-ts-windows-a1b2c3.local", 120, 0xC0A80114),
    };
    // The data lengths below follow from these two names. The instance takes 18 + 21 = 39 bytes,
    // hence 0x27 for PTR. The host takes 26 + 6 + 1 = 33, and with 6 bytes of priority, weight and
    // port SRV also comes to 0x27. The TXT entries take 30 + 21 + 6 = 57, which is 0x39. Changing
    // a name or an entry means recomputing them.
    const QByteArray instance = counted("ts-windows-a1b2c3") + kServiceTypeName;
    const QByteArray host = counted("tessary-ts-windows-a1b2c3") + counted("local") + hex("00");
    const QByteArray expected =
        hex("0000 8400 0000 0004 0000 0000") +
        // PTR: the service type points at the instance.
        kServiceTypeName + hex("000C 8001 00000078 0027") + instance +
        // SRV: priority 0, weight 0, port 45322, the host.
        instance + hex("0021 8001 00000078 0027 0000 0000 B10A") + host +
        // TXT: one length byte per "key=value" entry; a key with an empty value keeps its "=".
        instance + hex("0010 8001 00000078 0039") + counted("protocol=tessary.discovery.v1") +
        counted("id=ts-windows-a1b2c3") + counted("flag=") +
        // A: 192.168.1.20.
        host + hex("0001 8001 00000078 0004 C0A80114");
    const QByteArray written = writeMdnsResponse(records);
    EXPECT_EQ(written.toHex(' '), expected.toHex(' '));

    // Decoding the same bytes checks that the reader accepts the writer's output and uses it up to
    // the last byte.
    const MdnsDecodeResult decoded = decodeMdnsPacket(written);
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    EXPECT_EQ(decoded.value.answers, records);
    EXPECT_TRUE(decoded.value.questions.empty());
    EXPECT_EQ(decoded.consumed, written.size());
}

TEST(TessaryMdnsCodecTest, RoundTripKeepsEveryTypeAndLeavesOutOthers) {
    // Type 28 is AAAA, which has no factory function here and carries no address, so it stands for
    // a type the codec leaves out.
    MdnsRecord aaaa{"host.local", 28, 120};
    // The values sit at the edges of their ranges: TTL 0 and 0xFFFFFFFF, port 65535, an empty TXT
    // list, text outside ASCII and a value that itself contains "=".
    const std::vector<MdnsRecord> records = {
        MdnsRecord::txt("empty._tessary._tcp.local", 4500, {}),
        aaaa,
        MdnsRecord::srv("x._tessary._tcp.local", 0, "h.local", 65535),
        MdnsRecord::ptr("_tessary._tcp.local", 1, "x._tessary._tcp.local"),
        MdnsRecord::txt("x._tessary._tcp.local", 120, {{"name", "Łódź ☃"}, {"a", "b=c"}}),
        MdnsRecord::a("h.local", 0xFFFFFFFF, 0x0A000001),
    };
    const MdnsDecodeResult decoded = decodeMdnsPacket(writeMdnsResponse(records));
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    std::vector<MdnsRecord> expected = records;
    // Index 1 is the AAAA record. The rest must come back in the original order, so the position
    // here has to follow the list above.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(decoded.value.answers, expected);
}

TEST(TessaryMdnsCodecTest, WriterCutsLabelsAndTxtEntriesOnCharacterBoundaries) {
    const std::string seventy(70, 'a');
    // Skips the 12 header bytes, then takes 64 bytes for the cut label with its length byte and 7
    // for "local" with the closing zero.
    EXPECT_EQ(writeMdnsQuery({{seventy + ".local", kMdnsTypePtr}}).mid(12, 64 + 7),
              label(63, 'a') + counted("local") + hex("00"));
    // Empty labels from leading, doubled and trailing dots vanish.
    EXPECT_EQ(writeMdnsQuery({{".a..b.", kMdnsTypePtr}}).mid(12, 5), counted("a") + counted("b") + hex("00"));

    // 32 two-byte characters: the cut falls inside the 32nd, so 31 stay (62 bytes).
    std::string accents;
    // 32 times 2 bytes is 64, one more than a label may hold. A plain cut at 63 would leave half a
    // character.
    for (int i = 0; i < 32; ++i) {
        accents += "é";
    }
    MdnsDecodeResult decoded = decodeMdnsPacket(writeMdnsQuery({{accents, kMdnsTypeA}}));
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    EXPECT_EQ(decoded.value.questions.at(0).name, accents.substr(0, 62));

    // Five labels of 63 bytes: the fourth would take the name past 255 bytes, so three are written.
    const std::string label63(63, 'b');
    const std::string longName = label63 + "." + label63 + "." + label63 + "." + label63 + "." + label63;
    decoded = decodeMdnsPacket(writeMdnsQuery({{longName, kMdnsTypePtr}}));
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    // Three labels take 3 * 64 + 1 = 193 bytes on the wire, and a fourth would make 257. As text
    // they are 3 * 63 characters and 2 dots, 191 in all.
    EXPECT_EQ(decoded.value.questions.at(0).name, longName.substr(0, 3 * 64 - 1));

    // "k=" and 303 characters: 305 in all, written as the first 255.
    const std::string longValue(303, 'v');
    decoded = decodeMdnsPacket(writeMdnsResponse({MdnsRecord::txt("t.local", 1, {{"k", longValue}})}));
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    // The 255-byte limit covers the whole entry, so "k=" takes 2 bytes and 253 remain for the
    // value.
    EXPECT_EQ(*decoded.value.answers.at(0).txtEntries, MdnsTxtEntries({{"k", longValue.substr(0, 253)}}));

    // "name=x" and 130 two-byte characters: cut to 254 bytes, never half a character.
    std::string name = "x";
    for (int i = 0; i < 130; ++i) {
        name += "é";
    }
    decoded = decodeMdnsPacket(writeMdnsResponse({MdnsRecord::txt("t.local", 1, {{"name", name}})}));
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    // "name=x" takes 6 of the 255 bytes and leaves 249, room for 124 two-byte characters. The
    // entry ends at 6 + 248 = 254 bytes, and the value keeps its "x" plus those 248.
    EXPECT_EQ(*decoded.value.answers.at(0).txtEntries->find("name"), name.substr(0, 1 + 2 * 124));
}

TEST(TessaryMdnsCodecTest, ReaderFollowsCompressionPointersAndLowersNames) {
    // Pointers hold absolute offsets from the packet start, so inserting or resizing anything here
    // shifts the offsets noted below and the pointer bytes must be changed with them. The three
    // records cover a pointer to a whole name, one into another record's data and a chain of two.
    const QByteArray packet =
        hex("0000 8400 0000 0003 0000 0000") +
        // 12: PTR "_Tessary._TCP.local" -> "Peer-1" + pointer to 12 (data at 43, 9 bytes).
        counted("_Tessary") + counted("_TCP") + counted("local") + hex("00") +
        hex("000C 8001 00000078 0009") + counted("Peer-1") + hex("C00C") +
        // 52: SRV named by a pointer to 43; data at 64: port 1234, "Host-1" + pointer to "local" at 26.
        hex("C02B 0021 8001 00000078 000F 0000 0000 04D2") + counted("Host-1") + hex("C01A") +
        // 79: A named by a pointer to the SRV target at 70, which itself ends in a pointer.
        hex("C046 0001 8001 00000078 0004 0A000001");
    const MdnsDecodeResult decoded = decodeMdnsPacket(packet);
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    const std::vector<MdnsRecord> expected = {
        MdnsRecord::ptr("_tessary._tcp.local", 120, "peer-1._tessary._tcp.local"),
        MdnsRecord::srv("peer-1._tessary._tcp.local", 120, "host-1.local", 1234),
        MdnsRecord::a("host-1.local", 120, 0x0A000001),
    };
    EXPECT_EQ(decoded.value.answers, expected);
    // Reading must continue behind a name's first pointer, not where the pointer led, or this
    // count and the following records would be off.
    EXPECT_EQ(decoded.consumed, packet.size());
}

TEST(TessaryMdnsCodecTest, SkipsUnsupportedAndMalformedRecordsButReadsOn) {
    // Cutting off this message's 12 header bytes leaves one bare record to append. That works
    // because the writer emits names without pointers, which would break when moved to another
    // offset.
    const QByteArray ptr =
        writeMdnsResponse({MdnsRecord::ptr("_tessary._tcp.local", 120, "x._tessary._tcp.local")});
    // An IPv6 address mislabelled as A, and an AAAA record, in front of a PTR record.
    const QByteArray packet = hex("0000 8400 0000 0003 0000 0000") + hex("00 0001 8001 00000078 0010") +
                              QByteArray(16, '\x01') + hex("00 001C 8001 00000078 0010") +
                              QByteArray(16, '\x02') + ptr.mid(12);
    const MdnsDecodeResult decoded = decodeMdnsPacket(packet);
    ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok);
    // Both leading records are well framed, so their length of 16 lets the reader step over them.
    // This check also guards the index below.
    ASSERT_EQ(decoded.value.answers.size(), 1u);
    EXPECT_EQ(decoded.value.answers[0].ptrTarget, "x._tessary._tcp.local");
}

TEST(TessaryMdnsCodecTest, TxtEntriesSplitAtTheFirstEqualsSign) {
    struct Row {
        const char* what;
        QByteArray data;
        MdnsTxtEntries expected;
    };
    // A leading "=" does not separate anything: the whole entry becomes a key with an empty value.
    // The last two text rows show the fallback for bytes that are not valid UTF-8: a lone E9 is
    // read as one character, "é", giving the same result as C3 A9.
    const std::vector<Row> rows = {
        {"no equals sign", counted("flag"), {{"flag", ""}}},
        {"empty value", counted("key="), {{"key", ""}}},
        {"value with equals signs", counted("a=b=c"), {{"a", "b=c"}}},
        {"leading equals sign", counted("=x"), {{"=x", ""}}},
        {"leading equals sign twice", counted("=a=b"), {{"=a=b", ""}}},
        {"case kept", counted("Key=Value"), {{"Key", "Value"}}},
        {"empty entries skipped", hex("00") + counted("a=1") + hex("00"), {{"a", "1"}}},
        {"later duplicate replaces in place",
         counted("a=1") + counted("b=2") + counted("a=3"),
         {{"a", "3"}, {"b", "2"}}},
        // The first length byte promises 4 bytes where 2 remain: reading resumes right behind it.
        {"entry past the end skipped", hex("04 01 78"), {{"x", ""}}},
        {"UTF-8", counted("name=Jos\xC3\xA9"), {{"name", "José"}}},
        {"one byte per character", counted("name=Jos\xE9"), {{"name", "José"}}},
        {"no data", QByteArray(), {}},
    };
    for (const Row& row : rows) {
        const MdnsDecodeResult decoded = decodeMdnsPacket(packetWithRecord(hex("0010"), row.data));
        ASSERT_EQ(decoded.status, MdnsDecodeStatus::Ok) << row.what;
        ASSERT_EQ(decoded.value.answers.size(), 1u) << row.what;
        // The "no data" row expects a TXT list that is present but empty, not a missing one.
        EXPECT_EQ(decoded.value.answers[0].txtEntries, row.expected) << row.what;
    }
}

TEST(TessaryMdnsCodecTest, HostileInputsFailCleanly) {
    const QByteArray ptrClass = hex("000C 0001");
    // 63 one-letter labels take just 126 bytes, so the 64-label row stays far below the 255-byte
    // name limit and fails on the number of labels alone.
    QByteArray manyLabels;
    for (int i = 0; i < 63; ++i) {
        manyLabels += counted("a");
    }
    struct Row {
        const char* what;
        QByteArray packet;
        MdnsDecodeStatus expected;
    };
    // Padding matters in several rows. The forward pointer leads to offset 16, a zero byte that
    // would read as a valid root name, so its direction is what gets rejected. The pointer in
    // "label then pointer to its start" leads backwards, yet into the name being read, and is
    // refused as well. "Second record missing" has 23 bytes after the header, enough for two
    // minimal records of 11, so it passes the count check and fails while reading. Names of 255
    // and 256 bytes are 3 * 64 plus 62 or 63, plus the closing zero.
    const std::vector<Row> rows = {
        {"eleven bytes", hex("0000 0000 0000 0000 0000 00"), MdnsDecodeStatus::Truncated},
        {"bare header", header(0, 0), MdnsDecodeStatus::Ok},
        {"self pointer", header(1, 0) + hex("C00C") + ptrClass, MdnsDecodeStatus::BadPointer},
        {"label then pointer to its start", header(1, 0) + hex("0161 C00C") + ptrClass,
         MdnsDecodeStatus::BadPointer},
        {"forward pointer", header(1, 0) + hex("C010") + ptrClass + hex("00"), MdnsDecodeStatus::BadPointer},
        {"pointer past the end", header(1, 0) + hex("C0FF") + ptrClass, MdnsDecodeStatus::BadPointer},
        {"loop between two names", header(2, 0) + hex("0161 C014") + ptrClass + hex("C00C") + ptrClass,
         MdnsDecodeStatus::BadPointer},
        {"pointer cut off", header(2, 0) + hex("03616263 00") + ptrClass + hex("C0"),
         MdnsDecodeStatus::Truncated},
        {"label past the end", header(1, 0) + hex("10 6162636465"), MdnsDecodeStatus::Truncated},
        {"question without class", header(1, 0) + hex("0161 00 000C"), MdnsDecodeStatus::Truncated},
        {"record fixed fields cut", header(0, 1) + hex("0161 00 0001 8001 00000078 00"),
         MdnsDecodeStatus::Truncated},
        {"record data cut", header(0, 1) + hex("00 0001 8001 00000078 0004 0A00"),
         MdnsDecodeStatus::Truncated},
        {"SRV data under six bytes", packetWithRecord(hex("0021"), hex("0000 0000 04")),
         MdnsDecodeStatus::Truncated},
        {"PTR target cut", packetWithRecord(hex("000C"), hex("05 61")), MdnsDecodeStatus::Truncated},
        {"label of 63 bytes", header(1, 0) + label(63) + hex("00") + ptrClass, MdnsDecodeStatus::Ok},
        {"label of 64 bytes", header(1, 0) + label(64) + hex("00") + ptrClass,
         MdnsDecodeStatus::LabelTooLong},
        {"reserved label form", header(1, 0) + hex("80 00") + ptrClass + hex("00"),
         MdnsDecodeStatus::LabelTooLong},
        {"name of 255 bytes",
         header(1, 0) + label(63) + label(63) + label(63) + label(61) + hex("00") + ptrClass,
         MdnsDecodeStatus::Ok},
        {"name of 256 bytes",
         header(1, 0) + label(63) + label(63) + label(63) + label(62) + hex("00") + ptrClass,
         MdnsDecodeStatus::NameTooLong},
        {"63 labels", header(1, 0) + manyLabels + hex("00") + ptrClass, MdnsDecodeStatus::Ok},
        {"64 labels", header(1, 0) + manyLabels + counted("a") + hex("00") + ptrClass,
         MdnsDecodeStatus::TooManyNameSteps},
        {"question count beyond the data", header(0xFFFF, 0) + kServiceTypeName + ptrClass,
         MdnsDecodeStatus::ImplausibleCounts},
        {"record count beyond the data", header(0, 3) + hex("00 0001 8001 00000078 0000"),
         MdnsDecodeStatus::ImplausibleCounts},
        {"second record missing",
         header(0, 2) + hex("0161 00 0001 8001 00000078 0004 0A000001 0000 0000 0000"),
         MdnsDecodeStatus::Truncated},
        {"largest datagram", header(0, 0) + QByteArray(kMdnsMaxPacketSize - 12, '\0'), MdnsDecodeStatus::Ok},
        {"oversized datagram", header(0, 0) + QByteArray(kMdnsMaxPacketSize - 11, '\0'),
         MdnsDecodeStatus::Oversized},
    };
    for (const Row& row : rows) {
        const MdnsDecodeResult decoded = decodeMdnsPacket(row.packet);
        // EXPECT instead of ASSERT lets the remaining rows run after a mismatch, and the row text
        // tells which one failed.
        EXPECT_EQ(decoded.status, row.expected) << row.what;
        if (decoded.status != MdnsDecodeStatus::Ok) {
            // A failed decode must hand out nothing, even when entries before the fault were
            // readable: "pointer cut off" has a complete first question.
            EXPECT_TRUE(decoded.value.questions.empty() && decoded.value.answers.empty()) << row.what;
        }
    }
}

} // namespace
} // namespace vantrel
