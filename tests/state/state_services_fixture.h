#pragma once

#include <functional>
#include <vector>

#include "engine/binary_messenger.h"
#include "platform/device_info_service.h"
#include "discovery/network_interface_lister.h"
#include "app/app_state.h"
#include "cloud/secret_store.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "support/fake_clock.h"
#include "support/fake_platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

// No interfaces at all: nothing can reach a network.
class NoNetworkInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {}; }
};

// The shared services of the state hub built from fakes, counting notifications.
struct StateServicesFixture {
    FakeClock clock;
    FakePlatformFolders folders;
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoNetworkInterfaces interfaces;
    StateChanges changes;
    int notifications = 0;
    AppStateServices services{clock, folders, messenger, transferLog, deviceInfo, interfaces, changes};

    StateServicesFixture() {
        QObject::connect(&changes, &StateChanges::announced, [this] { ++notifications; });
    }
};

// AppState's dependencies from the fixture: the link on 127.0.0.1 (any free port) and every discovery
// source off, so nothing reaches a network.
inline AppStateDependencies loopbackDependencies(StateServicesFixture& fixture) {
    AppStateDependencies dependencies{fixture.clock,       fixture.folders,    fixture.messenger,
                                      fixture.transferLog, fixture.deviceInfo, fixture.interfaces};
    dependencies.connection.listenPort = 0;
    dependencies.connection.bindAddresses = {"127.0.0.1"};
    dependencies.discovery.beacons = false;
    dependencies.discovery.mdns = false;
    dependencies.discovery.probe = false;
    // The cloud accounts' secrets stay in memory: no test touches the user's keyring.
    dependencies.cloud.secrets = std::make_unique<MemorySecretStore>();
    return dependencies;
}

} // namespace vantrel
