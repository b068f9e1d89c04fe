/*
 * Checks the device id made from a hardware fingerprint, the fallback label, and the request that
 * fetches the fingerprint from the host. The id test calls a static function, while the others
 * build a service on the app messenger, some with a handler on the host side. Passing a number
 * source to the constructor makes labels predictable, and the fake clock lets the time limit pass
 * without real waiting.
 */
#include "platform/device_info_service.h"

#include <regex>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

class DeviceInfoServiceTest : public ::testing::Test {
protected:
    engine::Engine m_engine{engine::EntryPointRegistry{}};
    FakeClock m_clock;
};

TEST_F(DeviceInfoServiceTest, StableIdFollowsTheTwoAccumulatorHash) {
    // The exact id is pinned because a changed hash would give the same fingerprint a different
    // id.
    EXPECT_EQ(DeviceInfoService::formatStableDeviceId("abc"), "sd-windows-7aigaz177bcc");
    EXPECT_EQ(DeviceInfoService::formatStableDeviceId("  abc \n"), "sd-windows-7aigaz177bcc");
    // A fingerprint that is blank after trimming gives an empty id, not a prefix followed by the
    // hash of nothing.
    EXPECT_EQ(DeviceInfoService::formatStableDeviceId(" \t "), "");
    EXPECT_EQ(DeviceInfoService::formatStableDeviceId(""), "");
    // Characters above U+00FF combine their whole code unit, so they differ from their low byte.
    EXPECT_NE(DeviceInfoService::formatStableDeviceId("\xE4\xB8\x80"), DeviceInfoService::formatStableDeviceId("\x01"));
    const std::regex shape("sd-windows-[0-9a-z]{12}");
    // Even a one-letter fingerprint has to fill all twelve places after the prefix.
    for (const char* fingerprint : {"a", "zz", "machine-42", "\xE4\xB8\xAD\xE6\x96\x87", "x"}) {
        EXPECT_TRUE(std::regex_match(DeviceInfoService::formatStableDeviceId(fingerprint), shape)) << fingerprint;
    }
}

TEST_F(DeviceInfoServiceTest, LabelsAreWindowsAndEightDigits) {
    std::uint32_t next = 42;
    DeviceInfoService service(m_engine.appMessenger(), m_clock, [&next](std::uint32_t bound) {
        // A draw below this bound fits in eight digits, and smaller ones are padded, so 42 becomes
        // "00000042".
        EXPECT_EQ(bound, 100'000'000u);
        return next++;
    });
    // Before any label is stored each read yields new digits.
    EXPECT_EQ(service.label(), "Windows-00000042");
    EXPECT_EQ(service.label(), "Windows-00000043");
    service.ensureFallbackLabel();
    // The two reads used 42 and 43, and ensureFallbackLabel then drew and stored 44. Its second
    // call finds a stored label and draws nothing.
    EXPECT_EQ(service.label(), "Windows-00000044");
    service.ensureFallbackLabel();
    EXPECT_EQ(service.label(), "Windows-00000044");
}

TEST_F(DeviceInfoServiceTest, InitializeWithoutHostHandlerLeavesNoFingerprintAndANewLabel) {
    std::uint32_t next = 1;
    DeviceInfoService service(m_engine.appMessenger(), m_clock, [&next](std::uint32_t) { return next++; });
    service.ensureFallbackLabel();
    QCoro::waitFor(service.initialize());
    EXPECT_EQ(service.stableDeviceIdFromHardware(), "");
    // ensureFallbackLabel took 1, so the 2 shows that initialize did not keep the label stored
    // before it.
    EXPECT_EQ(service.label(), "Windows-00000002");
}

TEST_F(DeviceInfoServiceTest, InitializeTakesATrimmedFingerprintFromTheHost) {
    engine::MethodChannel host(m_engine.hostMessenger(), "tessary/device_info");
    host.setMethodCallHandler([](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
        EXPECT_EQ(call.method, "hardwareFingerprint");
        result->success(engine::EncodableValue(std::string("  abc  ")));
    });
    DeviceInfoService service(m_engine.appMessenger(), m_clock);
    QCoro::waitFor(service.initialize());
    EXPECT_EQ(service.stableDeviceIdFromHardware(), "sd-windows-7aigaz177bcc");
}

TEST_F(DeviceInfoServiceTest, InitializeGivesUpWhenTheHostDoesNotAnswerInTime) {
    engine::MethodChannel host(m_engine.hostMessenger(), "tessary/device_info");
    std::unique_ptr<engine::MethodResultSink> pending;
    host.setMethodCallHandler([&pending](const engine::MethodCall&, std::unique_ptr<engine::MethodResultSink> result) {
        pending = std::move(result); // answered only after the limit
    });
    DeviceInfoService service(m_engine.appMessenger(), m_clock);
    auto task = service.initialize();
    QCoreApplication::processEvents(); // delivers the call to the host
    // An assertion that ends the test is needed because pending is dereferenced below.
    ASSERT_NE(pending, nullptr);
    // The clock moves after the call was delivered, so the limit ends a request that the host is
    // still holding.
    m_clock.advance(DeviceInfoService::kStepLimit);
    QCoro::waitFor(std::move(task));
    // The late reply has to be dropped; if it were accepted, the id below would not be empty.
    pending->success(engine::EncodableValue(std::string("late")));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.stableDeviceIdFromHardware(), "");
    EXPECT_TRUE(service.label().starts_with("Windows-"));
}

} // namespace
} // namespace vantrel
