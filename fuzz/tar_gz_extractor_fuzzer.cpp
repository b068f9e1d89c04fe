// Feeds arbitrary bytes to the extraction of a received archive: a tar stream, gzip-compressed here
// (bytes that already start like gzip go in as they are), unpacked into a fresh folder inside a parent
// folder. Oracles besides the sanitizers: nothing appears in the parent but the target, and below the
// target there are only folders and regular files (no link of any kind, no device, FIFO or socket),
// whatever names, sizes and types the entries claim.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <zlib.h>

#include "storage/tar_gz_extractor.h"

namespace {

namespace fs = std::filesystem;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The bytes as one gzip member.
std::string gzipped(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    check(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(size)) + 32, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A folder of this run, made once: the archive and the parent of each extraction go in it.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tar-gz-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] { fs::remove_all(workFolder()); });
        return fs::path(pattern);
    }();
    return folder;
}

void checkOnlyFoldersAndFiles(const fs::path& target) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(target, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        check(::lstat(it->path().c_str(), &info) == 0);
        check(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
    }
    check(!error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = workFolder() / "received.tar.gz";
    const fs::path parent = workFolder() / "parent";
    const fs::path target = parent / "target";
    {
        const bool isGzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
        const std::string bytes = isGzip ? std::string(reinterpret_cast<const char*>(data), size) : gzipped(data, size);
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        check(file.good());
    }
    fs::remove_all(parent);
    check(fs::create_directory(parent));

    // Small bounds keep each run short; the rules checked do not depend on them.
    vantrel::TarGzLimits limits;
    limits.maxTotalBytes = 16 * 1024 * 1024;
    limits.maxEntries = 4096;
    static_cast<void>(vantrel::extractTarGzToDirectory(archive.string(), target.string(), limits));

    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
        check(entry.path() == target);
    }
    if (fs::exists(fs::symlink_status(target))) {
        check(fs::is_directory(fs::symlink_status(target)));
        checkOnlyFoldersAndFiles(target);
    }
    // Nothing may have appeared beside the parent either.
    for (const fs::directory_entry& entry : fs::directory_iterator(workFolder())) {
        check(entry.path() == archive || entry.path() == parent);
    }
    fs::remove_all(parent);
    return 0;
}
