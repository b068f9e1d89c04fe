// The media library's start-up and import figures: loading a library file of 10,000 records (goal
// <= 200 ms), the repair pass over 1,000 records whose files are gone, in a documents tree of 20,000
// files (goal <= 2 s), and importing 10,000 small files (goal >= 1,000 files/s). Run it from a Release
// build; everything lives in a fresh folder below the working folder (not the system's temporary
// folder, which the library treats as a temporary area) and is removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "media/media_library_file.h"
#include "media/media_library_service.h"
#include "utils/clock.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLoadRecords = 10'000;
constexpr int kTreeFiles = 20'000;
constexpr int kMissingRecords = 1'000;
constexpr int kImports = 10'000;
// An odd count, so that index 5 / 2 = 2 of the sorted times is the true middle one.
constexpr int kRounds = 5;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so it can be read as soon as this returns.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a record only; no file is made at its path. Id, name, size and times all follow from
// `index`, so no two records share an id. Index 3 gives import-1714564800000003 and, being a
// multiple of 3, a source device and message; index 1 leaves both empty.
MediaFileRef realisticRecord(int index, const std::string& folder) {
    const std::string name = "IMG_" + std::to_string(20240000 + index) + ".jpg";
    return MediaFileRef{
        .id = "import-" + std::to_string(1714564800000000LL + index),
        .displayName = name,
        .kind = MediaFileKind::image,
        .bytes = 1'000'000 + index,
        .localPath = folder + "/" + name,
        .realPath = folder + "/" + name,
        .guidedPath = "Downloads/Vantrel",
        .contentHash = "f4240-" + std::to_string(0x1234567890LL * index),
        .sourceDeviceName = index % 3 == 0 ? std::optional<std::string>("Living-room PC") : std::nullopt,
        .sourceMessageId = index % 3 == 0 ? std::optional("msg-" + std::to_string(index)) : std::nullopt,
        .createdAt = DateTime::fromMicrosecondsSinceEpoch(1714564800000000LL + index),
        .modifiedAt = DateTime::fromMicrosecondsSinceEpoch(1714564900000000LL + index),
    };
}

