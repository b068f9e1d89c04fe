/*
 * Packs method calls and replies as runs of message codec values and unpacks them again. Encoding
 * appends the parts to one buffer; decoding reads them in the same order through one shared
 * offset, which decodeAt moves on, and requires that offset to end exactly at the message size. A
 * reply's first byte picks the success or error branch, and a failure comes back as nullopt, with
 * a reason if the caller passed a string for it.
 */
#include "engine/standard_method_codec.h"

#include "engine/standard_message_codec.h"

namespace vantrel::engine {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

std::nullopt_t fail(std::string* error, const char* reason) {
    if (error) {
        *error = reason;
    }
    return std::nullopt;
}

// The error envelope's message and stack trace: a string or null.
std::optional<std::string> textOrNull(const EncodableValue& value) {
    // Null becomes an empty string, so nullopt is left to mean a wrong type.
    if (value.isNull()) {
        return std::string();
    }
    if (const std::string* text = value.asString()) {
        return *text;
    }
    return std::nullopt;
}

} // namespace

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    Bytes message;
    StandardMessageCodec::encodeAppend(message, call.method);
    StandardMessageCodec::encodeAppend(message, call.arguments);
    return message;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message,
                                                                std::string* error) {
    std::size_t offset = 0;
    auto method = StandardMessageCodec::decodeAt(message, offset, error);
    if (!method) {
        return std::nullopt;
    }
    if (!method->asString()) {
        return fail(error, "method name is not a string");
    }
    // The arguments are required: a call without any must carry a null here, or the read fails as
    // truncated.
    auto arguments = StandardMessageCodec::decodeAt(message, offset, error);
    if (!arguments) {
        return std::nullopt;
    }
    if (offset != message.size()) {
        return fail(error, "trailing bytes after the method call");
    }
    return MethodCall{*method->asString(), std::move(*arguments)};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
    Bytes envelope{kSuccessEnvelope};
    StandardMessageCodec::encodeAppend(envelope, result);
    return envelope;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const MethodError& error) {
    Bytes envelope{kErrorEnvelope};
    StandardMessageCodec::encodeAppend(envelope, error.code);
    // An empty message goes out as null and textOrNull reads null back as empty, so the round trip
    // holds.
    StandardMessageCodec::encodeAppend(envelope, error.message.empty() ? EncodableValue()
                                                                       : EncodableValue(error.message));
    StandardMessageCodec::encodeAppend(envelope, error.details);
    return envelope;
}

std::optional<MethodResult> StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> envelope,
                                                                std::string* error) {
    if (envelope.empty()) {
        return MethodResult::notImplemented();
    }
    // Skips the kind byte but still passes the whole envelope, since the encoder's padding counted
    // that byte too.
    std::size_t offset = 1;
    if (envelope[0] == kSuccessEnvelope) {
        auto value = StandardMessageCodec::decodeAt(envelope, offset, error);
        if (!value) {
            return std::nullopt;
        }
        if (offset != envelope.size()) {
            return fail(error, "trailing bytes after the result");
        }
        return MethodResult::success(std::move(*value));
    }
    if (envelope[0] != kErrorEnvelope) {
        return fail(error, "unknown envelope kind");
    }
    const auto code = StandardMessageCodec::decodeAt(envelope, offset, error);
    if (!code) {
        return std::nullopt;
    }
    const auto message = StandardMessageCodec::decodeAt(envelope, offset, error);
    if (!message) {
        return std::nullopt;
    }
    auto details = StandardMessageCodec::decodeAt(envelope, offset, error);
    if (!details) {
        return std::nullopt;
    }
    // Types are checked after all three values are read, so a truncated details value is reported
    // ahead of a code that is not a string.
    const auto messageText = textOrNull(*message);
    if (!code->asString() || !messageText) {
        return fail(error, "error code or message is not a string");
    }
    if (offset != envelope.size()) {
        const auto stackTrace = StandardMessageCodec::decodeAt(envelope, offset, error);
        if (!stackTrace) {
            return std::nullopt;
        }
        // A fourth value that is neither a string nor null gets the same reason as bytes left
        // after it.
        if (!textOrNull(*stackTrace) || offset != envelope.size()) {
            return fail(error, "trailing bytes after the error");
        }
    }
    return MethodResult::error(*code->asString(), *messageText, std::move(*details));
}

} // namespace vantrel::engine
