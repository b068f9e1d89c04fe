#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// One timed lyric line. Its text lives in the lyrics' text table, shared with the other time tags of
// the same line of the file.
struct LrcLine {
    std::int64_t timeMs = 0;     // from the start of the track
    std::uint32_t textIndex = 0; // into LrcLyrics::texts
    friend bool operator==(const LrcLine&, const LrcLine&) = default;
};

// The lyrics of one file: the timed lines sorted by time over the texts they show. A line of the file
// with many time tags keeps its text once, so the lyrics never take more than the file's own size.
struct LrcLyrics {
    std::vector<std::string> texts; // trimmed, never empty; one per lyric line of the file
    std::vector<LrcLine> lines;     // sorted by timeMs

    bool empty() const { return lines.empty(); }
    std::size_t size() const { return lines.size(); }
    const std::string& textAt(std::size_t lineIndex) const { return texts[lines[lineIndex].textIndex]; }
};

} // namespace vantrel
