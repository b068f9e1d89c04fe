#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/encodable_value.h"

namespace vantrel::engine {

// The standard binary message codec: a type tag byte, then the value, little endian; doubles are
// aligned to 8 bytes from the start of the message. Decoding is total: malformed, truncated or hostile
// input gives no value (and a reason), never a crash, and announced sizes are checked against the bytes
// that are really there before anything is allocated.
class StandardMessageCodec {
public:
    // Nesting deeper than any real message; bounds the recursion on hostile input.
    static constexpr int kMaxDepth = 256;

    static Bytes encode(const EncodableValue& value);
    // The whole message must be exactly one value: trailing bytes are an error.
    static std::optional<EncodableValue> decode(std::span<const std::uint8_t> message,
                                                std::string* error = nullptr);

    // Several values in one message (the method codec's calls and envelopes). Alignment counts from
    // the start of `message`, so these must be given the whole message, not a tail of it.
    static void encodeAppend(Bytes& message, const EncodableValue& value);
    // Reads one value at `offset` and moves `offset` past it; `offset` is unchanged on failure.
    static std::optional<EncodableValue> decodeAt(std::span<const std::uint8_t> message, std::size_t& offset,
                                                  std::string* error = nullptr);
};

} // namespace vantrel::engine
