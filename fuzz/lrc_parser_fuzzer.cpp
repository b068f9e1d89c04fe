// Feeds arbitrary bytes to the lyrics parser. Beyond not crashing: the lines come back sorted with
// non-empty texts, and the current-line index stays inside the list for any position.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "media/lrc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<vantrel::LrcLine> lines = vantrel::lrc_parser::parse(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].text.empty() || lines[index].timeMs < 0 ||
            (index > 0 && lines[index - 1].timeMs > lines[index].timeMs)) {
            std::abort();
        }
    }
    for (const std::int64_t ms : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{61'000}, std::int64_t{6'000'000}}) {
        const int current = vantrel::lrc_parser::indexForPosition(lines, std::chrono::milliseconds(ms));
        if (current < -1 || current >= static_cast<int>(lines.size()) || (lines.empty() && current != -1)) {
            std::abort();
        }
    }
    return 0;
}