// Writes one library file, then loads it with a new service each round, so that no round starts
// with records already in memory. Building the records, writing the file and constructing the
// service stay outside the timed span.
void benchLoad(const std::string& root, SystemClock& clock) {
    const std::string appSupport = root + "/load";
    fs::create_directories(appSupport);
    MediaLibraryContents contents;
    for (int index = 0; index < kLoadRecords; ++index) {
        contents.files.push_back(realisticRecord(index, "/home/user/Documents/Vantrel/MediaLibrary/Images"));
        // Indexes 0, 10, ... 9,990 become favorites: 1,000 ids, each naming a record just added.
        if (index % 10 == 0) {
            contents.favorites.orderedIds.push_back(contents.files.back().id);
        }
    }
    const std::string text = media_library_file::write(contents);
    writeFile(appSupport + "/media_library.json", text);
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        MediaLibraryService library([appSupport] { return appSupport; }, clock);
        const auto start = Clock::now();
        // The wait runs the event loop until the load has finished, so the time covers the whole
        // task and not just its start.
        QCoro::waitFor(library.load());
        times.push_back(millisecondsSince(start));
        // A load that dropped records could look fast, so the count is checked beside the time.
        if (library.files().size() != static_cast<std::size_t>(kLoadRecords)) {
            std::printf("load: wrong record count %zu\n", library.files().size());
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("load %d records (%.1f MB): median %.1f ms, worst %.1f ms (goal <= 200 ms)\n", kLoadRecords,
                text.size() / 1e6, times[times.size() / 2], times.back());
}

// Only the healing call is timed: the tree, the library file and its loading are finished before
// the clock starts.
void benchRepair(const std::string& root, SystemClock& clock) {
    const std::string documents = root + "/Documents";
    const std::string tree = documents + "/Vantrel";
    for (int index = 0; index < kTreeFiles; ++index) {
        // 100 albums of 200 files, each split over 7 day folders, so 28 or 29 files share a
        // folder. File 1234 lands in album-6/day-2.
        const fs::path folder = fs::path(tree) / ("album-" + std::to_string(index / 200)) / ("day-" + std::to_string(index % 7));
        fs::create_directories(folder);
        writeFile(folder / ("photo-" + std::to_string(index) + ".jpg"), "x");
    }
    const std::string appSupport = root + "/repair";
    fs::create_directories(appSupport);
    // Half of the missing files moved into the tree (found by name), half gone for good.
    MediaLibraryContents contents;
    for (int index = 0; index < kMissingRecords; ++index) {
        // The largest product is 999 * 19 = 18,981, below the tree size, so no two records get the
        // same index. Record 10 looks for photo-190.jpg, which exists once; record 11 is named
        // vanished-11.jpg, which the tree never holds.
        const int treeIndex = index * 19 % kTreeFiles;
        const std::string name = index % 2 == 0 ? "photo-" + std::to_string(treeIndex) + ".jpg"
                                                : "vanished-" + std::to_string(index) + ".jpg";
        contents.files.push_back(MediaFileRef{.id = "r-" + std::to_string(index), .displayName = name,
                                              .kind = MediaFileKind::image, .bytes = 1,
                                              .localPath = "/old/place/" + name,
                                              .createdAt = DateTime::fromMicrosecondsSinceEpoch(1)});
    }
    writeFile(appSupport + "/media_library.json", media_library_file::write(contents));
    MediaLibraryService library([appSupport] { return appSupport; }, clock);
    QCoro::waitFor(library.load());
    const auto storage = [root](MediaFileKind kind) { return root + "/storage/" + std::string(enumName(kind)); };
    const auto start = Clock::now();
    const int changed = QCoro::waitFor(library.healPersistedPaths(documents, storage));
    const double elapsed = millisecondsSince(start);
    // 500 of the names exist in the tree, so that is the number to read this count against.
    const auto found = std::count_if(library.files().begin(), library.files().end(), [](const MediaFileRef& each) {
        return each.availability == MediaFileAvailability::available;
    });
    std::printf("repair %d missing records in a tree of %d files: %.0f ms, %d changed, %td found (goal <= 2000 ms)\n",
                kMissingRecords, kTreeFiles, elapsed, changed, found);
}

void benchImport(const std::string& root, SystemClock& clock) {
    const std::string source = root + "/picked";
    fs::create_directories(source);
    for (int index = 0; index < kImports; ++index) {
        // The index at the end makes every file's content different, even where lengths and
        // letters repeat. File 3584 is 512 times "w" followed by "3584", 516 bytes; the letters
        // alone run from 512 to 4,095 bytes.
        writeFile(source + "/note-" + std::to_string(index) + ".txt",
                  std::string(512 + index % 3584, static_cast<char>('a' + index % 26)) + std::to_string(index));
    }
    const std::string appSupport = root + "/import";
    fs::create_directories(appSupport);
    MediaLibraryService library([appSupport] { return appSupport; }, clock);
    const auto storage = [root](MediaFileKind kind) { return root + "/library/" + std::string(enumName(kind)); };
    // The clock starts before the tasks are created because a QCoro task runs at once up to its
    // first suspension, so part of the work happens inside the call itself.
    const auto start = Clock::now();
    // One picked batch: the imports run together on the loop, their saves commit together.
    std::vector<QCoro::Task<MediaImportResult>> imports;
    for (int index = 0; index < kImports; ++index) {
        const std::string path = source + "/note-" + std::to_string(index) + ".txt";
        imports.push_back(library.importLocalFile(
            MediaImportRequest{.sourcePath = path, .displayName = "note-" + std::to_string(index) + ".txt",
                               .kind = MediaFileKind::document, .bytes = static_cast<std::int64_t>(fs::file_size(path))},
            storage));
    }
    int failed = 0;
    for (auto& import : imports) {
        // Waiting for one task runs the loop for the others too, so a later one may already be
        // finished when its turn comes. A result without a file counts as failed.
        failed += QCoro::waitFor(std::move(import)).file ? 0 : 1;
    }
    const double elapsed = millisecondsSince(start);
    std::printf("import %d small files: %.0f ms, %.0f files/s, %d failed, %zu records (goal >= 1000 files/s)\n",
                kImports, elapsed, kImports * 1000.0 / elapsed, failed, library.files().size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/media-bench-XXXXXX"));
    // Without a folder the path would be empty and the benchmarks would write to places such as
    // /load at the root of the file system.
    if (!root.isValid()) {
        std::fputs("cannot create the benchmark folder\n", stderr);
        return 1;
    }
    SystemClock clock;
    const std::string path = root.path().toStdString();
    // Each benchmark works in subfolders of its own, so none sees another's library. The goals are
    // printed for the reader and do not affect the exit code.
    benchLoad(path, clock);
    benchRepair(path, clock);
    benchImport(path, clock);
    return 0;
}
