/*
 * Turns a tree of values into tagged bytes and back. Writer recurses over the tree and appends to
 * a buffer the caller owns; Reader moves one cursor through the bytes and, as soon as a step
 * fails, hands nullopt up through the recursion. The two must agree on tags, size forms and
 * padding, so a change to one needs the same change in the other. The offset of decodeAt carries
 * the position from one value to the next, which is how several values share one message.
 */
#include "engine/standard_message_codec.h"

#include <bit>
#include <limits>

namespace vantrel::engine {

namespace {

// These numbers are the wire format. Writer emits neither kLargeInt nor the 32 and 64 bit number
// lists; Reader takes them, and such a list comes back as a plain list, so encoding it again gives
// other bytes.
enum Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kLargeInt = 5, // an integer too large for 64 bits, sent as its decimal text; read as a string
    kFloat64 = 6,
    kString = 7,
    kUInt8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Sizes below this fit the size byte itself; the two values above it announce a 16 or 32 bit size.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

// Keeps a reference to the buffer, which must outlive it, and pads by the buffer's whole length,
// bytes already there included.
class Writer {
public:
    explicit Writer(Bytes& out) : m_out(out) {}

    void value(const EncodableValue& value) {
        switch (value.type()) {
        case EncodableValue::Type::Null:
            byte(kNull);
            break;
        case EncodableValue::Type::Bool:
            byte(*value.asBool() ? kTrue : kFalse);
            break;
        case EncodableValue::Type::Int32:
            byte(kInt32);
            littleEndian(static_cast<std::uint32_t>(*value.asInt32()));
            break;
        case EncodableValue::Type::Int64:
            byte(kInt64);
            littleEndian(static_cast<std::uint64_t>(*value.asInt64()));
            break;
        case EncodableValue::Type::Double:
            byte(kFloat64);
            // Padding comes after the tag: in an empty buffer the tag is byte 0, seven zeros
            // follow and the double starts at byte 8.
            align(8);
            littleEndian(std::bit_cast<std::uint64_t>(*value.asDouble()));
            break;
        case EncodableValue::Type::String:
            byte(kString);
            blob(*value.asString());
            break;
        case EncodableValue::Type::Bytes:
            byte(kUInt8List);
            blob(*value.asBytes());
            break;
        case EncodableValue::Type::List:
            byte(kList);
            size(value.asList()->size());
            for (const EncodableValue& item : *value.asList()) {
                this->value(item);
            }
            break;
        case EncodableValue::Type::Map:
            byte(kMap);
            size(value.asMap()->size());
            for (const auto& [key, item] : *value.asMap()) {
                this->value(key);
                this->value(item);
            }
            break;
        }
    }

private:
    void byte(std::uint8_t b) { m_out.push_back(b); }

    // Works by shifts, so the host's byte order plays no part: the 16 bit 0x0102 goes out as 02
    // 01.
    template <class U> void littleEndian(U v) {
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }

    // Takes the shortest form: 253 is one byte, 254 becomes 254, 254, 0 and 65536 becomes 255, 0,
    // 0, 1, 0. Since 254 and 255 are markers, they can't stand for themselves in the size byte.
    void size(std::size_t n) {
        if (n < kSize16) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= std::numeric_limits<std::uint16_t>::max()) {
            byte(kSize16);
            littleEndian(static_cast<std::uint16_t>(n));
        } else {
            byte(kSize32);
            littleEndian(static_cast<std::uint32_t>(n));
        }
    }

    void align(std::size_t alignment) {
        while (m_out.size() % alignment != 0) {
            byte(0);
        }
    }

    template <class Container> void blob(const Container& data) {
        size(data.size());
        m_out.insert(m_out.end(), data.begin(), data.end());
    }

    Bytes& m_out;
};

// Reads from a view, so the message must outlive the reader. The position must not lie past the
// end at construction; after that, the bytes left are checked before the cursor moves.
class Reader {
public:
    Reader(std::span<const std::uint8_t> data, std::size_t position) : m_data(data), m_pos(position) {}

