/*
 * Checks how opening a link or a mail draft is sent to the host and how the reply becomes a
 * result. A test installs the answer it wants through serve, waits for the call and, where it
 * matters, looks at the recorded method and arguments. A reply of true gives true, a reply without
 * a value or a missing handler gives false, and an error reply is thrown as HostCallError.
 */
#include "platform/external_link_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/host_call_error.h"

namespace vantrel {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

class ExternalLinkServiceTest : public ::testing::Test {
protected:
    ExternalLinkServiceTest() { engine::BinaryMessenger::connectEnds(m_app, m_host); }

    // Calling this again replaces the handler on the same channel, so one test can go through
    // several answers. The recorded calls are not cleared in between.
    void serve(std::function<void(engine::MethodResultSink&)> answer) {
        engine::MethodChannel(m_host, "tessary/external_links")
            .setMethodCallHandler([this, answer](const engine::MethodCall& call,
                                                 std::unique_ptr<engine::MethodResultSink> result) {
                calls.push_back(call);
                answer(*result);
            });
    }

    engine::BinaryMessenger m_app;
    engine::BinaryMessenger m_host;
    ExternalLinkService service{m_app};
    std::vector<engine::MethodCall> calls;
};

// Turns the thrown error into its code so that it can be compared. A call that finishes without
// throwing gives an empty string, which cannot pass for an error code.
QCoro::Task<std::string> errorCodeOf(QCoro::Task<bool> open) {
    try {
        co_await open;
    } catch (const HostCallError& error) {
        co_return error.error().code;
    }
    co_return std::string();
}

TEST_F(ExternalLinkServiceTest, AHostWithoutLinksAnswersFalse) {
    EXPECT_FALSE(QCoro::waitFor(service.open(QUrl("https://example.org/a b"))));
    EXPECT_FALSE(QCoro::waitFor(service.openMail("help@example.org")));
}

TEST_F(ExternalLinkServiceTest, TheHostAnswerDecides) {
    serve([](engine::MethodResultSink& result) { result.success(EncodableValue(true)); });
    EXPECT_TRUE(QCoro::waitFor(service.open(QUrl("https://example.org/ä ö?q=1"))));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "open");
    // The URL arrives percent-encoded as UTF-8, with "ä" as %C3%A4 and the space as %20, while the
    // query is left as it was.
    EXPECT_EQ(calls[0].arguments,
              EncodableValue(EncodableMap{{"url", "https://example.org/%C3%A4%20%C3%B6?q=1"}}));

    serve([](engine::MethodResultSink& result) { result.success(); });
    EXPECT_FALSE(QCoro::waitFor(service.open(QUrl("https://example.org"))));

    serve([](engine::MethodResultSink& result) { result.error("launch_failed"); });
    EXPECT_EQ(QCoro::waitFor(errorCodeOf(service.open(QUrl("https://example.org")))), "launch_failed");
}

TEST_F(ExternalLinkServiceTest, FeedbackMailIsFormEncoded) {
    serve([](engine::MethodResultSink& result) { result.success(EncodableValue(true)); });
    EXPECT_TRUE(QCoro::waitFor(service.openMail("help@example.org")));
    ASSERT_EQ(calls.size(), 1u);
    // In the query a space is written as "+", unlike the %20 used for links. The body ends with
    // two encoded line feeds after the version, so this string must change with the version text.
    const std::string expected = "mailto:help@example.org?subject=Vantrel+Feedback&body=App+Version%3A+1.0.9%0A%0A";
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap{{"url", EncodableValue(expected)}}));
}

} // namespace
} // namespace vantrel
