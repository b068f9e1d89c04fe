#pragma once

#include <functional>

namespace vantrel {
namespace engine {
class BinaryMessenger;
}

class Clock;
class DeviceInfoService;
class NetworkInterfaceLister;
class PlatformFolders;
class TransferDebugLog;

// What every part of the state hub reaches: time, folders, the host's channels, the transfer log,
// the device identity and the interface list. AppState builds it once; tests build it from fakes.
struct AppStateServices {
    Clock& clock;
    PlatformFolders& folders;
    engine::BinaryMessenger& messenger; // the application's end: host calls ("tessary/file_actions", ...)
    TransferDebugLog& transferLog;
    DeviceInfoService& deviceInfo;
    const NetworkInterfaceLister& interfaces;
    // Ends every change of observable state: one notification of the views (AppState::notifyListeners).
    std::function<void()> notify;
};

} // namespace vantrel
