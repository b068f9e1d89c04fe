#pragma once

#include <memory>
#include <string>

class QNetworkAccessManager;

namespace vantrel::engine {
class BinaryMessenger;
}

namespace vantrel {

class AdMobEventReporter;
class AdNativeBridge;
class AdProvider;
class AppOpenAdService;
class Clock;
class RewardedAdService;

// Settings of the build: the SDK's ad units and where ad events go.
struct AdSettings {
    std::string appOpenAdUnitId;
    std::string rewardedAdUnitId;
    // The ad-event collection service (HTTPS); empty on builds without ads.
    std::string eventServiceBaseAddress;
    std::string sdkVersion;
};

// The ad services of one engine, over the platform's mobile-ads SDK (none here: see
// UnavailableAdProvider) and the host's "tessary/ads" channel.
class AdServices {
public:
    // `provider` null: the platform has no SDK.
    AdServices(std::unique_ptr<AdProvider> provider, engine::BinaryMessenger& messenger, Clock& clock,
               std::string temporaryFolder, AdSettings settings);
    ~AdServices();
    AdServices(const AdServices&) = delete;
    AdServices& operator=(const AdServices&) = delete;

    AppOpenAdService& appOpen() { return *m_appOpen; }
    RewardedAdService& rewarded() { return *m_rewarded; }

private:
    std::unique_ptr<AdProvider> m_provider;
    std::unique_ptr<AdNativeBridge> m_bridge;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AppOpenAdService> m_appOpen;
    std::unique_ptr<AdMobEventReporter> m_reporter;
    std::unique_ptr<RewardedAdService> m_rewarded;
};

} // namespace vantrel
