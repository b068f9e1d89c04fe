/*
 * Exercises the reading of LRC lyrics from end to end: text to timed lines, a playback position to
 * a line, and an audio path to the lyrics file beside it. Parsed lyrics hold two lists: `lines`,
 * sorted by time, where each entry has a time and an index into `texts`, the second list. The
 * tests mostly flatten this into pairs of time and text with timedTexts. Limits on timed lines,
 * characters and file size are taken from the parser's own constants, so the cases move with them.
 */
#include "media/lrc_parser.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "media/media_test_support.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using media_test::DurableFolder;
using media_test::writeBytes;

using TimedTexts = std::vector<std::pair<std::int64_t, std::string>>;

// Each timed line with its text, in the lyrics' order.
TimedTexts timedTexts(const LrcLyrics& lyrics) {
    TimedTexts timed;
    for (std::size_t index = 0; index < lyrics.size(); ++index) {
        // textAt takes the position of a timed line, not an index into `texts`; it follows the
        // line's own index to the text.
        timed.emplace_back(lyrics.lines[index].timeMs, lyrics.textAt(index));
    }
    return timed;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct ParseCase {
    const char* text;
    TimedTexts lines;
};

TEST(LrcParserTest, ParsesTimeTagsAsTheLyricsFormatWritesThem) {
    // A fraction counts as decimal digits, not as a number of milliseconds: .5 is 500, .34 is 340
    // and .123 is 123. So [01:02.5] is 60000 + 2000 + 500 = 62500. A malformed tag is no time tag,
    // and a line without any time tag yields nothing.
    const std::vector<ParseCase> cases{
        {"[00:12.34][01:02.5]Chorus", {{12340, "Chorus"}, {62500, "Chorus"}}},
        {"Hello [00:05.1]", {{5100, "Hello"}}},
        {"[00:75]Late", {{75000, "Late"}}},           // seconds past 59 taken as they stand
        {"[1:02.05]a\n[00:00.123]b", {{123, "b"}, {62050, "a"}}}, // one-digit minutes, sorted by time
        {"[01:02]", {}},                              // only a time tag: no text
        {"", {}},
        {"   \n\n", {}},
        {"[ar:Someone]", {}},                          // a metadata tag alone
        {"[offset:+500]\n[00:01]x", {{1000, "x"}}},    // an offset tag has no effect
        {"[ti:Song][00:02]y", {{2000, "[ti:Song]y"}}}, // a metadata tag beside a time tag is text
        {"no tags at all", {}},
        {"[00:01.1234]four-digit fraction", {}},
        {"[00:1]one-digit seconds", {}},
        {"[100:01]three-digit minutes", {}},
        {"[00:01.]empty fraction", {}},
        {"\xEF\xBB\xBF[00:03] with a byte-order mark ", {{3000, "with a byte-order mark"}}},
        {"[00:04]a [00:05] b", {{4000, "a  b"}, {5000, "a  b"}}}, // tags removed wherever they stand
        {"[[00:06]]z", {{6000, "[]z"}}},
        {"\xE3\x80\x80[00:07]\xE3\x80\x80wide spaces\xC2\xA0\t", {{7000, "wide spaces"}}}, // Unicode white space
        {"[00:08] \xC2\xA0 [00:09]\xE3\x80\x80", {}}, // only white space between the tags
    };
    for (const ParseCase& test : cases) {
        EXPECT_EQ(timedTexts(lrc_parser::parse(test.text)), test.lines) << test.text;
    }
}

TEST(LrcParserTest, CrLfAndLfEndsGiveTheSameLines) {
    const std::string lf = "[00:03]third\n[00:01]first\n\n[00:02]second\n";
    std::string crlf;
    for (const char c : lf) {
        // Only the line ends differ between the two inputs, so a carriage return left on a text
        // would show up as a difference.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The input is out of order and has a blank line: the result is sorted by time and the blank
    // line adds nothing.
    const TimedTexts expected{{1000, "first"}, {2000, "second"}, {3000, "third"}};
    EXPECT_EQ(timedTexts(lrc_parser::parse(lf)), expected);
    EXPECT_EQ(timedTexts(lrc_parser::parse(crlf)), expected);
}

// A line's text is kept once however many tags it carries: a file can no longer ask for its size times
// its number of tags.
TEST(LrcParserTest, TheTagsOfALineShareItsOneText) {
    const std::string tags = repeated("[00:01]", 1000);
    const LrcLyrics lyrics = lrc_parser::parse(tags + "Chorus\n[00:02]" + "Verse\n" + tags + "Chorus");
    // 1000 tags, then 1, then 1000 more.
    ASSERT_EQ(lyrics.size(), 2001u);
    // Texts stay in file order and are shared only within one line of the file: the two equal
    // choruses are kept separately.
    EXPECT_EQ(lyrics.texts, (std::vector<std::string>{"Chorus", "Verse", "Chorus"}));
    // The verse has the latest time, so it sorts to the end, while its index 1 still points to the
    // second text.
    EXPECT_EQ(lyrics.lines.back(), (LrcLine{2000, 1}));
    for (std::size_t index = 0; index + 1 < lyrics.size(); ++index) {
        EXPECT_EQ(lyrics.textAt(index), "Chorus");
    }
}

TEST(LrcParserTest, KeepsTheFirstTimedLinesAndTheStartOfALongText) {
    constexpr std::size_t kLines = lrc_parser::kMaxTimedLines;
    constexpr std::size_t kCharacters = lrc_parser::kMaxLineCharacters;
    // `lines` is the expected number of timed lines, and `firstText` the whole text expected for
    // the first of them.
    struct Case {
        const char* name;
        std::string text;
        std::size_t lines;
        std::string firstText;
    };
    const std::string oneTagALine = [] {
        std::string text;
        for (std::size_t i = 0; i <= kLines; ++i) { // one line more than kept, the last at 1:00
            // i % 1000 keeps the fraction to three digits at most, since four would not make a
            // time tag. These times all stay below one second.
            text += (i == kLines ? std::string("[01:00]") : std::string("[00:00.") + std::to_string(i % 1000) + "]") +
                    "x\n";
        }
        return text;
    }();
    // The text limit counts characters, not bytes, so two-byte and four-byte ones are never cut
    // apart. White space is trimmed at both ends: 5000 leading spaces use up none of the limit,
    // and a space left last by the cut goes too. In the final case the tags count even past the
    // cut: 1 + (kCharacters + 1) gives kCharacters + 2 timed lines.
    const std::vector<Case> cases{
        {"lines at the limit less one", repeated("[00:01]", kLines - 1) + "a", kLines - 1, "a"},
        {"lines at the limit", repeated("[00:01]", kLines) + "a", kLines, "a"},
        {"lines past the limit on one line", repeated("[00:01]", kLines + 1) + "a", kLines, "a"},
        {"lines past the limit, one a line", oneTagALine, kLines, "x"},
        {"text at the limit less one", "[00:01]" + repeated("a", kCharacters - 1), 1, repeated("a", kCharacters - 1)},
        {"text at the limit", "[00:01]" + repeated("a", kCharacters), 1, repeated("a", kCharacters)},
        {"text past the limit", "[00:01]" + repeated("a", kCharacters + 1), 1, repeated("a", kCharacters)},
        {"two-byte characters past the limit", "[00:01]" + repeated("\xC3\xA9", kCharacters + 5), 1,
         repeated("\xC3\xA9", kCharacters)},
        {"four-byte characters past the limit", "[00:01]" + repeated("\xF0\x9F\x8E\xB5", kCharacters + 1), 1,
         repeated("\xF0\x9F\x8E\xB5", kCharacters)},
        {"white space before the text does not count", "[00:01]" + repeated(" ", 5000) + repeated("b", kCharacters + 1),
         1, repeated("b", kCharacters)},
        {"white space at the cut goes", "[00:01]" + repeated("c", kCharacters - 1) + "  d", 1,
         repeated("c", kCharacters - 1)},
        {"tags inside a long text", "[00:01]" + repeated("e[00:02]", kCharacters + 1), kCharacters + 2,
         repeated("e", kCharacters)},
    };
    for (const Case& test : cases) {
        const LrcLyrics lyrics = lrc_parser::parse(test.text);
        EXPECT_EQ(lyrics.size(), test.lines) << test.name;
        // Stops here on an empty result, since the next check reads the first line.
        ASSERT_FALSE(lyrics.empty()) << test.name;
        EXPECT_EQ(lyrics.textAt(0), test.firstText) << test.name;
    }
    const LrcLyrics cut = lrc_parser::parse(oneTagALine);
    // The extra line at 1:00 would sort last if it had been kept, so a last time below 60,000 ms
    // shows that it is gone.
    EXPECT_LT(cut.lines.back().timeMs, 60'000) << "the tags after the limit are the ones dropped";
}

TEST(LrcParserTest, IndexForPositionIsTheLastLineAtOrBeforeIt) {
    const std::vector<LrcLine> lines{{0, 0}, {5000, 1}, {10000, 2}};
    // 4999.9 ms is still before 5000 ms: the position must not be rounded up to the next line.
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 4999900us), 0);
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 5000ms), 1);
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 60000ms), 2);
    // -1 means that no line has been reached yet; an empty list gives the same.
    EXPECT_EQ(lrc_parser::indexForPosition({{1000, 0}}, 500ms), -1);
    EXPECT_EQ(lrc_parser::indexForPosition({}, 500ms), -1);
    const std::vector<LrcLine> equalTimes{{1000, 0}, {1000, 1}, {2000, 2}};
    // Of lines with equal times the last one wins.
    EXPECT_EQ(lrc_parser::indexForPosition(equalTimes, 1500ms), 1);
}

