/*
 * Checks both directions of the method codec, against fixed bytes and against each other. A call
 * is a name followed by its arguments; a reply is an envelope whose first byte tells success from
 * error. Inputs that the codec's own encoders would not produce are put together value by value
 * with StandardMessageCodec::encodeAppend. A failed decode must give no result and also fill the
 * caller's error text.
 */
#include "engine/standard_method_codec.h"

#include <gtest/gtest.h>

#include "engine/standard_message_codec.h"
#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

TEST(StandardMethodCodec, MethodCallRoundTripsAndIsNameThenArguments) {
    const MethodCall call{"open", EncodableMap{{"path", "/tmp/ä.mp3"}, {"position", 1.25}}};
    const Bytes encoded = StandardMethodCodec::encodeMethodCall(call);
    // The name is an ordinary encoded string with no header before it: 0x07 marks a string, 0x04
    // is the length of "open", then come its four letters. The arguments start at the seventh
    // byte.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 6), (Bytes{0x07, 0x04, 'o', 'p', 'e', 'n'}));
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(encoded), call);
}

TEST(StandardMethodCodec, MalformedMethodCallsFail) {
    // The call itself is complete, so the one extra byte is the sole reason to refuse it: the
    // decoder has to use up its whole input.
    Bytes withTrailingByte = StandardMethodCodec::encodeMethodCall({"m", 1});
    withTrailingByte.push_back(0);
    Bytes numericName;
    StandardMessageCodec::encodeAppend(numericName, 5);
    StandardMessageCodec::encodeAppend(numericName, nullptr);
    const Bytes noArguments = StandardMessageCodec::encode("m");
    for (const Bytes& bytes : {Bytes{}, withTrailingByte, numericName, noArguments}) {
        // Fresh for each input, so that a text left by an earlier failure cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(StandardMethodCodec, EnvelopesRoundTrip) {
    const MethodResult results[] = {
        MethodResult::success(),
        MethodResult::success(EncodableList{1, 2.5, "x"}),
        MethodResult::error("denied", "no access", EncodableMap{{"path", "/x"}}),
        MethodResult::error("bare"),
    };
    for (const MethodResult& result : results) {
        const Bytes envelope = result.isSuccess()
                                   ? StandardMethodCodec::encodeSuccessEnvelope(result.value())
                                   : StandardMethodCodec::encodeErrorEnvelope(result.errorInfo());
        EXPECT_EQ(StandardMethodCodec::decodeEnvelope(envelope), result);
    }
    // Zero bytes are a valid reply meaning not implemented, whereas zero bytes as a method call
    // are an error.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}), MethodResult::notImplemented());
}

TEST(StandardMethodCodec, ErrorEnvelopeGoldenBytesWithEmptyMessageAsNull) {
    // 0x01 opens an error, 0x07 0x01 'e' is the code, and the two zeros are the null message and
    // the null details.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"e", "", nullptr}),
              (Bytes{0x01, 0x07, 0x01, 'e', 0x00, 0x00}));
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(true), (Bytes{0x00, 0x01}));
}

TEST(StandardMethodCodec, ErrorEnvelopeMayCarryAStackTrace) {
    Bytes envelope = StandardMethodCodec::encodeErrorEnvelope({"code", "message", 3});
    // A fourth value after code, message and details is accepted and dropped: the decoded result
    // equals one built without it.
    StandardMessageCodec::encodeAppend(envelope, "at somewhere");
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(envelope), MethodResult::error("code", "message", 3));
}

TEST(StandardMethodCodec, MalformedEnvelopesFail) {
    // All three values are present, so the type of the code is what makes the decode fail;
    // messageNotString is built the same way.
    Bytes codeNotString{0x01};
    StandardMessageCodec::encodeAppend(codeNotString, 1);
    StandardMessageCodec::encodeAppend(codeNotString, nullptr);
    StandardMessageCodec::encodeAppend(codeNotString, nullptr);
    Bytes messageNotString{0x01};
    StandardMessageCodec::encodeAppend(messageNotString, "c");
    StandardMessageCodec::encodeAppend(messageNotString, 2);
    StandardMessageCodec::encodeAppend(messageNotString, nullptr);
    // One trailing value passes as a stack trace, so it takes two to exceed the limit.
    Bytes twoStackTraces = StandardMethodCodec::encodeErrorEnvelope({"c", "m", nullptr});
    StandardMessageCodec::encodeAppend(twoStackTraces, "one");
    StandardMessageCodec::encodeAppend(twoStackTraces, "two");
    Bytes successWithTrailing = StandardMethodCodec::encodeSuccessEnvelope(1);
    successWithTrailing.push_back(0);

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"unknown kind", {0x02, 0x00}},
        {"success without value", {0x00}},
        {"error without details", {0x01, 0x07, 0x01, 'e', 0x00}},
        {"code not a string", codeNotString},
        {"message not a string", messageNotString},
        {"two stack traces", twoStackTraces},
        {"success with trailing byte", successWithTrailing},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

} // namespace
} // namespace vantrel::engine
