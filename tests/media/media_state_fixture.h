#pragma once

#include <memory>
#include <string>

#include <QDir>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "engine/binary_messenger.h"
#include "media/media_test_support.h"
#include "platform/device_info_service.h"
#include "state/state_services_fixture.h"
#include "support/fake_clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace vantrel::media_test {

// Every platform folder below one durable folder (outside the system's temporary folder, which the
// library treats as a temporary area).
class DurablePlatformFolders final : public PlatformFolders {
public:
    DurablePlatformFolders() {
        for (const char* name : {"AppSupport", "Documents", "Downloads", "Pictures", "Videos", "Temporary"}) {
            QDir().mkpath(QString::fromStdString(m_root.filePath(name)));
        }
    }
    std::string appSupport() const override { return m_root.filePath("AppSupport"); }
    std::string documents() const override { return m_root.filePath("Documents"); }
    std::string downloads() const override { return m_root.filePath("Downloads"); }
    std::string pictures() const override { return m_root.filePath("Pictures"); }
    std::string videos() const override { return m_root.filePath("Videos"); }
    std::string temporary() const override { return m_root.filePath("Temporary"); }
    std::string root() const { return m_root.path(); }

private:
    DurableFolder m_root;
};

// An AppState with the real media library over durable folders, the link on 127.0.0.1 and discovery
// off. The start-up sequence waits for the fake clock, so it never runs unless a test advances it.
// `adProvider`: a mobile-ads SDK for the ad services (none: the platform has none); its event reports
// go to a closed port of 127.0.0.1.
struct MediaStateFixture {
    explicit MediaStateFixture(std::unique_ptr<AdProvider> adProvider = nullptr) {
        AppStateDependencies dependencies{clock, folders, messenger, transferLog, deviceInfo, interfaces};
        dependencies.adProvider = std::move(adProvider);
        dependencies.ads.eventServiceBaseAddress = "http://127.0.0.1:9";
        dependencies.connection.listenPort = 0;
        dependencies.connection.bindAddresses = {"127.0.0.1"};
        dependencies.discovery.beacons = false;
        dependencies.discovery.mdns = false;
        dependencies.discovery.probe = false;
        state = std::make_unique<AppState>(std::move(dependencies));
        // Each change the components announce, as it happens (the views hear them once per frame).
        QObject::connect(&state->testAccess().services().changes, &StateChanges::announced, state.get(),
                         [this] { ++notifications; });
    }

    FakeClock clock;
    DurablePlatformFolders folders;
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoNetworkInterfaces interfaces;
    int notifications = 0;
    std::unique_ptr<AppState> state;
};

} // namespace vantrel::media_test
