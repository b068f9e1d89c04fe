// A headless peer of the link: runs one connection service and reports on stdout, one JSON object
// per line (flushed at once), so scripts can drive two or more nodes and check what they exchange.
//
// Usage: peer_node --peer-id ID [--listen-host 127.0.0.1] [--port 0] [--name NAME]
//                  [--connect HOST:PORT:PEERID] [--send-text TEXT [--send-count N]] [--exit-after-ms N]
//
// Output lines:
//   {"event":"listening","port":N}                         once the server listens
//   {"event":"link","peerId":...,"state":...,...}           every link event
//   {"event":"connect","peerId":...,"ok":bool}              the result of --connect
//   {"event":"sent","messageId":...,"ok":bool}              the result of each --send-text message
// The node sends the text (N times with --send-count, as fast as the link takes them: a flood) once the
// --connect peer's hello has arrived; the peer's decisions come as link events. It exits cleanly on SIGTERM or
// SIGINT, when stdin (a pipe, socket or terminal) reaches its end, or after --exit-after-ms.
// Exit codes: 0 after a clean stop, 1 when it cannot listen, 2 on bad arguments.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "link/orvane_connection_service.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/stop_signals.h"
#include "utils/transfer_debug_log.h"

namespace {

using vantrel::Json;

// The line break is added before the write, so one call carries the whole line. The flush matters
// when stdout is a pipe, where output would otherwise sit in the buffer until it fills.
void printLine(const Json& line) {
    const std::string text = vantrel::compactJsonText(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Turns a missing value into JSON null, so the key stays in the line and a script can read it
// without first testing whether it exists.
template<class T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The same for optional enums. They need their own helper because the JSON library writes a plain
// enum as its number by default, while the output promises names.
template<class E>
Json nameOrNull(const std::optional<E>& value) {
    return value ? Json(std::string(vantrel::enumName(*value))) : Json(nullptr);
}

// Chunk payloads are reported by length: a line per chunk must stay small.
Json fileTransferJson(const vantrel::FileTransferEvent& transfer) {
    Json json = Json::object();
    json["type"] = std::string(vantrel::enumName(transfer.type));
    json["id"] = transfer.id;
    json["kind"] = nameOrNull(transfer.kind);
    json["fileName"] = orNull(transfer.fileName);
    json["bytes"] = orNull(transfer.bytes);
    json["timestamp"] = transfer.timestamp ? Json(transfer.timestamp->toIso8601()) : Json(nullptr);
    json["chunkIndex"] = orNull(transfer.chunkIndex);
    json["offset"] = orNull(transfer.offset);
    // This is the length of the Base64 text, not of the decoded chunk: 3 bytes of data count as 4
    // characters here.
    json["payloadLength"] = transfer.payloadBase64 ? Json(transfer.payloadBase64->size()) : Json(nullptr);
    json["relativePath"] = orNull(transfer.relativePath);
    json["fileCount"] = orNull(transfer.fileCount);
    json["accepted"] = orNull(transfer.accepted);
    json["reason"] = orNull(transfer.reason);
    return json;
}

// Writes the same set of keys for every event, with null where the event has no value. The avatar
// image is reported only as a flag, and a file transfer goes through fileTransferJson, which keeps
// chunk data out of the line.
Json linkEventJson(const vantrel::PeerLinkEvent& event) {
    Json json = Json::object();
    json["event"] = "link";
    json["peerId"] = event.peerId;
    json["state"] = std::string(vantrel::enumName(event.state));
    json["stableDeviceId"] = orNull(event.stableDeviceId);
    json["name"] = orNull(event.name);
    json["avatarAsset"] = orNull(event.avatarAsset);
    json["avatarImageProvided"] = event.avatarImageProvided;
    json["deviceName"] = orNull(event.deviceName);
    json["platform"] = nameOrNull(event.platform);
    json["port"] = orNull(event.port);
    json["message"] = event.message ? event.message->toJson() : Json(nullptr);
    json["fileTransfer"] = event.fileTransfer ? fileTransferJson(*event.fileTransfer) : Json(nullptr);
    return json;
}

// HOST:PORT:PEERID; the host may itself hold colons (an IPv6 address).
std::optional<vantrel::DiscoveredPeer> parseTarget(const QString& text) {
    // Splits from the right, since only the host may hold colons. In "fe80::1:4000:bob" the last
    // colon ends the port and the one before it ends the host, giving "fe80::1", 4000 and "bob". A
    // peer id with a colon can't be given: "host:4000:a:b" reads "a" as the port and is refused.
    const qsizetype peerSeparator = text.lastIndexOf(u':');
    // The guard avoids a search from -1, which Qt takes as "start at the last character" and which
    // would find the same colon again. The test below also refuses an empty host, where the
    // separator is at 0.
    const qsizetype portSeparator = peerSeparator > 0 ? text.lastIndexOf(u':', peerSeparator - 1) : -1;
    if (portSeparator <= 0) {
        return std::nullopt;
    }
    bool portOk = false;
    const int port = text.mid(portSeparator + 1, peerSeparator - portSeparator - 1).toInt(&portOk);
    const QString peerId = text.mid(peerSeparator + 1);
    // Port 0 is refused here although --port accepts it: it can ask for any free port when
    // listening, but names no port to connect to.
    if (!portOk || port < 1 || port > 65535 || peerId.isEmpty()) {
        return std::nullopt;
    }
    vantrel::DiscoveredPeer peer;
    peer.id = peerId.toStdString();
    // The argument carries just one id, so it fills both fields.
    peer.stableDeviceId = peer.id;
    peer.address = text.left(portSeparator).toStdString();
    peer.port = port;
    return peer;
}

// Stdin ends the node only when something holds it open on purpose (a pipe, a socket, a terminal);
// /dev/null or a file would end it at once.
bool stdinCanSignalEnd() {
    struct stat info {};
    // When stdin can't be examined, for example because it was closed, the node runs on without
    // watching it.
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return false;
    }
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(STDIN_FILENO) == 1;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the application object and the services because signalfd needs its signals
    // blocked in every thread, and threads inherit the mask of their creator. It is tied to the
    // event loop further down, by quitApplicationOnSignal().
    vantrel::StopSignals stopSignals;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Headless peer link node"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption peerIdOption(QStringLiteral("peer-id"), QStringLiteral("Own peer id."),
                                          QStringLiteral("ID"));
    const QCommandLineOption hostOption(QStringLiteral("listen-host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                        QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Profile name."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption connectOption(QStringLiteral("connect"), QStringLiteral("Peer to connect to."),
                                           QStringLiteral("HOST:PORT:PEERID"));
    const QCommandLineOption textOption(QStringLiteral("send-text"),
                                        QStringLiteral("Text message for the --connect peer."), QStringLiteral("TEXT"));
    const QCommandLineOption countOption(QStringLiteral("send-count"),
                                         QStringLiteral("How many times to send the text (default 1)."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption exitOption(QStringLiteral("exit-after-ms"), QStringLiteral("Stop after this time."),
                                        QStringLiteral("MS"));
    parser.addOptions(
        {peerIdOption, hostOption, portOption, nameOption, connectOption, textOption, countOption, exitOption});
    // parse() is used rather than process() because process() would end the program itself on an
    // error; this way the node prints its own message and returns 2. The price is that --help must
    // be handled by hand.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "peer_node: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        // showHelp() ends the program and does not return, so the required options are not checked
        // after --help.
        parser.showHelp(0);
    }

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    // Stays empty both when --connect is absent and when its text can't be parsed. The argument
    // check tells the two apart with isSet().
    std::optional<vantrel::DiscoveredPeer> target;
    if (parser.isSet(connectOption)) {
        target = parseTarget(parser.value(connectOption));
    }
    // Starts as true, unlike the other flags, because this option has no default to parse. Without
    // it the time is -1, meaning no limit, while a given 0 is valid and quits as soon as the event
    // loop runs.
    bool exitOk = true;
    const int exitAfterMs = parser.isSet(exitOption) ? parser.value(exitOption).toInt(&exitOk) : -1;
    bool countOk = false;
    const int sendCount = parser.value(countOption).toInt(&countOk);
    // All option rules are checked together before anything is opened. --send-text needs a valid
    // --connect target, as that is the peer it goes to, and --send-count must be at least 1 even
    // when no text is given.
    if (!parser.isSet(peerIdOption) || parser.value(peerIdOption).isEmpty() || !portOk || port < 0 || port > 65535 ||
        (parser.isSet(connectOption) && !target) || (parser.isSet(textOption) && !target) || !exitOk ||
        (parser.isSet(exitOption) && exitAfterMs < 0) || !countOk || sendCount < 1) {
        std::fputs("peer_node: bad arguments (see --help)\n", stderr);
        return 2;
    }

    const std::string peerId = parser.value(peerIdOption).toStdString();
    vantrel::SystemClock clock;
    vantrel::TransferDebugLog log(clock);
    vantrel::OrvaneConnectionConfig config;
    config.listenPort = port;
    config.bindAddresses = {parser.value(hostOption).toStdString()};
    vantrel::OrvaneConnectionService service(
        {.peerId = peerId,
         .stableDeviceId = "sd-" + peerId,
         .name = parser.isSet(nameOption) ? parser.value(nameOption).toStdString() : peerId,
         .avatarAsset = "",
         .avatarImageBase64 = ""},
        log, clock, config);

    bool textSent = false;
    // Subscribed before the service starts, so that no event from the start onwards is missed.
    const auto subscription = service.events().subscribe(&app, [&](const vantrel::PeerLinkEvent& event) {
        printLine(linkEventJson(event));
        // A connected state alone is not enough: the event must come from the --connect peer and
        // carry a stable device id, which is taken as the sign that its hello has arrived.
        const bool targetSaidHello = target && event.peerId == target->id &&
                                     event.state == vantrel::PeerLinkState::connected && event.stableDeviceId;
        if (!targetSaidHello || !parser.isSet(textOption) || textSent) {
            return;
        }
        // Set before the first send, so a further matching event, even one raised while sending,
        // can't begin a second batch.
        textSent = true;
        // The time keeps ids from separate runs apart, and the index keeps them apart within a
        // batch: a count of 3 gives the prefix followed by -0, -1 and -2, a count of 1 the bare
        // prefix.
        const std::string idPrefix = "local-" + std::to_string(clock.now().microsecondsSinceEpoch());
        for (int i = 0; i < sendCount; ++i) {
            vantrel::TransferMessage message;
            message.id = sendCount == 1 ? idPrefix : idPrefix + "-" + std::to_string(i);
            message.contactId = target->id;
            message.kind = vantrel::TransferKind::text;
            message.direction = vantrel::TransferDirection::outgoing;
            message.timestamp = clock.now();
            message.status = vantrel::TransferStatus::sending;
            message.text = parser.value(textOption).toStdString();
            // The loop doesn't wait for a send to finish before it starts the next, which is what
            // makes the flood. Each result is printed when its own send ends, so the callback
            // holds a copy of the id: `message` is gone by then.
            QCoro::connect(service.send(target->id, vantrel::MessagePacket{message}), &app, [id = message.id](bool ok) {
                printLine(Json{{"event", "sent"}, {"messageId", id}, {"ok", ok}});
            });
        }
    });

    QCoro::waitFor(service.start());
    // A port of 0 after the start means the server isn't listening. With --port 0 a successful
    // start reports the port actually chosen, so the two cases don't mix.
    if (service.port() == 0) {
        printLine(Json{{"event", "error"}, {"error", "listen_failed"}});
        return 1;
    }
    printLine(Json{{"event", "listening"}, {"port", service.port()}});

    if (!stopSignals.quitApplicationOnSignal()) {
        std::perror("peer_node: signalfd");
        return 1;
    }

    // Declared outside the block so that the notifier lives as long as the event loop; its
    // callback refers to this variable.
    std::optional<QSocketNotifier> stdinNotifier;
    if (stdinCanSignalEnd()) {
        stdinNotifier.emplace(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&*stdinNotifier, &QSocketNotifier::activated, &app, [&stdinNotifier]() {
            char buffer[4096];
            // What is read is thrown away, but it must be read, because the notifier fires again
            // as long as input is waiting. A result of 0 is the end of input and a negative one an
            // error; both stop the node. The notifier is switched off because an ended stdin stays
            // readable and would keep firing.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                stdinNotifier->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }
    if (exitAfterMs >= 0) {
        QTimer::singleShot(exitAfterMs, &app, &QCoreApplication::quit);
    }
    // Begun only after the listening line is out and the stop handling is in place. The result
    // arrives once the event loop runs; sending the text is left to the event subscription above.
    if (target) {
        QCoro::connect(service.connectToPeer(*target), &app, [peer = target->id](bool ok) {
            printLine(Json{{"event", "connect"}, {"peerId", peer}, {"ok", ok}});
        });
    }

    const int exitCode = app.exec();
    // Disposed of while the clock, the log and the subscription, which the service or its events
    // use, still exist.
    service.dispose();
    return exitCode;
}