    std::size_t position() const { return m_pos; }
    const std::string& error() const { return m_error; }

    // The outermost value has depth 0 and list and map pass depth + 1, so a value at depth 256 is
    // still read and one at 257 fails. After a failure the cursor may stand in the middle of the
    // value.
    std::optional<EncodableValue> value(int depth) {
        if (depth > StandardMessageCodec::kMaxDepth) {
            return fail("nesting too deep");
        }
        const auto tag = byte();
        if (!tag) {
            return std::nullopt;
        }
        switch (*tag) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt32:
            return integer<std::uint32_t, std::int32_t>();
        case kInt64:
            return integer<std::uint64_t, std::int64_t>();
        case kFloat64: {
            if (!align(8)) {
                return std::nullopt;
            }
            const auto bits = littleEndian<std::uint64_t>();
            if (!bits) {
                return std::nullopt;
            }
            return EncodableValue(std::bit_cast<double>(*bits));
        }
        case kLargeInt:
        case kString: {
            const auto data = blob();
            if (!data) {
                return std::nullopt;
            }
            return EncodableValue(std::string(data->begin(), data->end()));
        }
        case kUInt8List: {
            const auto data = blob();
            if (!data) {
                return std::nullopt;
            }
            return EncodableValue(Bytes(data->begin(), data->end()));
        }
        case kInt32List:
            return typedList<std::uint32_t>(
                [](std::uint32_t v) { return EncodableValue(static_cast<std::int32_t>(v)); });
        case kInt64List:
            return typedList<std::uint64_t>(
                [](std::uint64_t v) { return EncodableValue(static_cast<std::int64_t>(v)); });
        case kFloat64List:
            return typedList<std::uint64_t>(
                [](std::uint64_t v) { return EncodableValue(std::bit_cast<double>(v)); });
        case kFloat32List:
            return typedList<std::uint32_t>(
                [](std::uint32_t v) { return EncodableValue(static_cast<double>(std::bit_cast<float>(v))); });
        case kList:
            return list(depth);
        case kMap:
            return map(depth);
        default:
            return fail("unknown type tag");
        }
    }

private:
    // Keeps the first reason. The nullopt_t return lets a method return fail(...) directly,
    // whatever its optional holds.
    std::nullopt_t fail(const char* reason) {
        if (m_error.empty()) {
            m_error = reason;
        }
        return std::nullopt;
    }

    // Unsigned, so a cursor past the end would wrap round to a huge count and defeat the bounds
    // checks; decodeAt refuses such an offset first.
    std::size_t remaining() const { return m_data.size() - m_pos; }

    std::optional<std::uint8_t> byte() {
        if (remaining() < 1) {
            return fail("truncated");
        }
        return m_data[m_pos++];
    }

