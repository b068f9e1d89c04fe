/*
 * Pins down a file's content fingerprint: its size in hexadecimal, a dash, and a signed 64-bit mix
 * in hexadecimal. The mix is the size XORed with the FNV-1a hashes of three windows of at most
 * 65,536 bytes, at the start, middle and end of the file. The hash, the windows and the text are
 * each checked against fixed values; other tests then rebuild the expected mix from those same
 * helpers and compare it with what computeContentFingerprint reads from a file in a DurableFolder.
 */
#include "media/content_fingerprint.h"

#include <string>

#include <gtest/gtest.h>

#include "media/media_test_support.h"

namespace vantrel {
namespace {

using content_fingerprint::Window;
using media_test::DurableFolder;
using media_test::writeBytes;

// A repeatable byte pattern that differs between offsets, so each window hashes differently.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        // 131 is odd, so index * 131 alone would repeat every 256 bytes; adding index / 251 keeps
        // shifting the pattern. Windows with equal bytes would cancel each other in the XOR.
        bytes[index] = static_cast<char>((index * 131 + index / 251) & 0xff);
    }
    return bytes;
}

TEST(ContentFingerprintTest, AbcGivesTheGoldenTextWithItsSizeAndWithSizeZero) {
    DurableFolder folder;
    const std::string path = folder.filePath("abc.txt");
    writeBytes(path, "abc");
    EXPECT_EQ(content_fingerprint::fnv1a64("abc"), 0xe71fa2190541574bULL);
    // All three windows cover the same 3 bytes, so h ^ h ^ h leaves h, and h ^ 3 is
    // 0xe71fa21905415748. As a signed number that is -0x18e05de6fabea8b8, hence the double dash.
    EXPECT_EQ(computeContentFingerprint(path, 3), "3--18e05de6fabea8b8");
    // A passed size of 0 means the size is taken from the file itself, here 3.
    EXPECT_EQ(computeContentFingerprint(path, 0), "3--18e05de6fabea8b8");
}

TEST(ContentFingerprintTest, WindowsStartMiddleAndEnd) {
    const auto windows = content_fingerprint::windowsFor(200000);
    EXPECT_EQ(windows[0], (Window{0, 65536}));
    // The middle window starts at 200000 / 2 - 65536 / 2 = 67232 and the last at 200000 - 65536 =
    // 134464. Bytes 65536 to 67231 and 132768 to 134463 fall in no window.
    EXPECT_EQ(windows[1], (Window{67232, 65536}));
    EXPECT_EQ(windows[2], (Window{134464, 65536}));
    // A file no larger than one window: all three cover it whole.
    for (const Window& window : content_fingerprint::windowsFor(65536)) {
        EXPECT_EQ(window, (Window{0, 65536}));
    }
    // Half of the size just at the window's half: the middle window starts at 0.
    EXPECT_EQ(content_fingerprint::windowsFor(65537)[1], (Window{0, 65536}));
    EXPECT_EQ(content_fingerprint::windowsFor(65537)[2], (Window{1, 65536}));
}

TEST(ContentFingerprintTest, HashesTheBytesOfEachWindowOfTheFile) {
    DurableFolder folder;
    const std::string bytes = patternBytes(200000);
    const std::string path = folder.filePath("large.bin");
    writeBytes(path, bytes);
    std::uint64_t mix = 200000;
    for (const Window& window : content_fingerprint::windowsFor(200000)) {
        mix ^= content_fingerprint::fnv1a64(std::string_view(bytes).substr(window.offset, window.length));
    }
    EXPECT_EQ(computeContentFingerprint(path, 0), content_fingerprint::fingerprintText(200000, mix));

    // Bytes outside the windows do not count; bytes inside do.
    std::string outside = bytes;
    // 66000 lies in the gap between the first and the middle window; 100000, changed further down,
    // lies inside the middle one.
    outside[66000] = static_cast<char>(outside[66000] ^ 0x55);
    writeBytes(path, outside);
    EXPECT_EQ(computeContentFingerprint(path, 0), content_fingerprint::fingerprintText(200000, mix));
    std::string inside = bytes;
    inside[100000] = static_cast<char>(inside[100000] ^ 0x55);
    writeBytes(path, inside);
    EXPECT_NE(computeContentFingerprint(path, 0), content_fingerprint::fingerprintText(200000, mix));
}

TEST(ContentFingerprintTest, SmallFileMixesItsHashWithItsSize) {
    DurableFolder folder;
    const std::string bytes = patternBytes(65536);
    const std::string path = folder.filePath("window.bin");
    writeBytes(path, bytes);
    const std::uint64_t hash = content_fingerprint::fnv1a64(bytes);
    EXPECT_EQ(computeContentFingerprint(path, 0), content_fingerprint::fingerprintText(65536, hash ^ 65536));
}

TEST(ContentFingerprintTest, APassedSizeIsUsedAsItIs) {
    DurableFolder folder;
    const std::string path = folder.filePath("abc.txt");
    writeBytes(path, "abc");
    // Size 70,000 over a 3-byte file: the middle and last windows start past the end and read
    // nothing, so they hash to the start value.
    const std::uint64_t basis = content_fingerprint::kFnvOffsetBasis;
    const std::uint64_t whole = content_fingerprint::fnv1a64("abc");
    // The windows start at 0, 2232 and 4464. The two start values cancel, so this comes to whole ^
    // 70000.
    const std::uint64_t expected = whole ^ basis ^ basis ^ 70000;
    EXPECT_EQ(computeContentFingerprint(path, 70000), content_fingerprint::fingerprintText(70000, expected));
}

TEST(ContentFingerprintTest, NothingOrEmptyForFilesWithoutContent) {
    DurableFolder folder;
    const std::string empty = folder.filePath("empty.bin");
    writeBytes(empty, "");
    EXPECT_EQ(computeContentFingerprint(empty, 0), "empty");
    // A passed size does not stand in for a readable file: the answer is no value at all, which
    // differs from the text "empty".
    EXPECT_EQ(computeContentFingerprint(folder.filePath("missing.bin"), 3), std::nullopt);
    EXPECT_EQ(computeContentFingerprint("", 3), std::nullopt);
    EXPECT_EQ(computeContentFingerprint("content://media/external/1", 3), std::nullopt);
    EXPECT_EQ(computeContentFingerprint(folder.path(), 3), std::nullopt); // a folder is no file
}

TEST(ContentFingerprintTest, TextOfTheMixIsSignedHexadecimal) {
    EXPECT_EQ(content_fingerprint::fingerprintText(3, 0), "3-0");
    EXPECT_EQ(content_fingerprint::fingerprintText(255, 0x7fffffffffffffffULL), "ff-7fffffffffffffff");
    // The lowest signed value has no positive counterpart in 64 signed bits, so its digits cannot
    // come from a plain signed negation.
    EXPECT_EQ(content_fingerprint::fingerprintText(1, 0x8000000000000000ULL), "1--8000000000000000");
    EXPECT_EQ(content_fingerprint::fingerprintText(1, 0xffffffffffffffffULL), "1--1");
}

} // namespace
} // namespace vantrel
