#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// One timed lyric line.
struct LrcLine {
    std::int64_t timeMs = 0; // from the start of the track
    std::string text;        // trimmed, never empty
    friend bool operator==(const LrcLine&, const LrcLine&) = default;
};

// Reads the lyrics file beside an audio file. Stateless; lyrics are read again at every load.
namespace lrc_parser {

// Lyrics files are small; a larger file is no lyrics file and is not read.
inline constexpr std::int64_t kMaxLyricsFileBytes = 4 * 1024 * 1024;

// The audio path up to its last "." (when that dot is not the first character) followed by ".lrc";
// otherwise the whole path followed by ".lrc".
std::string lrcPathFor(std::string_view audioPath);

// The timed lines of a lyrics text, sorted by time. A time tag is "[m:ss]" or "[mm:ss]" with an
// optional fraction of one to three digits ("[01:02.5]" is 62,500 ms); every tag of a line gives one
// line with the line's text without its tags. Lines without a tag or without text are skipped;
// metadata tags ("[ar:...]") are no time tags.
std::vector<LrcLine> parse(std::string_view text);

// The index of the last line at or before the position (whole milliseconds), -1 before the first line
// or for no lines. The lines must be sorted.
int indexForPosition(const std::vector<LrcLine>& lines, std::chrono::microseconds position);

// The lines of the lyrics file of `audioPath`; empty for no path, no file, a read error or text that
// is not UTF-8.
QCoro::Task<std::vector<LrcLine>> loadForAudioPath(std::optional<std::string> audioPath);

} // namespace lrc_parser

} // namespace vantrel
