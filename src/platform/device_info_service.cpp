/*
 * Makes a device label from a random number and a stable id from a fingerprint text that the host
 * supplies. initialize() asks the host first, within a time limit, and keeps an answer that is not
 * blank; failures are logged and end there, and the label is computed afterwards either way. The
 * label does not depend on the fingerprint. The id is computed from it on request, so it is empty
 * until a fingerprint is stored and the same for the same text.
 */
#include "platform/device_info_service.h"

#include <cstdio>

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QString>

#include "engine/method_channel.h"
#include "models/local_platform.h"
#include "utils/clock.h"
#include "utils/fnv_hash.h"
#include "utils/with_timeout.h"

Q_LOGGING_CATEGORY(lcDeviceInfo, "vantrel.deviceinfo")

namespace vantrel {
namespace {

constexpr std::uint32_t kSecondAccumulatorSeed = 0x1F2BE47Cu;
constexpr std::size_t kStableSuffixLength = 12;
constexpr std::uint32_t kSuffixRange = 100'000'000; // 8 decimal digits

// Each remainder goes in front of the digits found so far: 71 gives "z" (35), then "1", so "1z".
// The loop body runs once even for 0, which gives "0" and not an empty text.
std::string base36(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    return text;
}

} // namespace

DeviceInfoService::DeviceInfoService(engine::BinaryMessenger& messenger, Clock& clock, RandomBelow random)
    : m_messenger(messenger), m_clock(clock), m_random(std::move(random)) {
    if (!m_random) {
        m_random = [](std::uint32_t bound) { return QRandomGenerator::system()->bounded(bound); };
    }
}

void DeviceInfoService::ensureFallbackLabel() {
    if (m_label.empty()) {
        m_label = fallbackLabel();
    }
}

OwnedTask<> DeviceInfoService::initialize() {
    // Whatever comes of this, the label is then replaced, even one that ensureFallbackLabel()
    // stored, so a label read earlier can differ from one read later.
    co_await initializeHardwareFingerprint();
    // Computing the label cannot block on this platform, so it needs no time limit of its own.
    m_label = fallbackLabel();
}

std::string DeviceInfoService::label() const {
    return m_label.empty() ? fallbackLabel() : m_label;
}

std::string DeviceInfoService::stableDeviceIdFromHardware() const {
    return formatStableDeviceId(m_hardwareFingerprint);
}

std::string DeviceInfoService::formatStableDeviceId(std::string_view fingerprint) {
    const QString text = QString::fromUtf8(fingerprint.data(), static_cast<qsizetype>(fingerprint.size()));
    // The result is a view into `text`, which therefore has to be a named value that lives until
    // the hashing is done.
    const QStringView trimmed = trimmedForHash(text);
    // Hashing a blank text would give the same id to each device without a fingerprint, so there
    // is no id at all.
    if (trimmed.isEmpty()) {
        return {};
    }
    std::string suffix = base36(fnv1aUtf16(trimmed)) + base36(fnv1aUtf16(trimmed, kSecondAccumulatorSeed));
    // Each 32-bit hash has 1 to 7 digits in base 36, so the joined text has 2 to 14. With 7 + 7
    // the last two are cut off; with 5 + 6 one "0" is added.
    suffix.resize(kStableSuffixLength, '0');
    return "sd-" + std::string(local_platform::kOperatingSystemKey) + "-" + suffix;
}

std::string DeviceInfoService::fallbackLabel() const {
    return std::string(local_platform::kPlatformType) + "-" + randomSuffix();
}

std::string DeviceInfoService::randomSuffix() const {
    char digits[16];
    // The remainder keeps an injected generator that ignores its bound within 8 digits; 42 becomes
    // "00000042".
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(m_random(kSuffixRange) % kSuffixRange));
    return digits;
}

OwnedTask<> DeviceInfoService::initializeHardwareFingerprint() {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    std::optional<engine::MethodResult> answer;
    try {
        answer = co_await withTimeout(m_clock, kStepLimit, channel.invokeMethod(std::string(kFingerprintMethod)));
    } catch (const std::exception& error) {
        qCInfo(lcDeviceInfo, "hardware fingerprint request failed: %s", error.what());
        co_return;
    }
    if (!answer) {
        qCInfo(lcDeviceInfo, "hardware fingerprint request timed out");
        co_return;
    }
    if (!answer->isSuccess()) {
        qCInfo(lcDeviceInfo, "the host gives no hardware fingerprint (%s)",
               answer->isNotImplemented() ? "not implemented" : answer->errorCode().c_str());
        co_return;
    }
    const std::string* text = answer->value().asString();
    if (text == nullptr) {
        co_return;
    }
    const QString answerText = QString::fromStdString(*text);
    const QStringView trimmed = trimmedForHash(answerText);
    // A blank answer leaves the stored fingerprint as it was, like the early returns above.
    if (!trimmed.isEmpty()) {
        m_hardwareFingerprint = trimmed.toString().toStdString();
    }
}

} // namespace vantrel
