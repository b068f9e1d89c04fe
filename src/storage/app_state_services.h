#pragma once

namespace vantrel {
namespace engine {
class BinaryMessenger;
}

class Clock;
class DeviceInfoService;
class NetworkInterfaceLister;
class PlatformFolders;
class StateChanges;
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
    // Every change of observable state is announced here; AppState tells the views.
    StateChanges& changes;
};

} // namespace vantrel
