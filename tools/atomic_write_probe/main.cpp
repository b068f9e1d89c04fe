// Saves a large JSON document slowly through PersistedJsonFile, so a test can kill the writer while
// its temporary file is half written and check that the target keeps its previous content.
//
// Usage: atomic_write_probe <target> <mebibytes> <pause-ms-between-64-KiB-pieces>
// Exits 0 when the save succeeded, 1 when it failed, 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "utils/clock.h"
#include "utils/persisted_json_file.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool sizeOk = false;
    bool pauseOk = false;
    const qulonglong mebibytes = arguments.size() == 4 ? arguments[2].toULongLong(&sizeOk) : 0;
    const qlonglong pauseMs = arguments.size() == 4 ? arguments[3].toLongLong(&pauseOk) : 0;
    if (!sizeOk || !pauseOk || mebibytes == 0 || mebibytes > 4096 || pauseMs < 0) {
        std::fputs("usage: atomic_write_probe <target> <mebibytes> <pause-ms>\n", stderr);
        return 2;
    }

    // About one KiB per element.
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    const std::string line(1021, 'x');
    for (qulonglong i = 0; i < mebibytes * 1024; ++i) {
        document.push_back(line);
    }

    vantrel::SystemClock clock;
    vantrel::PersistedJsonFile file(arguments[1].toStdString(), clock,
                                    {.pieceBytes = 64 * 1024, .pauseBetweenPieces = std::chrono::milliseconds(pauseMs)});
    return QCoro::waitFor(file.save(document)) ? 0 : 1;
}
