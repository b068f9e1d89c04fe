#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/lrc_lyrics.h"

namespace vantrel {

// Reads the lyrics file beside an audio file. Stateless; lyrics are read again at every load.
namespace lrc_parser {

// Lyrics files are small; a larger file is no lyrics file and is not read.
inline constexpr std::int64_t kMaxLyricsFileBytes = 4 * 1024 * 1024;
// A song has a few hundred timed lines; the tags after this many are dropped.
inline constexpr std::size_t kMaxTimedLines = 20'000;
// A lyric line is a sentence or two; the characters (code points) after this many are dropped.
inline constexpr std::size_t kMaxLineCharacters = 1'000;

// The audio path with the extension of its file name replaced by ".lrc"; when the file name has none
// (no "." in it, or only one as its first character), the whole path followed by ".lrc". A "." in a
// folder name never counts.
std::string lrcPathFor(std::string_view audioPath);

// The timed lines of a lyrics text, sorted by time. A time tag is "[m:ss]" or "[mm:ss]" with an
// optional fraction of one to three digits ("[01:02.5]" is 62,500 ms); every tag of a line gives one
// timed line with the line's text without its tags. Lines without a tag or without text are skipped;
// metadata tags ("[ar:...]") are no time tags. At most kMaxTimedLines tags (the first in the file) and
// kMaxLineCharacters characters of each text are kept.
LrcLyrics parse(std::string_view text);

// The index of the last line at or before the position (whole milliseconds), -1 before the first line
// or for no lines. The lines must be sorted.
int indexForPosition(const std::vector<LrcLine>& lines, std::chrono::microseconds position);

// The lyrics of the lyrics file of `audioPath`; empty for no path, no file, a file over
// kMaxLyricsFileBytes, a read error or text that is not UTF-8.
QCoro::Task<LrcLyrics> loadForAudioPath(std::optional<std::string> audioPath);

} // namespace lrc_parser

} // namespace vantrel
