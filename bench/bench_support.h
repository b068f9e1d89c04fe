#pragma once

// What the two-process benchmarks share: folders under one root, no network interfaces, waiting on
// the event loop, the resident-size figures of /proc/self, and a child process that is this program
// run again with a role, talking in lines on its standard output.

#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "discovery/network_interface_lister.h"
#include "engine/binary_messenger.h"
#include "platform/device_info_service.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace vantrel::bench {

// The platform folders as subfolders of one root, made at once.
class RootedFolders final : public PlatformFolders {
public:
    explicit RootedFolders(std::string root) : m_root(std::move(root)) {
        for (const char* name : {"AppSupport", "Documents", "Downloads", "Pictures", "Videos", "Temporary"}) {
            QDir().mkpath(QString::fromStdString(in(name)));
        }
    }
    std::string appSupport() const override { return in("AppSupport"); }
    std::string documents() const override { return in("Documents"); }
    std::string downloads() const override { return in("Downloads"); }
    std::string pictures() const override { return in("Pictures"); }
    std::string videos() const override { return in("Videos"); }
    std::string temporary() const override { return in("Temporary"); }

private:
    std::string in(const char* name) const { return m_root + "/" + name; }
    std::string m_root;
};

class NoInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {}; }
};

// Runs the event loop until `done` or the limit; the loop sleeps while nothing happens.
inline bool runUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop when the limit passes with nothing else happening.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(limitMs);
    QEventLoop loop;
    while (!done() && timer.elapsed() < limitMs) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// The peak RSS starts again from the current RSS.
inline void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One application instance on 127.0.0.1 with everything under `root` and discovery off, listening once
// it is made; its playback opens files with `mediaPlayers` when given.
struct LocalApp {
    explicit LocalApp(const std::string& root, MediaPlayerFactory mediaPlayers = {}) : folders(root) {
        AppStateDependencies dependencies{clock, folders, messenger, transferLog, deviceInfo, interfaces};
        dependencies.mediaPlayers = std::move(mediaPlayers);
        dependencies.connection.listenPort = 0;
        dependencies.connection.bindAddresses = {"127.0.0.1"};
        dependencies.discovery.beacons = false;
        dependencies.discovery.mdns = false;
        dependencies.discovery.probe = false;
        state = std::make_unique<AppState>(std::move(dependencies));
        runUntil([this] { return state->testAccess().connectionService().port() != 0; }, 10000);
    }
    ~LocalApp() {
        if (state) {
            state->dispose();
        }
    }

    SystemClock clock;
    RootedFolders folders;
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoInterfaces interfaces;
    std::unique_ptr<AppState> state;
};

// This program run again with a role; it answers in lines on its standard output.
struct Child {
    QProcess process;
    QByteArray buffer;

    void start(const QStringList& arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        process.waitForStarted();
    }
    // The next line starting with `prefix` (others are skipped), waiting on the event loop.
    std::optional<QByteArray> line(const QByteArray& prefix, int limitMs) {
        std::optional<QByteArray> found;
        runUntil(
            [&] {
                buffer += process.readAllStandardOutput();
                qsizetype end;
                while ((end = buffer.indexOf('\n')) >= 0) {
                    const QByteArray text = buffer.left(end);
                    buffer.remove(0, end + 1);
                    if (text.startsWith(prefix)) {
                        found = text;
                        return true;
                    }
                }
                return process.state() == QProcess::NotRunning;
            },
            limitMs);
        return found;
    }
};

} // namespace vantrel::bench