    template <class U> std::optional<U> littleEndian() {
        if (remaining() < sizeof(U)) {
            return fail("truncated");
        }
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            // Widening to U before the shift matters: a byte would otherwise be promoted to int,
            // too narrow for the shifts of 32 and more in a 64 bit value.
            v |= static_cast<U>(static_cast<U>(m_data[m_pos + i]) << (8 * i));
        }
        m_pos += sizeof(U);
        return v;
    }

    template <class Raw, class Signed> std::optional<EncodableValue> integer() {
        const auto raw = littleEndian<Raw>();
        if (!raw) {
            return std::nullopt;
        }
        return EncodableValue(static_cast<Signed>(*raw));
    }

    // Longer forms than needed are accepted, so 254, 5, 0 reads as 5. The result is what the
    // message claims; callers compare it with the bytes left before using it.
    std::optional<std::size_t> size() {
        const auto first = byte();
        if (!first) {
            return std::nullopt;
        }
        if (*first < kSize16) {
            return *first;
        }
        if (*first == kSize16) {
            return littleEndian<std::uint16_t>();
        }
        return littleEndian<std::uint32_t>();
    }

    // Padding bytes are skipped without looking at them.
    bool align(std::size_t alignment) {
        // The outer modulo turns a full step into none: with alignment 8, position 13 gives 3 and
        // position 16 gives 0 rather than 8.
        const std::size_t padding = (alignment - m_pos % alignment) % alignment;
        if (remaining() < padding) {
            fail("truncated");
            return false;
        }
        m_pos += padding;
        return true;
    }

    // A size followed by that many bytes.
    std::optional<std::span<const std::uint8_t>> blob() {
        const auto n = size();
        if (!n) {
            return std::nullopt;
        }
        if (*n > remaining()) {
            return fail("announced size exceeds the message");
        }
        const auto data = m_data.subspan(m_pos, *n);
        m_pos += *n;
        return data;
    }

    template <class Raw, class Convert> std::optional<EncodableValue> typedList(Convert convert) {
        const auto n = size();
        // Padding follows the size and is required even when the list is empty.
        if (!n || !align(sizeof(Raw))) {
            return std::nullopt;
        }
        // Dividing avoids a product that could overflow where size_t has 32 bits. With 20 bytes
        // left, two 8 byte items fit and a size of 3 is refused.
        if (*n > remaining() / sizeof(Raw)) {
            return fail("announced size exceeds the message");
        }
        EncodableList items;
        items.reserve(*n);
        for (std::size_t i = 0; i < *n; ++i) {
            items.push_back(convert(*littleEndian<Raw>()));
        }
        return EncodableValue(std::move(items));
    }

    std::optional<EncodableValue> list(int depth) {
        const auto n = size();
        if (!n) {
            return std::nullopt;
        }
        // Every item takes at least one byte.
        if (*n > remaining()) {
            return fail("announced size exceeds the message");
        }
        EncodableList items;
        items.reserve(*n);
        for (std::size_t i = 0; i < *n; ++i) {
            auto item = value(depth + 1);
            if (!item) {
                return std::nullopt;
            }
            items.push_back(std::move(*item));
        }
        return EncodableValue(std::move(items));
    }

    // Keys go through value like items, so null or a list can be a key. Entries are appended in
    // message order and repeated keys are not merged here.
    std::optional<EncodableValue> map(int depth) {
        const auto n = size();
        if (!n) {
            return std::nullopt;
        }
        // Every entry takes at least two bytes.
        if (*n > remaining() / 2) {
            return fail("announced size exceeds the message");
        }
        EncodableMap entries;
        entries.reserve(*n);
        for (std::size_t i = 0; i < *n; ++i) {
            auto key = value(depth + 1);
            if (!key) {
                return std::nullopt;
            }
            auto item = value(depth + 1);
            if (!item) {
                return std::nullopt;
            }
            entries.emplace_back(std::move(*key), std::move(*item));
        }
        return EncodableValue(std::move(entries));
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos;
    std::string m_error;
};

} // namespace

Bytes StandardMessageCodec::encode(const EncodableValue& value) {
    Bytes message;
    encodeAppend(message, value);
    return message;
}

std::optional<EncodableValue> StandardMessageCodec::decode(std::span<const std::uint8_t> message,
                                                           std::string* error) {
    std::size_t offset = 0;
    auto value = decodeAt(message, offset, error);
    if (value && offset != message.size()) {
        if (error) {
            *error = "trailing bytes after the value";
        }
        return std::nullopt;
    }
    return value;
}

void StandardMessageCodec::encodeAppend(Bytes& message, const EncodableValue& value) {
    Writer(message).value(value);
}

std::optional<EncodableValue> StandardMessageCodec::decodeAt(std::span<const std::uint8_t> message,
                                                             std::size_t& offset, std::string* error) {
    // An offset equal to the size passes here and fails in the reader as truncated, the same way
    // as an empty message.
    if (offset > message.size()) {
        if (error) {
            *error = "offset past the end of the message";
        }
        return std::nullopt;
    }
    Reader reader(message, offset);
    auto value = reader.value(0);
    if (!value) {
        if (error) {
            *error = reader.error();
        }
        return std::nullopt;
    }
    // Reached on success alone, which is what keeps the caller's offset unchanged after a failure.
    offset = reader.position();
    return value;
}

} // namespace vantrel::engine
