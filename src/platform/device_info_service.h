#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "utils/owned_task.h"

namespace vantrel::engine {
class BinaryMessenger;
}

namespace vantrel {

class Clock;

// The device label (the default profile name and the device name that discovery carries) and the
// stable device id derived from a hardware fingerprint that the host may give. One per engine.
class DeviceInfoService {
public:
    // Returns a uniform integer in [0, bound).
    using RandomBelow = std::function<std::uint32_t(std::uint32_t bound)>;

    static constexpr std::string_view kChannel = "tessary/device_info";
    static constexpr std::string_view kFingerprintMethod = "hardwareFingerprint";
    // Each start-up step is bounded so a silent host never delays start-up.
    static constexpr std::chrono::milliseconds kStepLimit{800};

    // Without `random` the platform's secure generator is used.
    DeviceInfoService(engine::BinaryMessenger& messenger, Clock& clock, RandomBelow random = {});

    // Stores a fresh fallback label unless one is stored already.
    void ensureFallbackLabel();
    // Asks the host for the hardware fingerprint, then stores a newly computed label. Never fails.
    OwnedTask<> initialize();

    // The stored label, or a fresh fallback (not stored) while none is.
    std::string label() const;
    // "sd-windows-" and 12 characters of [0-9a-z], or "" without a fingerprint.
    std::string stableDeviceIdFromHardware() const;

    static std::string formatStableDeviceId(std::string_view fingerprint);

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    std::string fallbackLabel() const;
    std::string randomSuffix() const;
    OwnedTask<> initializeHardwareFingerprint();

    engine::BinaryMessenger& m_messenger;
    Clock& m_clock;
    RandomBelow m_random;
    std::string m_label;
    std::string m_hardwareFingerprint;
    TaskLifetime m_tasks; // last: the start-up steps store into the members above
};

} // namespace vantrel
