// A headless browser-transfer session for scripts and tests: starts the session service over a data
// folder, shares the given files, moves finished uploads into a receive folder the way the application
// does, and prints one JSON line with the session's address, code and port, then one JSON line per
// event. Stops on SIGTERM or SIGINT.
//
// The session listens on every address, so the node refuses to run unless it is inside a network
// namespace of its own.
//
// Usage: web_transfer_node --data DIR [--share FILE]... [--receive DIR] [--port N]
// Exits 0 when stopped, 1 when no session could start, 2 on bad arguments, 3 outside a namespace.

#include <cstdio>
#include <filesystem>
#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "discovery/network_interface_lister.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/network_namespace.h"
#include "utils/stop_signals.h"
#include "utils/task_lifetime.h"
#include "web/web_archive_writer.h"
#include "web/web_transfer_session_service.h"
#include "web/web_upload_mover.h"

namespace {

using vantrel::Json;

void printLine(const Json& line) {
    std::printf("%s\n", vantrel::compactJsonText(line).c_str());
    std::fflush(stdout);
}

// The path is the one held by the record passed in, so the same upload shows its first location in
// "fileUploaded" and its new one in "uploadMoved" after a successful move.
Json fileJson(const vantrel::WebTransferReceivedFile& file) {
    return Json{{"id", file.id}, {"name", file.name}, {"bytes", file.bytes}, {"path", file.path}};
}

// The file and folder are taken by value because the coroutine outlives the event that started it,
// and its frame needs copies of its own. The session is only referenced, so it must still exist
// when the move ends.
QCoro::Task<> moveUpload(vantrel::WebTransferSessionService& session, vantrel::WebTransferReceivedFile file,
                         std::string receiveFolder) {
    const auto moved = co_await vantrel::moveUploadInto(file, receiveFolder);
    if (moved) {
        // The session learns the new place before the line is printed, so a script that reacts to
        // the line finds the session already updated. After a failed move the record keeps its old
        // path and the line says "moved": false.
        session.updateReceivedFileLocation(file.id, moved->bytes, moved->path);
        file.path = moved->path;
        file.bytes = moved->bytes;
    }
    printLine(Json{{"event", "uploadMoved"}, {"moved", moved.has_value()}, {"file", fileJson(file)}});
}

} // namespace

int main(int argc, char** argv) {
    vantrel::StopSignals stopSignals;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Application data folder."),
                                        QStringLiteral("dir"));
    const QCommandLineOption shareOption(QStringLiteral("share"), QStringLiteral("A file to offer (repeatable)."),
                                         QStringLiteral("file"));
    const QCommandLineOption receiveOption(QStringLiteral("receive"),
                                           QStringLiteral("Folder that finished uploads move into."), QStringLiteral("dir"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to try first."),
                                        QStringLiteral("port"), QStringLiteral("45324"));
    parser.addOptions({dataOption, shareOption, receiveOption, portOption});
    parser.addHelpOption();
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const std::string dataFolder = parser.value(dataOption).toStdString();
    // The upper limit makes the later cast to 16 bits exact; without it 65537 would turn into port
    // 1. Negative numbers are already refused by toUInt().
    if (dataFolder.empty() || !portOk || port > 65535) {
        std::fputs("web_transfer_node: --data is required and --port must be a port number\n", stderr);
        return 2;
    }
    if (!vantrel::runsInOwnNetworkNamespace()) {
        std::fputs("web_transfer_node: refusing to listen on every address outside a network namespace of its own\n",
                   stderr);
        return 3;
    }
    // Done before the session starts, so a failure here can return with nothing to dispose of.
    if (!stopSignals.quitApplicationOnSignal()) {
        std::perror("web_transfer_node: signalfd");
        return 1;
    }

    vantrel::SystemClock clock;
    vantrel::SystemNetworkInterfaceLister interfaces;
    vantrel::WebTransferConfig config;
    config.preferredPort = static_cast<std::uint16_t>(port);
    vantrel::WebTransferSessionService session(
        vantrel::WebTransferEnvironment{clock, interfaces, vantrel::zipArchiveWriter()},
        config);
    // Blocks until the start has finished, because the address, code and port printed next are
    // read from the started session.
    if (!QCoro::waitFor(session.start(dataFolder))) {
        std::fputs("web_transfer_node: no session (no private LAN address, or no port)\n", stderr);
        return 1;
    }
    // Printed before the shared files are added, so a script that has read this line can't assume
    // that they are offered yet.
    printLine(Json{{"url", session.sessionUrl().value_or("")}, {"code", session.token().value_or("")}, {"port", session.port()}});

    for (const QString& shared : parser.values(shareOption)) {
        const std::filesystem::path path(shared.toStdString());
        // With an error code file_size() doesn't throw, but returns the largest unsigned value on
        // failure. The check turns that into a size of 0, and the file is still passed on to the
        // session.
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path, error);
        QCoro::waitFor(session.addSharedFile(path.string(), path.filename().string(),
                                             error ? 0 : static_cast<std::int64_t>(bytes)));
    }

    // Empty when --receive is not given; uploads are then reported and left where the session put
    // them.
    const std::string receiveFolder = parser.value(receiveOption).toStdString();
    // Declared after `session`, so it is destroyed before it: the moves it runs hold a reference
    // to the session.
    vantrel::TaskLifetime lifetime;
    QObject context;
    // Subscribed only now, so events raised while the session started or the shared files were
    // added are not printed.
    const auto subscription = session.events().subscribe(&context, [&](const vantrel::WebTransferEvent& event) {
        switch (event.kind) {
        case vantrel::WebTransferEvent::Kind::fileUploaded:
            printLine(Json{{"event", "fileUploaded"}, {"file", fileJson(*event.file)}});
            if (!receiveFolder.empty()) {
                // The move runs on its own while the event handler returns, so "uploadMoved"
                // follows "fileUploaded" later, possibly with other events between them.
                lifetime.start(moveUpload(session, *event.file, receiveFolder));
            }
            break;
        case vantrel::WebTransferEvent::Kind::joinRequested:
            printLine(Json{{"event", "joinRequested"}});
            break;
        case vantrel::WebTransferEvent::Kind::sessionChanged:
            // The phase and both counts are read from the session when the event is handled; the
            // event itself only says that something changed.
            printLine(Json{{"event", "sessionChanged"}, {"phase", vantrel::webTransferPhaseName(session.phase())},
                           {"shared", session.sharedFiles().size()}, {"received", session.receivedFiles().size()}});
            break;
        }
    });

    const int result = QCoreApplication::exec();
    // Ends the session after the event loop has stopped, while the subscription and the task
    // lifetime still exist.
    session.dispose();
    return result;
}
