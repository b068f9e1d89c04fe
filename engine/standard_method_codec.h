#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/encodable_value.h"
#include "engine/method_result.h"

namespace vantrel::engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    bool operator==(const MethodCall&) const = default;
};

// Method calls and their reply envelopes over the standard message codec.
//   call:    method name (string), arguments (value)
//   success: byte 0, result (value)
//   error:   byte 1, code (string), message (string or null), details (value)
//   an empty reply means "not implemented".
class StandardMethodCodec {
public:
    static Bytes encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message,
                                                      std::string* error = nullptr);

    static Bytes encodeSuccessEnvelope(const EncodableValue& result);
    static Bytes encodeErrorEnvelope(const MethodError& error);
    // Empty input decodes as not implemented. An error envelope may carry a fourth value, a stack trace
    // text (string or null), which is accepted and dropped.
    static std::optional<MethodResult> decodeEnvelope(std::span<const std::uint8_t> envelope,
                                                      std::string* error = nullptr);
};

} // namespace vantrel::engine
