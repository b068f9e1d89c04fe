/*
 * Checks that the window brightness goes to the host when it differs from the last value the
 * service sent. Two connected messengers stand for the app and host ends, and the fixture records
 * what the host receives. Until serve is called the host end has no handler, which the second test
 * relies on.
 */
#include "platform/appearance_service.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace vantrel {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

class AppearanceServiceTest : public ::testing::Test {
protected:
    AppearanceServiceTest() { engine::BinaryMessenger::connectEnds(m_app, m_host); }

    void serve() {
        // The channel object is a temporary, but its handler stays registered on m_host after it
        // is gone.
        engine::MethodChannel(m_host, "tessary/appearance")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.push_back(call);
                    result->error("window_gone"); // errors are ignored
                });
    }

    engine::BinaryMessenger m_app;
    engine::BinaryMessenger m_host;
    AppearanceService service{m_app};
    std::vector<engine::MethodCall> calls;
};

TEST_F(AppearanceServiceTest, SendsOnlyChanges) {
    serve();
    QCoro::waitFor(service.syncWindowBrightness(Brightness::dark));
    QCoro::waitFor(service.syncWindowBrightness(Brightness::dark)); // unchanged despite the failed call
    QCoro::waitFor(service.syncWindowBrightness(Brightness::light));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "setBrightness");
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap{{"brightness", "dark"}}));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap{{"brightness", "light"}}));

    // A second engine's service keeps its own memory: its first sync reaches the host.
    AppearanceService other(m_app);
    // Light is also the last value the first service sent, so a memory shared between instances
    // would drop this call and leave the count at 2.
    QCoro::waitFor(other.syncWindowBrightness(Brightness::light));
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(AppearanceServiceTest, AHostWithoutTheChannelIsIgnored) {
    QCoro::waitFor(service.syncWindowBrightness(Brightness::dark));
    serve();
    QCoro::waitFor(service.syncWindowBrightness(Brightness::dark)); // already sent once
    // The first sync found no handler, yet dark counts as sent and is not repeated once the host
    // can answer.
    EXPECT_TRUE(calls.empty());
    QCoro::waitFor(service.syncWindowBrightness(Brightness::light));
    EXPECT_EQ(calls.size(), 1u);
}

} // namespace
} // namespace vantrel
