// Feeds arbitrary bytes to the lyrics parser. Beyond not crashing: the lines come back sorted with
// non-empty texts, and the current-line index stays inside the list for any position. What the lyrics
// keep is bounded by the input, whatever its tags: at most kMaxTimedLines lines, each text at most
// kMaxLineCharacters code points and kept once, so all texts together are never longer than the input.
// (scripts/fuzz also runs this target under a memory limit, fuzz/lrc_parser.options.)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "media/lrc_parser.h"

namespace {

std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vantrel::lrc_parser::kMaxLineCharacters;
    using vantrel::lrc_parser::kMaxTimedLines;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vantrel::LrcLyrics lyrics = vantrel::lrc_parser::parse(text);
    const std::vector<vantrel::LrcLine>& lines = lyrics.lines;
    if (lines.size() > kMaxTimedLines || lyrics.texts.size() > lines.size()) {
        std::abort();
    }
    std::size_t keptBytes = 0;
    for (const std::string& kept : lyrics.texts) {
        // Counting the bytes that are no continuation bytes never counts more than the parser does.
        if (kept.empty() || codePoints(kept) > kMaxLineCharacters) {
            std::abort();
        }
        keptBytes += kept.size();
    }
    if (keptBytes > size) {
        std::abort();
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].textIndex >= lyrics.texts.size() || lines[index].timeMs < 0 ||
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
