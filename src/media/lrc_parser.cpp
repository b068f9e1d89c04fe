#include "media/lrc_parser.h"

#include <algorithm>

#include <QChar>
#include <QtGlobal>

namespace vantrel::lrc_parser {

namespace {

struct TimeTag {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the closing bracket
    std::int64_t timeMs = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The run of at most `maxDigits` ASCII digits at `at`; its value, and `at` moved past it.
std::optional<std::int64_t> digits(std::string_view text, std::size_t& at, std::size_t minDigits,
                                   std::size_t maxDigits, std::size_t* count = nullptr) {
    std::int64_t value = 0;
    std::size_t taken = 0;
    while (taken < maxDigits && at < text.size() && isDigit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++taken;
    }
    if (count) {
        *count = taken;
    }
    return taken >= minDigits ? std::optional(value) : std::nullopt;
}

// The tag "[m:ss]", "[mm:ss]" with an optional "." and one to three digits, starting at `begin`.
std::optional<TimeTag> timeTagAt(std::string_view line, std::size_t begin) {
    std::size_t at = begin + 1;
    const auto minutes = digits(line, at, 1, 2);
    if (!minutes || at >= line.size() || line[at] != ':') {
        return std::nullopt;
    }
    ++at;
    const auto seconds = digits(line, at, 2, 2);
    if (!seconds || at >= line.size()) {
        return std::nullopt;
    }
    std::int64_t fractionMs = 0;
    if (line[at] == '.') {
        ++at;
        std::size_t count = 0;
        const auto fraction = digits(line, at, 1, 3, &count);
        if (!fraction) {
            return std::nullopt;
        }
        // Padded on the right to milliseconds: ".5" is 500, ".05" is 50.
        fractionMs = *fraction * (count == 1 ? 100 : count == 2 ? 10 : 1);
    }
    if (at >= line.size() || line[at] != ']') {
        return std::nullopt;
    }
    return TimeTag{begin, at + 1, *minutes * 60000 + *seconds * 1000 + fractionMs};
}

// A code point of UTF-8 text: its value and its length in bytes. A byte that starts no well-formed
// sequence counts as one code point of its own, which is no white space.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};

constexpr char32_t kNotACharacter = 0xFFFD;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

CodePoint codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return {kNotACharacter, 1};
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(text[at + i])) {
            return {kNotACharacter, 1};
        }
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return {value, length};
}

// Trimmed as peers trim texts: Unicode white space and the byte-order mark.
bool isTrimmed(char32_t c) {
    return c == 0xFEFF || QChar::isSpace(c);
}

// `text` without the white space at its start.
std::string_view trimmedStart(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const CodePoint point = codePointAt(text, at);
        if (!isTrimmed(point.value)) {
            break;
        }
        at += point.length;
    }
    return text.substr(at);
}

// `text` without the white space at its end.
std::string_view trimmedEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && isContinuation(text[start])) {
            --start;
        }
        const CodePoint point = codePointAt(text, start);
        if (start + point.length != end || !isTrimmed(point.value)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

// The first `count` code points of `text` (all of it when it holds fewer).
std::string_view firstCodePoints(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        at += codePointAt(text, at).length;
    }
    return text.substr(0, at);
}

// A code point takes at most four bytes: the kept text of a line never needs more of the line.
constexpr std::size_t kMaxKeptBytes = 4 * kMaxLineCharacters;

// One line of the file taken apart: the times of its tags (up to a budget) and its text without the
// tags, of which only as much is held as can be kept.
class LineReader {
public:
    // Reads `line`; false when it holds no time tag.
    bool read(std::string_view line, std::size_t timeBudget) {
        m_times.clear();
        m_text.clear();
        bool tagged = false;
        std::size_t copied = 0;
        for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at)) {
            const std::optional<TimeTag> tag = timeTagAt(line, at);
            if (!tag) {
                ++at;
                continue;
            }
            tagged = true;
            if (m_times.size() < timeBudget) {
                m_times.push_back(tag->timeMs);
            }
            keep(line.substr(copied, tag->begin - copied));
            copied = at = tag->end;
        }
        keep(line.substr(copied));
        return tagged;
    }

    const std::vector<std::int64_t>& times() const { return m_times; }
    // The trimmed text, cut to kMaxLineCharacters; empty when the line has none.
    std::string_view text() const { return trimmedEnd(firstCodePoints(m_text, kMaxLineCharacters)); }

private:
    // Appends a piece of the text between tags; the white space before its first character is dropped.
    void keep(std::string_view piece) {
        if (m_text.empty()) {
            piece = trimmedStart(piece);
        }
        m_text.append(piece.substr(0, kMaxKeptBytes - std::min(kMaxKeptBytes, m_text.size())));
    }

    std::vector<std::int64_t> m_times;
    std::string m_text;
};

} // namespace

std::string lrcPathFor(std::string_view audioPath) {
#ifdef Q_OS_WIN
    constexpr std::string_view kSeparators = "/\\";
#else
    constexpr std::string_view kSeparators = "/";
#endif
    const std::size_t lastSeparator = audioPath.find_last_of(kSeparators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const std::size_t dot = audioPath.rfind('.');
    if (dot != std::string_view::npos && dot > nameStart) {
        return std::string(audioPath.substr(0, dot)) + ".lrc";
    }
    return std::string(audioPath) + ".lrc";
}

LrcLyrics parse(std::string_view text) {
    LrcLyrics lyrics;
    LineReader reader;
    std::size_t start = 0;
    while (start <= text.size() && lyrics.lines.size() < kMaxTimedLines) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!reader.read(line, kMaxTimedLines - lyrics.lines.size())) {
            continue;
        }
        const std::string_view lyric = reader.text();
        if (lyric.empty()) {
            continue;
        }
        const auto textIndex = static_cast<std::uint32_t>(lyrics.texts.size());
        lyrics.texts.emplace_back(lyric);
        for (const std::int64_t timeMs : reader.times()) {
            lyrics.lines.push_back(LrcLine{timeMs, textIndex});
        }
    }
    std::stable_sort(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LrcLine& a, const LrcLine& b) { return a.timeMs < b.timeMs; });
    return lyrics;
}

int indexForPosition(const std::vector<LrcLine>& lines, std::chrono::microseconds position) {
    const std::int64_t positionMs = position.count() / 1000;
    const auto later = std::upper_bound(lines.begin(), lines.end(), positionMs,
                                        [](std::int64_t at, const LrcLine& line) { return at < line.timeMs; });
    return static_cast<int>(later - lines.begin()) - 1;
}

} // namespace vantrel::lrc_parser