TEST(LrcParserTest, TheLyricsPathReplacesTheExtensionOfTheFileNameOnly) {
    // The name begins after the last slash, and its last dot starts the extension unless it is the
    // name's first character. "song." has an empty extension, which is replaced; "a.b/" has an
    // empty name, so ".lrc" is simply added.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/music/Song.mp3", "/music/Song.lrc"},
        {"/music/Song.remix.flac", "/music/Song.remix.lrc"},
        {"/music/a.b/track", "/music/a.b/track.lrc"},                   // a dotted folder, no extension
        {"/home/u/.var/app/x/track", "/home/u/.var/app/x/track.lrc"}, // a hidden folder above
        {"/home/u/.cache/build/song.mp3", "/home/u/.cache/build/song.lrc"},
        {"/music/.flac", "/music/.flac.lrc"},                         // a leading dot is no extension
        {"/music/.hidden.mp3", "/music/.hidden.lrc"},
        {"/music/song.", "/music/song.lrc"},
        {"track", "track.lrc"},
        {".flac", ".flac.lrc"},
        {"song.mp3", "song.lrc"},
        {"a.b/", "a.b/.lrc"},
    };
    for (const auto& [audio, lyrics] : cases) {
        EXPECT_EQ(lrc_parser::lrcPathFor(audio), lyrics) << audio;
    }
}

