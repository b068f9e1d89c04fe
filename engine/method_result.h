#pragma once

#include <string>
#include <string_view>

#include "engine/encodable_value.h"

namespace vantrel::engine {

// Error codes the engine layer itself answers with.
namespace error_codes {
// A method call on a channel could not be decoded.
inline constexpr std::string_view kMalformedCall = "malformed_call";
// A reply (or an event) could not be decoded.
inline constexpr std::string_view kMalformedReply = "malformed_reply";
// An event stream that nobody serves on the host side.
inline constexpr std::string_view kNotImplemented = "not_implemented";
// "cancel" for a stream that is not listening.
inline constexpr std::string_view kNoActiveStream = "no_active_stream";
} // namespace error_codes

struct MethodError {
    std::string code;
    std::string message; // empty travels as null
    EncodableValue details;

    bool operator==(const MethodError&) const = default;
};

// The answer to a method call: a value, an error, or "not implemented" (which is also what a channel
// nobody handles answers).
class MethodResult {
public:
    enum class Kind { NotImplemented, Success, Error };

    MethodResult() = default; // not implemented

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(std::string code, std::string message = {}, EncodableValue details = {});
    static MethodResult error(MethodError error);
    static MethodResult notImplemented() { return {}; }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::Success; }
    bool isError() const { return m_kind == Kind::Error; }
    bool isNotImplemented() const { return m_kind == Kind::NotImplemented; }

    // Null unless this is a success.
    const EncodableValue& value() const { return m_value; }
    // Empty unless this is an error.
    const std::string& errorCode() const { return m_error.code; }
    const std::string& errorMessage() const { return m_error.message; }
    const EncodableValue& errorDetails() const { return m_error.details; }
    const MethodError& errorInfo() const { return m_error; }

    bool operator==(const MethodResult&) const = default;

private:
    Kind m_kind = Kind::NotImplemented;
    EncodableValue m_value;
    MethodError m_error;
};

} // namespace vantrel::engine
