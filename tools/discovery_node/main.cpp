// A headless discovery node for the network namespace tests: one peer link server (so that probes
// get answers) and one discovery service with the sources chosen on the command line. Prints one
// JSON line per peer list: {"elapsedMs":..., "peers":[...]}.
//
// Discovery sends beacons, multicast and probes on every interface it sees, so the node refuses to
// run unless it is inside a network namespace of its own (see below).
//
// Usage: discovery_node --peer-id ID [--name NAME] [--listen-host ADDRESS] [--beacons] [--mdns]
//                       [--probe] [--exit-after-ms N]
// Exits 0 after --exit-after-ms or on SIGTERM/SIGINT, 2 on bad arguments, 3 outside a namespace.

#include <cstdio>
#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/enum_names.h"
#include "discovery/network_interface_lister.h"
#include "link/orvane_connection_service.h"
#include "discovery/tessary_discovery_service.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/network_namespace.h"
#include "utils/stop_signals.h"
#include "utils/transfer_debug_log.h"

namespace {

using vantrel::Json;

// The platform goes out as its enum name rather than a number, so a script reading the line
// doesn't depend on the order of the enum's values.
Json peerJson(const vantrel::DiscoveredPeer& peer) {
    return Json{{"id", peer.id},
                {"stableDeviceId", peer.stableDeviceId},
                {"name", peer.name},
                {"deviceName", peer.deviceName},
                {"platform", vantrel::enumName(peer.platform)},
                {"address", peer.address},
                {"port", peer.port}};
}

} // namespace

int main(int argc, char** argv) {
    // Keep this the first object in main. A signalfd only receives signals that are blocked in the
    // whole process, and a thread inherits the signal mask of the thread that starts it, so stop
    // handling comes before anything that could start one.
    vantrel::StopSignals stopSignals;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption peerIdOption(QStringLiteral("peer-id"), QStringLiteral("Peer id."), QStringLiteral("id"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Profile name."), QStringLiteral("name"),
                                        QStringLiteral("Node"));
    const QCommandLineOption listenHostOption(QStringLiteral("listen-host"), QStringLiteral("Link server address."),
                                              QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption beaconsOption(QStringLiteral("beacons"), QStringLiteral("Send and hear UDP beacons."));
    const QCommandLineOption mdnsOption(QStringLiteral("mdns"), QStringLiteral("Run multicast DNS."));
    const QCommandLineOption probeOption(QStringLiteral("probe"), QStringLiteral("Probe the subnet."));
    const QCommandLineOption exitAfterOption(QStringLiteral("exit-after-ms"), QStringLiteral("Run time (0: until signalled)."),
                                             QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({peerIdOption, nameOption, listenHostOption, beaconsOption, mdnsOption, probeOption,
                       exitAfterOption});
    parser.addHelpOption();
    // process() deals with --help and unknown options itself by ending the program, so the checks
    // below only see options that were declared above.
    parser.process(app);

    bool exitAfterOk = false;
    // The flag is needed because toInt() returns 0 for text such as "abc" too, and 0 is a valid
    // value here: it means run until signalled.
    const int exitAfterMs = parser.value(exitAfterOption).toInt(&exitAfterOk);
    const std::string peerId = parser.value(peerIdOption).toStdString();
    if (peerId.empty() || !exitAfterOk || exitAfterMs < 0) {
        std::fputs("discovery_node: --peer-id is required and --exit-after-ms must be a number\n", stderr);
        return 2;
    }
    // This check must stay ahead of the link server and the discovery service, so that a refused
    // run has opened no socket and sent nothing.
    if (!vantrel::runsInOwnNetworkNamespace()) {
        std::fputs("discovery_node: refusing to run discovery outside a network namespace of its own\n", stderr);
        return 3;
    }

    // These three are declared before the services that receive them, so they are destroyed after
    // those services.
    vantrel::SystemClock clock;
    vantrel::TransferDebugLog log(clock);
    vantrel::SystemNetworkInterfaceLister interfaces;
    const std::string name = parser.value(nameOption).toStdString();

    vantrel::OrvaneConnectionService::Config linkConfig;
    linkConfig.bindAddresses = {parser.value(listenHostOption).toStdString()};
    vantrel::OrvaneConnectionService link({peerId, "sd-" + peerId, name, "", ""}, log, clock, linkConfig);
    // Waits for the server's start to finish before the port is printed and before discovery,
    // which asks for that port, is created. The message goes to stderr because stdout carries only
    // the JSON peer lines.
    QCoro::waitFor(link.start());
    std::fprintf(stderr, "discovery_node %s: link server on port %d\n", peerId.c_str(), link.port());

    vantrel::DiscoveryConfig config;
    config.beacons = parser.isSet(beaconsOption);
    config.mdns = parser.isSet(mdnsOption);
    config.probe = parser.isSet(probeOption);
    // Peer id, "sd-" id and name repeat what the link server was given, so both describe one
    // device: --peer-id a gives "sd-a" in each. The port is passed as a callback that reads it
    // from the link when asked, so `link` has to outlive `discovery`.
    vantrel::OrvaneDiscoveryService discovery(
        peerId, "sd-" + peerId, name, "", "", [&link] { return link.port(); },
        vantrel::DiscoveryEnvironment{.clock = clock, .interfaces = interfaces},
        config);

    // Time counts from here, after the link server's start, so elapsedMs leaves out the time spent
    // setting that up.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QObject context;
    const auto subscription =
        discovery.peers().subscribe(&context, [&sinceStart](const vantrel::OrvaneDiscoveryService::PeerList& peers) {
            // "peers" starts as an explicit array so that an empty list prints as [] and not as
            // null.
            Json line{{"elapsedMs", sinceStart.elapsed()}, {"peers", Json::array()}};
            for (const auto& peer : peers) {
                line["peers"].push_back(peerJson(peer));
            }
            std::printf("%s\n", vantrel::compactJsonText(line).c_str());
            std::fflush(stdout);
        });

    if (!stopSignals.quitApplicationOnSignal()) {
        std::perror("discovery_node: signalfd");
        return 1;
    }
    if (exitAfterMs > 0) {
        QTimer::singleShot(exitAfterMs, &app, [] { QCoreApplication::quit(); });
    }

    // Scanning is set before discovery starts. The start itself is handed to the service's task
    // lifetime instead of being waited for, so main goes on to the event loop.
    discovery.setActiveScanning(config.probe);
    discovery.taskLifetime().start(discovery.start());
    const int result = QCoreApplication::exec();
    // Discovery goes first because its port callback still refers to the link.
    discovery.dispose();
    link.dispose();
    return result;
}