TEST(LrcParserTest, LoadsTheLyricsFileBesideTheAudioFile) {
    DurableFolder base;
    // A dotted folder, as under "~/.cache" or a Flatpak's "~/.var": only the file name's dot counts.
    const std::string folder = base.filePath("album.v2");
    writeBytes(folder + "/song.lrc", "[00:01]one\n[00:02]two\n");
    writeBytes(folder + "/track.lrc", "[00:03]three\n");
    writeBytes(folder + "/broken.lrc", "[00:01]\xff\xfe bad bytes\n");
    // A decoy: cutting "album.v2/track" at the folder's dot would lead to this file.
    writeBytes(base.filePath("album.lrc"), "[00:09]the wrong file\n");

    const auto load = [](const std::string& path) {
        return timedTexts(QCoro::waitFor(lrc_parser::loadForAudioPath(path)));
    };
    EXPECT_EQ(load(folder + "/song.mp3"), (TimedTexts{{1000, "one"}, {2000, "two"}}));
    EXPECT_EQ(load(folder + "/track"), (TimedTexts{{3000, "three"}}));
    // The bytes 0xff 0xfe are not valid UTF-8. The whole file then gives no lyrics, even though
    // its time tag is well formed.
    EXPECT_TRUE(load(folder + "/broken.mp3").empty());
    EXPECT_TRUE(load(folder + "/missing.mp3").empty());
    EXPECT_TRUE(load(folder + "/nothing").empty());
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(std::string())).empty());
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(std::nullopt)).empty());
}

TEST(LrcParserTest, AFileOverTheSizeLimitIsNotRead) {
    DurableFolder folder;
    std::string text = "[00:01]kept\n";
    // Spaces pad the file to exactly the limit without adding a timed line, so the size is the
    // only thing tested.
    text.resize(static_cast<std::size_t>(lrc_parser::kMaxLyricsFileBytes), ' ');
    writeBytes(folder.filePath("at.lrc"), text);
    writeBytes(folder.filePath("over.lrc"), text + " ");
    EXPECT_EQ(QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("at.mp3"))).size(), 1u);
    // One byte more and the result is empty: the file is refused as a whole, not read up to the
    // limit, which would still have found the line "kept".
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("over.mp3"))).empty());
}

} // namespace
} // namespace vantrel
