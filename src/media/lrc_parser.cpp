#include "media/lrc_parser.h"

#include <algorithm>

#include <QString>

#include "utils/fnv_hash.h"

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

// Every time tag of the line, left to right, not overlapping.
std::vector<TimeTag> timeTags(std::string_view line) {
    std::vector<TimeTag> tags;
    for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at)) {
        if (const auto tag = timeTagAt(line, at)) {
            tags.push_back(*tag);
            at = tag->end;
        } else {
            ++at;
        }
    }
    return tags;
}

// Trimmed of Unicode white space and the byte-order mark at both ends.
std::string trimmed(std::string_view text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return trimmedForHash(decoded).toString().toStdString();
}

} // namespace

std::string lrcPathFor(std::string_view audioPath) {
    const std::size_t dot = audioPath.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        return std::string(audioPath.substr(0, dot)) + ".lrc";
    }
    return std::string(audioPath) + ".lrc";
}

std::vector<LrcLine> parse(std::string_view text) {
    std::vector<LrcLine> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const std::vector<TimeTag> tags = timeTags(line);
        if (tags.empty()) {
            continue;
        }
        std::string rest;
        std::size_t copied = 0;
        for (const TimeTag& tag : tags) {
            rest.append(line, copied, tag.begin - copied);
            copied = tag.end;
        }
        rest.append(line, copied);
        std::string lyric = trimmed(rest);
        if (lyric.empty()) {
            continue;
        }
        for (const TimeTag& tag : tags) {
            lines.push_back(LrcLine{tag.timeMs, lyric});
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LrcLine& a, const LrcLine& b) { return a.timeMs < b.timeMs; });
    return lines;
}

int indexForPosition(const std::vector<LrcLine>& lines, std::chrono::microseconds position) {
    if (lines.empty()) {
        return -1;
    }
    const std::int64_t positionMs = position.count() / 1000;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].timeMs > positionMs) {
            return static_cast<int>(index) - 1;
        }
    }
    return static_cast<int>(lines.size()) - 1;
}

} // namespace vantrel::lrc_parser
