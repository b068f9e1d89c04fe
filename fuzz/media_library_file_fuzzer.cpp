// Feeds arbitrary bytes to the media library file reader. Beyond not crashing: what it reads must
// write out and read back without loss, to the same bytes (a save never changes what a load gives).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/media_library_file.h"

namespace {
// Stands in for unreadable times, so a run is repeatable.
const vantrel::DateTime kNow = vantrel::DateTime::fromMicrosecondsSinceEpoch(1714564800000000LL);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vantrel::MediaLibraryReading reading = vantrel::media_library_file::read(text, kNow);
    if (!reading.contents) {
        return 0;
    }
    const std::string written = vantrel::media_library_file::write(*reading.contents);
    const vantrel::MediaLibraryReading again = vantrel::media_library_file::read(written, kNow);
    if (!again.contents || again.lossy || vantrel::media_library_file::write(*again.contents) != written) {
        std::abort();
    }
    return 0;
}
