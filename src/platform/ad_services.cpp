/*
 * Builds the ad services and wires them to one shared provider, bridge and network manager.
 * Members are created in the order the class declares them, and later ones take references to
 * earlier ones, so that order must hold; destruction runs in reverse.
 */
#include "platform/ad_services.h"

#include <QNetworkAccessManager>

#include "platform/ad_native_bridge.h"
#include "platform/ad_provider.h"
#include "platform/admob_event_reporter.h"
#include "platform/app_open_ad_service.h"
#include "platform/rewarded_ad_service.h"

namespace vantrel {

AdServices::AdServices(std::unique_ptr<AdProvider> provider, engine::BinaryMessenger& messenger, Clock& clock,
                       std::string temporaryFolder, AdSettings settings)
    : m_provider(provider ? std::move(provider) : std::make_unique<UnavailableAdProvider>()),
      m_bridge(std::make_unique<AdNativeBridge>(messenger)),
      m_network(std::make_unique<QNetworkAccessManager>()),
      m_appOpen(std::make_unique<AppOpenAdService>(*m_provider, *m_bridge, clock, settings.appOpenAdUnitId)),
      m_reporter(std::make_unique<AdMobEventReporter>(
          *m_network, clock,
          AdEventReporterSettings{settings.eventServiceBaseAddress, temporaryFolder, "linux", settings.sdkVersion})),
      m_rewarded(std::make_unique<RewardedAdService>(*m_provider, *m_appOpen, *m_reporter, *m_bridge, clock,
                                                     settings.rewardedAdUnitId, temporaryFolder)) {}

// Defined here because unique_ptr needs the complete service types to delete them, and the header
// only declares them.
AdServices::~AdServices() = default;

} // namespace vantrel
