/*
 * Pins down, through tables of input and expected output, how an arbitrary string becomes a single
 * file name and how a relative path is joined to a folder. The name rules come in two steps,
 * replacing bytes and then cutting to 255 bytes, and each has its own table. The join table covers
 * the paths accepted, with their normalised form, and those refused with nullopt.
 */
#include "utils/safe_file_name.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Counts pieces, not bytes: repeat("é", 128) is 256 bytes long.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(SafeFileNameTest, ReplacesWhatCannotBeAName) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // In malformed UTF-8 each bad byte becomes its own "_", so the three bytes of the surrogate
    // give three. "." and ".." are replaced as whole names, while "..." stays. The explicit length
    // 3 keeps the NUL inside the string, and the literals are split after "\x1f" and "\xFF"
    // because the following letters would be read as more hex digits.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"Grüße 日本 🙂.txt", "Grüße 日本 🙂.txt"},
        {"a/b\\c:d", "a_b_c_d"},
        {"/", "_"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\nnew\x1f" "del\x7f", "tab_here_new_del_"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a\xFF" "b", "a_b"},              // not UTF-8 at all
        {"cut\xE6\x97", "cut__"},           // a character cut short
        {"over\xC0\xAF", "over__"},         // overlong "/"
        {"sur\xED\xA0\x80", "sur___"},      // UTF-16 surrogate
        {"big\xF4\x90\x80\x80", "big____"}, // beyond U+10FFFF
        {"\xC2\x80", "\xC2\x80"},           // U+0080 is not a control character of the rule
    };
    for (const Case& row : cases) {
        EXPECT_EQ(safeFileName(row.name), row.expected) << row.name;
    }
}

TEST(SafeFileNameTest, CutsTo255BytesOnACharacterBoundaryKeepingTheExtension) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // The extension is kept whole and the stem gets the rest: 255 - 4 for ".txt" leaves 251. A
    // result may end up shorter than the limit, as 83 times "日" is 249 bytes and with ".json" 254.
    const Case cases[] = {
        {repeat("a", 254), repeat("a", 254)},
        {repeat("a", 255), repeat("a", 255)},
        {repeat("a", 256), repeat("a", 255)},
        {repeat("a", 300) + ".txt", repeat("a", 251) + ".txt"},
        {repeat("a", 251) + ".txt", repeat("a", 251) + ".txt"},
        {repeat("a", 252) + ".txt", repeat("a", 251) + ".txt"},
        // "é" has two bytes: 255 would split the 128th.
        {repeat("é", 128), repeat("é", 127)},
        // "日" has three bytes: 250 bytes are left for the stem, 83 characters fit.
        {repeat("日", 100) + ".json", repeat("日", 83) + ".json"},
        // A tail longer than 32 bytes after the last "." is no extension.
        {"a." + repeat("c", 300), "a." + repeat("c", 253)},
        {"." + repeat("x", 300), "." + repeat("x", 254)},
        // Replacements count before the cut.
        {repeat("/", 300), repeat("_", 255)},
    };
    for (const Case& row : cases) {
        const std::string safe = safeFileName(row.name);
        EXPECT_EQ(safe, row.expected) << row.name.size() << " bytes";
        EXPECT_LE(safe.size(), 255u);
    }
}

TEST(JoinInsideTest, JoinsOnlyWhatStaysStrictlyInsideTheFolder) {
    struct Case {
        std::string folder;
        std::string relative;
        std::optional<std::string> expected;
    };
    // The path is resolved step by step and refused as soon as it climbs above the folder, so
    // "../base/x" fails although it would come back inside. "a/.." fails because it ends at the
    // folder itself, not below it. The length 12 keeps the NUL and what follows it in the string.
    const Case cases[] = {
        {"/base", "a.txt", "/base/a.txt"},
        {"/base/", "sub/a.txt", "/base/sub/a.txt"},
        {"/base", "./sub//a.txt/", "/base/sub/a.txt"},
        {"/base", "sub/../a.txt", "/base/a.txt"},
        {"/base", "..foo", "/base/..foo"},
        {"/base", "a\\..\\..\\b", "/base/a\\..\\..\\b"}, // "\" is an ordinary character here
        {"/", "etc", "/etc"},
        {"/base", "a/../../b", std::nullopt},
        {"/base", "..", std::nullopt},
        {"/base", "../base/x", std::nullopt},
        {"/base", "/etc/passwd", std::nullopt},
        {"/base", "", std::nullopt},
        {"/base", ".", std::nullopt},
        {"/base", "a/..", std::nullopt},
        {"/base", std::string("x/..\0/../etc", 12), std::nullopt},
        {"", "a.txt", std::nullopt},
    };
    for (const Case& row : cases) {
        // The optional compares equal to nullopt only when it is empty, so a refused path cannot
        // be mistaken for an empty string.
        EXPECT_EQ(joinInside(row.folder, row.relative), row.expected) << row.folder << " + " << row.relative;
    }
}

} // namespace
} // namespace vantrel
