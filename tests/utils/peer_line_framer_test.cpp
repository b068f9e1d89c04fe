/*
 * Checks how PeerLineFramer cuts a stream of reads into lines, bounds their length, refuses
 * malformed UTF-8 and obeys its receiver. Most tests go through feedAll, which feeds pieces to one
 * framer and collects the lines until a status other than Ok; the others call feed directly
 * because their callback has to act on the framer or stop it. The framer carries state from one
 * feed to the next, namely an unfinished line, a carriage return just seen and a refusal, so each
 * independent case starts with a new one.
 */
#include "utils/peer_line_framer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Status = PeerLineFramer::Status;

struct FeedResult {
    Status status = Status::Ok;
    std::vector<std::string> lines;
};

// Feeds the pieces in order, collecting every line, until the first non-Ok status.
FeedResult feedAll(PeerLineFramer& framer, const std::vector<std::string>& pieces) {
    FeedResult result;
    for (const std::string& piece : pieces) {
        result.status = framer.feed(piece, [&](std::string_view line) {
            result.lines.emplace_back(line);
            // Returning true asks for the next line; false would end the feed, as the last test
            // shows.
            return true;
        });
        if (result.status != Status::Ok) {
            break;
        }
    }
    return result;
}

// Puts a read boundary at every possible place, including inside line ending pairs and multi-byte
// characters.
std::vector<std::string> bytewise(std::string_view text) {
    std::vector<std::string> pieces;
    for (const char byte : text) {
        pieces.emplace_back(1, byte);
    }
    return pieces;
}

TEST(PeerLineFramerTest, SplitsAtEveryTerminatorWhereverTheReadsEnd) {
    std::string manyLines;
    std::vector<std::string> manyExpected;
    for (int index = 0; index < 1000; ++index) {
        manyExpected.push_back("line " + std::to_string(index));
        // Rotates through the three line endings: index 0 gets a line feed, 1 the pair, 2 a lone
        // carriage return.
        manyLines += manyExpected.back() + (index % 3 == 0 ? "\n" : index % 3 == 1 ? "\r\n" : "\r");
    }
    // In "\r\r\n" the first carriage return ends the accented word and the pair after it ends an
    // empty line, hence the "" before "end".
    const std::string mixed = "x\r\ny\rz\n\xC3\xA9t\xC3\xA9\r\r\nend\n";
    const std::vector<std::string> mixedLines{"x", "y", "z", "\xC3\xA9t\xC3\xA9", "", "end"};

    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    // A carriage return ends its line at once, without waiting for the next byte, so a line feed
    // that opens a later read must be swallowed instead of giving an empty line. The memory of it
    // has to survive an empty read too, as in "b\r", "", "\n".
    const std::vector<Case> cases{
        {"line feed", {"a\nb\n"}, {"a", "b"}},
        {"carriage return and line feed", {"a\r\nb\r\n"}, {"a", "b"}},
        {"lone carriage return", {"a\rb\r"}, {"a", "b"}},
        {"pair split between reads", {"a\r", "\nb\n"}, {"a", "b"}},
        {"carriage return, then another line", {"a\r", "b\n"}, {"a", "b"}},
        {"carriage return alone in a read", {"a", "\r", "\n", "b\r", "", "\n"}, {"a", "b"}},
        {"empty lines", {"\n\r\n\r\r\n"}, {"", "", "", ""}},
        {"carriage return before the pair", {"a\r\r\nb\n"}, {"a", "", "b"}},
        {"unfinished line joined", {"ab", "c", "", "d\nrest"}, {"abcd"}},
        {"many lines in one read", {manyLines}, manyExpected},
        {"byte by byte", bytewise(mixed), mixedLines},
        {"all in one read", {mixed}, mixedLines},
    };
    for (const Case& test : cases) {
        PeerLineFramer framer;
        const FeedResult result = feedAll(framer, test.pieces);
        EXPECT_EQ(result.status, Status::Ok) << test.name;
        EXPECT_EQ(result.lines, test.lines) << test.name;
    }

    PeerLineFramer framer;
    feedAll(framer, {"ab", "cd\nef"});
    EXPECT_EQ(framer.pendingBytes(), 2u);
}

