#include "media/lrc_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "media/media_test_support.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using media_test::DurableFolder;
using media_test::writeBytes;

struct ParseCase {
    const char* text;
    std::vector<LrcLine> lines;
};

TEST(LrcParserTest, ParsesTimeTagsAsTheLyricsFormatWritesThem) {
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
    };
    for (const ParseCase& test : cases) {
        EXPECT_EQ(lrc_parser::parse(test.text), test.lines) << test.text;
    }
}

TEST(LrcParserTest, CrLfAndLfEndsGiveTheSameLines) {
    const std::string lf = "[00:03]third\n[00:01]first\n\n[00:02]second\n";
    std::string crlf;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::vector<LrcLine> expected{{1000, "first"}, {2000, "second"}, {3000, "third"}};
    EXPECT_EQ(lrc_parser::parse(lf), expected);
    EXPECT_EQ(lrc_parser::parse(crlf), expected);
}

TEST(LrcParserTest, IndexForPositionIsTheLastLineAtOrBeforeIt) {
    const std::vector<LrcLine> lines{{0, "a"}, {5000, "b"}, {10000, "c"}};
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 4999900us), 0);
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 5000ms), 1);
    EXPECT_EQ(lrc_parser::indexForPosition(lines, 60000ms), 2);
    EXPECT_EQ(lrc_parser::indexForPosition({{1000, "late"}}, 500ms), -1);
    EXPECT_EQ(lrc_parser::indexForPosition({}, 500ms), -1);
}

TEST(LrcParserTest, LyricsPathReplacesTheLastExtension) {
    EXPECT_EQ(lrc_parser::lrcPathFor("/music/Song.mp3"), "/music/Song.lrc");
    EXPECT_EQ(lrc_parser::lrcPathFor("/music/a.b/track"), "/music/a.lrc"); // the last "." of the whole path
    EXPECT_EQ(lrc_parser::lrcPathFor("track"), "track.lrc");
    EXPECT_EQ(lrc_parser::lrcPathFor(".flac"), ".flac.lrc");
}

TEST(LrcParserTest, LoadsTheLyricsFileBesideTheAudioFile) {
    DurableFolder folder;
    writeBytes(folder.filePath("song.lrc"), "[00:01]one\n[00:02]two\n");
    writeBytes(folder.filePath("track.lrc"), "[00:03]three\n");
    writeBytes(folder.filePath("broken.lrc"), "[00:01]\xff\xfe bad bytes\n");

    const std::vector<LrcLine> song = QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("song.mp3")));
    EXPECT_EQ(song, (std::vector<LrcLine>{{1000, "one"}, {2000, "two"}}));
    const std::vector<LrcLine> track = QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("track")));
    EXPECT_EQ(track, (std::vector<LrcLine>{{3000, "three"}}));
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("broken.mp3"))).empty());
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(folder.filePath("missing.mp3"))).empty());
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(std::string())).empty());
    EXPECT_TRUE(QCoro::waitFor(lrc_parser::loadForAudioPath(std::nullopt)).empty());
}

} // namespace
} // namespace vantrel
