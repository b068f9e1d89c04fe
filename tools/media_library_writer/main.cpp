// Rewrites a media library over and over, so a test can kill the writer with SIGKILL in the middle of
// a save and check that the library file still holds one complete library.
//
// Usage: media_library_writer <app-support folder> <records>
// Builds a library of that many records (replacing what the folder holds), then changes one record
// and saves, for ever, printing "saved" after each completed save. Exits 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "media/media_library_service.h"
#include "utils/clock.h"

namespace {

QCoro::Task<> rewriteForEver(vantrel::MediaLibraryService& library, const vantrel::Clock& clock, int records) {
    // Started together, the first saves commit as one write.
    std::vector<QCoro::Task<>> first;
    for (int index = 0; index < records; ++index) {
        vantrel::MediaFileRef record{
            .id = "record-" + std::to_string(index),
            .displayName = "file-" + std::to_string(index) + ".jpg",
            .kind = vantrel::MediaFileKind::image,
            .bytes = index,
            .localPath = "/home/user/Documents/Vantrel/MediaLibrary/Images/file-" + std::to_string(index) + ".jpg",
            .createdAt = clock.now(),
        };
        first.push_back(library.updateFile(std::move(record)));
    }
    for (QCoro::Task<>& save : first) {
        co_await std::move(save);
    }
    for (std::int64_t round = 0;; ++round) {
        vantrel::MediaFileRef changed = *library.fileById("record-0");
        changed.bytes = round;
        co_await library.updateFile(std::move(changed));
        std::puts("saved");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool countOk = false;
    const int records = arguments.size() == 3 ? arguments[2].toInt(&countOk) : 0;
    if (!countOk || records < 1) {
        std::fputs("usage: media_library_writer <app-support folder> <records>\n", stderr);
        return 2;
    }
    const std::string folder = arguments[1].toStdString();
    vantrel::SystemClock clock;
    // Slow pieces: most of each save's time falls inside the write of its temporary file.
    vantrel::MediaLibraryService library([folder] { return folder; }, clock,
                                         {.pieceBytes = 64 * 1024, .pauseBetweenPieces = std::chrono::milliseconds(4)});
    QCoro::waitFor(rewriteForEver(library, clock, records));
    return 0;
}