TEST(PeerLineFramerTest, BoundsFinishedAndUnfinishedLines) {
    // The limit covers the content without its terminator: a line of exactly kLimit bytes followed
    // by "\r\n" still fits.
    constexpr std::size_t kLimit = PeerLineFramer::kMaxLineBeforeHello;
    for (const std::size_t length : {kLimit - 1, kLimit, kLimit + 1}) {
        const bool fits = length <= kLimit;
        {
            PeerLineFramer framer;
            const FeedResult result = feedAll(framer, {"first\n" + std::string(length, 'x') + "\r\nnext\n"});
            EXPECT_EQ(result.status, fits ? Status::Ok : Status::LineTooLong) << length;
            // Lines before the overlong one are still delivered: "first" alone when refused, all
            // three otherwise.
            EXPECT_EQ(result.lines.size(), fits ? 3u : 1u) << length;
        }
        {
            // Unfinished: held while it fits, refused as soon as it cannot.
            PeerLineFramer framer;
            const FeedResult result =
                feedAll(framer, {std::string(length / 2, 'x'), std::string(length - length / 2, 'y')});
            EXPECT_EQ(result.status, fits ? Status::Ok : Status::LineTooLong) << length;
            EXPECT_EQ(framer.pendingBytes(), fits ? length : 0u) << length;
            EXPECT_TRUE(result.lines.empty());
        }
    }

    // Spent: nothing more is read.
    PeerLineFramer framer;
    EXPECT_EQ(feedAll(framer, {std::string(kLimit + 1, 'x')}).status, Status::LineTooLong);
    const FeedResult after = feedAll(framer, {"ok\n"});
    EXPECT_EQ(after.status, Status::LineTooLong);
    EXPECT_TRUE(after.lines.empty());
}

TEST(PeerLineFramerTest, TheHelloRaisesTheLimitForTheRestOfTheSameRead) {
    const std::string hello = R"({"type":"hello"})";
    // One byte over the early limit, so this line passes only if the new limit already applies to
    // the next line of the running feed call.
    const std::string chunk(PeerLineFramer::kMaxLineBeforeHello + 1, 'c');
    for (const bool raise : {true, false}) {
        PeerLineFramer framer;
        std::vector<std::size_t> lengths;
        const Status status = framer.feed(hello + "\n" + chunk + "\n", [&](std::string_view line) {
            lengths.push_back(line.size());
            if (raise && line == hello) {
                framer.setMaxLineLength(PeerLineFramer::kMaxLineAfterHello);
            }
            return true;
        });
        EXPECT_EQ(status, raise ? Status::Ok : Status::LineTooLong);
        const std::vector<std::size_t> expected = raise ? std::vector<std::size_t>{hello.size(), chunk.size()}
                                                        : std::vector<std::size_t>{hello.size()};
        EXPECT_EQ(lengths, expected);
    }
}

TEST(PeerLineFramerTest, RefusesMalformedUtf8AndJoinsCharactersSplitBetweenReads) {
    // The "cut at the line end" entry is a valid beginning that its line feed interrupts, so an
    // incomplete character becomes an error once its line is over.
    const std::vector<std::pair<const char*, std::string>> malformed{
        {"bad continuation", "a\xC3\x28"},   {"overlong", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},       {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut at the line end", "\xE2\x82"}, {"stray continuation", "\x80"},
    };
    for (const auto& [name, bytes] : malformed) {
        PeerLineFramer framer;
        const FeedResult result = feedAll(framer, {"ok\n" + bytes + "\nlater\n"});
        EXPECT_EQ(result.status, Status::MalformedUtf8) << name;
        EXPECT_EQ(result.lines, std::vector<std::string>{"ok"}) << name;
        // The refusal is permanent: even a well-formed line gets the same status afterwards.
        EXPECT_EQ(feedAll(framer, {"again\n"}).status, Status::MalformedUtf8) << name;
    }

    PeerLineFramer framer;
    // The first character is split after one of its three bytes and the second after every byte. A
    // character left incomplete by the end of a read must therefore wait for more input and not be
    // refused.
    const FeedResult result = feedAll(framer, {"a\xE2", "\x82\xAC", "\n\xF0", "\x9F", "\x98", "\x80\n"});
    EXPECT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"a\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
}

TEST(PeerLineFramerTest, StopsAtOnceWhenTheReceiverSaysSo) {
    PeerLineFramer framer;
    std::vector<std::string> lines;
    const Status status = framer.feed("a\nb\nc", [&](std::string_view line) {
        lines.emplace_back(line);
        return false;
    });
    // A stop by the receiver is not an error, so the status alone does not tell the caller about
    // it. The finished "b" and the unfinished "c" are both discarded, not kept for a later feed.
    EXPECT_EQ(status, Status::Ok);
    EXPECT_EQ(lines, std::vector<std::string>{"a"});
    EXPECT_EQ(framer.pendingBytes(), 0u);
}

} // namespace
} // namespace vantrel
