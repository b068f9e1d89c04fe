/*
 * Checks which addresses the channel passes to the desktop's opener. Refused addresses and
 * malformed arguments alike are answered with a success carrying false, not with an error. A
 * method name other than the served one is not implemented.
 */
#include "host/external_links_channel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

TEST(ExternalLinksChannelTest, OpensOnlyWebAndMailAddresses) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    FakeLinkOpener opener;
    const ExternalLinksChannel channel(engine.hostMessenger(), opener);

    struct Case {
        EncodableValue arguments;
        bool opens;
    };
    const std::vector<Case> cases = {
        {mapOf({{"url", "https://example.org/path?q=1"}}), true},
        {mapOf({{"url", "http://example.org"}}), true},
        {mapOf({{"url", "mailto:?subject=Vantrel+Feedback&body=App"}}), true},
        {mapOf({{"url", "file:///etc/passwd"}}), false},
        {mapOf({{"url", "javascript:alert(1)"}}), false},
        {mapOf({{"url", "https://"}}), false},
        {mapOf({{"url", ""}}), false},
        {mapOf({{"url", 7}}), false},
        {mapOf({}), false},
        {EncodableValue(), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        opener.opened.clear();
        EXPECT_EQ(callHost(engine, ExternalLinksChannel::kName, "open", row.arguments),
                  MethodResult::success(row.opens));
        // A refused address must not reach the opener at all; the reply alone would not show that.
        EXPECT_EQ(opener.opened.size(), row.opens ? 1u : 0u);
    }

    opener.answer = false; // no browser took it
    EXPECT_EQ(callHost(engine, ExternalLinksChannel::kName, "open", mapOf({{"url", "https://example.org"}})),
              MethodResult::success(false));
    EXPECT_TRUE(callHost(engine, ExternalLinksChannel::kName, "launch", mapOf({})).isNotImplemented());
}

} // namespace
} // namespace vantrel
