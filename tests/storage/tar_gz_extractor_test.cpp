/*
 * Builds tar.gz archives with libarchive, unpacks them with the storage extractor and compares the
 * tree on disk with the one expected. Hostile names, links, broken size fields, cut-off files and
 * limits on bytes, blocks and file nodes are covered. Disk limits are tested against a simulated
 * disk: its free space is computed from what already lies below a folder, so that folder must be
 * the one unpacked into, or one above it. The last tests wire up the conversation and
 * receive-folder services and check what becomes of a folder message when its archive unpacks or
 * fails.
 */
#include "storage/tar_gz_extractor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "storage/app_folders.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/identity_profile.h"
#include "state/incoming_files.h"
#include "state/local_file_resolver.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "state/received_folders.h"
#include "storage/receive_locations.h"
#include "state/state_services_fixture.h"
#include "state/storage_statistics.h"
#include "support/temp_folder.h"
#include "web/web_upload_space.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Tests fill this by position, so the order of the fields matters: name, content, type, link. The
// content is written for plain files alone, and the link is read for the two link types alone.
struct TarEntry {
    enum class Type { file, folder, symlink, hardlink };
    std::string name;
    std::string content;
    Type type = Type::file;
    std::string link; // target of a link
};

// Entries go out in the order given, and parent folders are not added, so a test decides exactly
// which headers the extractor meets and when. It returns void because ASSERT_EQ needs that; a
// failed assertion ends this helper but not the test that called it.
void writeTarGz(const std::string& path, const std::vector<TarEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // Writes plain ustar headers where they suffice and pax extensions where they don't, such as
    // for the paths of over 400 characters in the deep-folder test.
    archive_write_set_format_pax_restricted(writer);
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const TarEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (item.type) {
        case TarEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size belongs to the header, so it has to be set before archive_write_header;
            // data written later is held to it.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.link.c_str());
            break;
        case TarEntry::Type::hardlink:
            // Tar has no separate file type for a hard link here: the entry is a regular file with
            // a link target and no data of its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.link.c_str());
            break;
        }
        archive_write_header(writer, entry);
        if (item.type == TarEntry::Type::file && !item.content.empty()) {
            archive_write_data(writer, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// A missing file reads as an empty string, just like an empty one, so a test that expects an empty
// file has to check its size or existence as well.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry below `folder`, as relative paths, links not followed.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> entries;
    // This overload throws when the folder is missing, so a test that expects a tree fails loudly
    // instead of comparing with an empty list.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // A symlink shows as its name plus "@". An expected list without that mark therefore also
        // proves that no link was made.
        entries.push_back(entry.path().lexically_relative(folder).string() + (entry.is_symlink() ? "@" : ""));
    }
    // Directory iteration has no defined order; sorting makes the lists comparable and puts a
    // folder before its contents, as "sub" before "sub/b.txt".
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The room the regular files and folders below `folder` take on a disk (none when it is not there): each
// takes whole blocks of 4 KiB, at least one, as a file system counts them.
std::int64_t bytesBelow(const fs::path& folder) {
    constexpr std::int64_t kBlock = 4096;
    std::int64_t total = 0;
    std::error_code error;
    // The error-code overloads turn a missing folder into an end iterator, which gives 0. That
    // matters because the simulated disk may be measured before the extraction has created its
    // target.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (walk->is_regular_file(error)) {
            const auto size = static_cast<std::int64_t>(walk->file_size(error));
            // Rounds up to whole blocks: 300000 bytes make 74 blocks, or 303104 bytes, and an
            // empty file still counts as 4096.
            total += std::max<std::int64_t>(1, (size + kBlock - 1) / kBlock) * kBlock;
        } else if (walk->is_directory(error)) {
            total += kBlock;
        }
    }
    return total;
}

// The reserve of a disk whose free space above it is `room` bytes less what lies below `folder`.
std::shared_ptr<DiskReserve> reserveWithRoom(std::int64_t room, fs::path folder) {
    // The folder is walked again on each call, so the free space reported shrinks as files are
    // written: with 2 MiB of room and 1 MiB of blocks below the folder, it reports the reserve
    // plus 1 MiB. The path it is asked about is ignored.
    return std::make_shared<DiskReserve>([room, folder](const std::string&) {
        return std::optional<std::int64_t>(DiskReserve::kReserveBytes + room - bytesBelow(folder));
    });
}

// Sets the disk alone; the limits on total bytes and entries keep their defaults, so a failure
// under these limits points to the disk.
TarGzLimits diskWithRoom(std::int64_t room, fs::path folder) {
    return TarGzLimits{.disk = reserveWithRoom(room, std::move(folder))};
}

// The files and folders below `folder`, each a file node.
std::int64_t nodesBelow(const fs::path& folder) {
    std::error_code error;
    // Counts what lies below the folder but not the folder itself; a missing folder counts as 0.
    return std::distance(fs::recursive_directory_iterator(folder, error), fs::recursive_directory_iterator());
}

// A small archive that expands to many times its size: a run of zeros.
constexpr std::size_t kZerosBytes = 8 * 1024 * 1024;

// Googletest builds a new fixture for each test, so each one starts with its own temporary folder.
class TarGzExtractorTest : public ::testing::Test {
protected:
    std::string archivePath() const { return root.filePath("in.tar.gz"); }
    // Two levels below the root and not created here, so a successful extraction also shows that
    // missing parents are made. The levels above it give climbing entries somewhere to land inside
    // the temporary folder, where a test can look for them.
    std::string target() const { return root.filePath("out/target"); }

    TempFolder root;
};

TEST_F(TarGzExtractorTest, GoodArchiveUnpacksBelowTheTopFolderOnTheWorker) {
    // Each entry stands for one rule: "./" is dropped from a path, an empty file is still created,
    // a folder entry with nothing in it leaves no folder, backslashes do not act as separators,
    // and a file beside the top folder is left out without failing the extraction.
    writeTarGz(archivePath(), {{"top", "", TarEntry::Type::folder},
                               {"top/a.txt", "hello"},
                               {"top/sub/./b.txt", std::string(300000, 'b')},
                               {"top/empty.txt", ""},
                               {"top/only-folder", "", TarEntry::Type::folder},
                               {"top/..\\..\\x", "odd"},
                               {"beside-top.txt", "dropped"}});

    EXPECT_TRUE(QCoro::waitFor(extractTarGzInBackground(archivePath(), target())));

    // The name "..\..\x" arrives as the single file ".._.._x", and neither "only-folder" nor
    // "beside-top.txt" appears.
    EXPECT_EQ(treeOf(target()),
              (std::vector<std::string>{".._.._x", "a.txt", "empty.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(readFile(fs::path(target()) / "a.txt"), "hello");
    EXPECT_EQ(readFile(fs::path(target()) / "sub/b.txt"), std::string(300000, 'b'));
    // Checked by size because readFile would return the same empty string for a missing file.
    EXPECT_EQ(fs::file_size(fs::path(target()) / "empty.txt"), 0u);
}

TEST_F(TarGzExtractorTest, BackslashAndColonBecomeUnderscores) {
    // Both characters sit in one name, so "a:b\c.txt" has to become one file, "a_b_c.txt", and not
    // a folder with a file in it.
    writeTarGz(archivePath(), {{"top/a:b\\c.txt", "x"}});
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), target()));
    EXPECT_EQ(treeOf(target()), (std::vector<std::string>{"a_b_c.txt"}));
}

TEST_F(TarGzExtractorTest, TruncatedOrMalformedArchiveFails) {
    writeTarGz(archivePath(),
               {{"top/a.txt", std::string(200000, 'a')}, {"top/b.txt", std::string(200000, 'b')}});
    const auto fullSize = fs::file_size(archivePath());
    // Cuts the compressed file, so the gzip stream ends early although its beginning is valid.
    // Data unpacked before the break must not make the result a success.
    fs::resize_file(archivePath(), fullSize / 2);
    EXPECT_FALSE(extractTarGzToDirectory(archivePath(), target()));

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // extractor opens it.
    std::ofstream(root.filePath("garbage.tar.gz")) << "this is no archive at all";
    EXPECT_FALSE(extractTarGzToDirectory(root.filePath("garbage.tar.gz"), root.filePath("other")));
    EXPECT_FALSE(extractTarGzToDirectory(root.filePath("missing.tar.gz"), root.filePath("other")));
}

TEST_F(TarGzExtractorTest, EntriesLeavingTheTargetFailTheExtractionAndNothingIsWrittenOutside) {
    const fs::path outside = root.filePath("outside");
    fs::create_directories(outside);
    std::ofstream(outside / "secret") << "keep";
    const std::string absolute = (outside / "abs.txt").string();

    int run = 0;
    // Names that leave the target by different routes. With the top folder removed, "top/../z"
    // becomes "../z" and "top/a/../../w" becomes "../w", one level above the target; "top/../../y"
    // climbs two. Unlike a file that merely lies beside the top folder, these must fail the whole
    // extraction.
    for (const std::string& climbing : {std::string("../x"), std::string("top/../../y"), std::string("top/../z"),
                                        std::string("top/a/../../w"), absolute}) {
        SCOPED_TRACE(climbing);
        const std::string archive = root.filePath("climb" + std::to_string(run) + ".tar.gz");
        const std::string into = root.filePath("out/climb" + std::to_string(run++));
        // The good entry comes first, so the failure has to come from the climbing entry and not
        // from an archive without usable content.
        writeTarGz(archive, {{"top/fine.txt", "fine"}, {climbing, "climb"}});
        EXPECT_FALSE(extractTarGzToDirectory(archive, into));
    }
    EXPECT_EQ(treeOf(outside), (std::vector<std::string>{"secret"}));
    // Looks both in the root and in "out", because a climbing name could land in either, depending
    // on how many levels it rises and whether the top folder was removed first. The absolute name
    // is covered by the check of "outside" above.
    for (const char* name : {"x", "y", "z", "w", "out/x", "out/y", "out/z", "out/w"}) {
        EXPECT_FALSE(fs::exists(root.filePath(name))) << name;
    }
}

TEST_F(TarGzExtractorTest, LinksAreSkippedAndNothingIsWrittenThroughThem) {
    const fs::path outside = root.filePath("outside");
    fs::create_directories(outside);
    std::ofstream(outside / "secret") << "keep";

    // The order matters: the symlink comes before the file whose path runs through it. An
    // extractor that made the link would then write evil.txt into "outside".
    writeTarGz(archivePath(), {{"top/link", "", TarEntry::Type::symlink, outside.string()},
                               {"top/link/evil.txt", "through the link"},
                               {"top/hard", "", TarEntry::Type::hardlink, (outside / "secret").string()},
                               {"top/fine.txt", "fine"}});

    // Links are skipped, not treated as errors, so the extraction still succeeds, in contrast to
    // the climbing names.
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), target()));

    EXPECT_EQ(treeOf(outside), (std::vector<std::string>{"secret"}));
    // The listing above would not show a change to the file's content, which a write through the
    // hard link would cause.
    EXPECT_EQ(readFile(outside / "secret"), "keep");
    // The link is never made: its name is an ordinary folder holding the file sent through it.
    EXPECT_EQ(treeOf(target()), (std::vector<std::string>{"fine.txt", "link", "link/evil.txt"}));
}

TEST_F(TarGzExtractorTest, DotDotSegmentsAreCleanedBelowTheTarget) {
    // The names resolve to "b.txt", "e/f.txt" and "g/h.txt". Folders that are only passed through,
    // such as "a" and "c/d", must not be created, and a leading "./" does not count as the top
    // folder.
    writeTarGz(archivePath(), {{"top/a/../b.txt", "b"}, {"top/c/d/../../e/f.txt", "f"}, {"./top/./g//h.txt", "h"}});
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), target()));
    EXPECT_EQ(treeOf(target()), (std::vector<std::string>{"b.txt", "e", "e/f.txt", "g", "g/h.txt"}));
    EXPECT_EQ(readFile(fs::path(target()) / "b.txt"), "b");
    EXPECT_EQ(readFile(fs::path(target()) / "e/f.txt"), "f");
}

// One ustar header block with the size field given byte for byte (12 bytes) and a correct checksum.
std::string ustarHeader(const std::string& name, const std::string& sizeField) {
    // Starts as 512 NULs, so fields not set below stay empty. The size field must be exactly 12
    // bytes: another length would shift the fields after it and change the length of the block.
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    // The explicit length keeps the closing NUL, which a string built from the bare literal would
    // lose.
    header.replace(100, 8, std::string("0000644\0", 8));
    header.replace(108, 8, std::string("0000000\0", 8));
    header.replace(116, 8, std::string("0000000\0", 8));
    header.replace(124, 12, sizeField);
    header.replace(136, 12, std::string("00000000000\0", 12));
    // The checksum is defined over the header with its own field filled with spaces, so they have
    // to be in place before the sum is taken.
    header.replace(148, 8, std::string(8, ' '));
    header[156] = '0';
    // The literal is split so that "\0" is not read together with the digits after it as one octal
    // escape.
    header.replace(257, 8, std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (const char c : header) {
        // The cast keeps bytes above 127 from being added as negative numbers where char is
        // signed.
        sum += static_cast<unsigned char>(c);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    // Writes six octal digits and a NUL over seven of the eight bytes; the last keeps its space
    // from above. The largest possible sum, 512 times 255, still fits in six octal digits.
    header.replace(148, 7, std::string(checksum, 6) + '\0');
    return header;
}

// `tar` compressed with gzip as it is.
void writeGzip(const std::string& path, const std::string& tar) {
    // The raw format adds no tar structure of its own, so hand-made headers reach the extractor
    // unchanged. writeTarGz can't do this, as libarchive would write well-formed size fields
    // itself.
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_raw(writer);
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(tar.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, tar.data(), tar.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
}

// A blank or malformed size field would be read as 0: the entry's content would then be taken for the
// next header, or an empty file written in its place.
TEST_F(TarGzExtractorTest, BlankOrMalformedSizeFieldFailsTheExtraction) {
    // Each field is 12 bytes long, and the valid ones all mean 0. Leading spaces are accepted,
    // then at least one octal digit is needed, and after the digits only spaces or NULs may
    // follow. So "00 0" fails for the digit after the gap, and a field of nothing but spaces or
    // NULs fails for having no digit.
    const struct {
        std::string sizeField;
        bool valid;
    } cases[] = {
        {"00000000000" + std::string(1, '\0'), true},
        {"          0 ", true},
        {"0" + std::string(11, '\0'), true},
        {std::string(12, ' '), false},
        {std::string(12, '\0'), false},
        {"   " + std::string(9, '\0'), false},
        {"abcdefghijk" + std::string(1, '\0'), false},
        {"0000000000x" + std::string(1, '\0'), false},
        {"00 0" + std::string(8, ' '), false},
    };
    int run = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(run);
        // A good entry of 5 bytes, padded with 507 NULs to a full block, comes before the header
        // under test and an empty file after it; two zero blocks end the archive. Only the middle
        // size field differs between the runs.
        const std::string tar = ustarHeader("top/a.txt", "00000000005" + std::string(1, '\0')) + "hello" +
                                std::string(507, '\0') + ustarHeader("top/empty.txt", each.sizeField) +
                                ustarHeader("top/last.txt", "00000000000" + std::string(1, '\0')) +
                                std::string(1024, '\0');
        const std::string archive = root.filePath("sized" + std::to_string(run) + ".tar.gz");
        writeGzip(archive, tar);
        EXPECT_EQ(extractTarGzToDirectory(archive, root.filePath("out/sized" + std::to_string(run++))), each.valid);
    }
}

TEST_F(TarGzExtractorTest, TotalSizeLimitEndsTheExtractionAsAFailure) {
    writeTarGz(archivePath(), {{"top/a.txt", std::string(1000, 'a')}, {"top/b.txt", std::string(1000, 'b')}});
    // The first file fits within 1500 bytes, and the second brings the total to 2000.
    EXPECT_FALSE(extractTarGzToDirectory(archivePath(), target(), TarGzLimits{.maxTotalBytes = 1500}));
    // The limit is inclusive: exactly 2000 bytes still pass. Each call has its own target, so
    // leftovers from one can't affect another.
    EXPECT_TRUE(
        extractTarGzToDirectory(archivePath(), root.filePath("second"), TarGzLimits{.maxTotalBytes = 2000}));
    EXPECT_FALSE(
        extractTarGzToDirectory(archivePath(), root.filePath("third"), TarGzLimits{.maxEntries = 1}));
}

// Unpacking stops before the disk's reserve: an archive that would fill the room above it fails
// having written no more than that room, whatever its files are (one large one, or many small ones
// that each take a block). With room for it, the same archive unpacks.
TEST_F(TarGzExtractorTest, UnpackingStopsBeforeTheDisksReserve) {
    constexpr std::int64_t kRoom = 2 * 1024 * 1024;
    writeTarGz(archivePath(), {{"top/small.txt", "first"}, {"top/zeros.bin", std::string(kZerosBytes, '\0')}});
    // Makes sure the compressed size is far below the room, so the failure must come from the
    // unpacked size.
    ASSERT_LT(fs::file_size(archivePath()), 64u * 1024) << "the archive is small";
    EXPECT_FALSE(extractTarGzToDirectory(archivePath(), target(), diskWithRoom(kRoom, target())));
    EXPECT_LE(bytesBelow(target()), kRoom);

    std::vector<TarEntry> tiny;
    // The contents add up to only 1000 bytes, but in blocks they take 4096000, about twice the
    // room. An extractor that counted content bytes alone would pass this archive.
    for (int index = 0; index < 1000; ++index) {
        tiny.push_back({"top/" + std::to_string(index) + ".txt", "x"});
    }
    const std::string tinyArchive = root.filePath("tiny.tar.gz");
    writeTarGz(tinyArchive, tiny);
    const std::string tinyTarget = root.filePath("out/tiny");
    EXPECT_FALSE(extractTarGzToDirectory(tinyArchive, tinyTarget, diskWithRoom(kRoom, tinyTarget)))
        << "a thousand files take about 4 MiB of blocks";

    // Deep paths to empty files: a thousand folders take about 4 MiB of blocks as well.
    std::vector<TarEntry> deep;
    // Five branches of 201 folders each, 1005 in all, come to 4116480 bytes of blocks. The files
    // at their ends are empty, so the folders the extractor has to create must count towards the
    // room.
    for (int index = 0; index < 5; ++index) {
        std::string path = "top/d" + std::to_string(index);
        for (int level = 0; level < 200; ++level) {
            path += "/a";
        }
        deep.push_back({path + "/f", ""});
    }
    const std::string deepArchive = root.filePath("deep.tar.gz");
    writeTarGz(deepArchive, deep);
    const std::string deepTarget = root.filePath("out/deep");
    EXPECT_FALSE(extractTarGzToDirectory(deepArchive, deepTarget, diskWithRoom(kRoom, deepTarget)))
        << "a thousand folders take about 4 MiB of blocks";
    EXPECT_LE(bytesBelow(deepTarget), kRoom);

    const std::string roomy = root.filePath("out/roomy");
    // 32 MiB of room for 8 MiB of zeros: the archive refused above is itself sound.
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), roomy, diskWithRoom(4 * kZerosBytes, roomy)));
    EXPECT_EQ(fs::file_size(fs::path(roomy) / "zeros.bin"), kZerosBytes);
    EXPECT_TRUE(freeBytesOnDisk(root.path()).has_value()) << "the real disk is measured";
}

// Empty files take no bytes but a file node each: unpacking stops before the disk's reserve of nodes,
// having made no more than the nodes above it; with nodes enough, the same archive unpacks.
TEST_F(TarGzExtractorTest, UnpackingStopsBeforeTheDisksReserveOfFileNodes) {
    constexpr std::int64_t kNodes = 300;
    std::vector<TarEntry> empty;
    for (int index = 0; index < 1000; ++index) {
        // Spreads 1000 empty files over ten folders, which makes 1010 nodes.
        empty.push_back({"top/d" + std::to_string(index % 10) + "/" + std::to_string(index), ""});
    }
    writeTarGz(archivePath(), empty);
    const auto nodesWithRoom = [this](std::int64_t nodes, const std::string& folder) {
        // The files and folders take about 4 MiB of blocks, far less than this room, so only the
        // node limit can stop the extraction.
        TarGzLimits limits = diskWithRoom(64LL * 1024 * 1024, folder);
        // The reserve is copied into the capture, so the function stays valid after the local
        // limits are returned. As with bytes, the count falls as nodes appear: 100 made out of 300
        // leaves the reserve plus 200.
        limits.freeInodes = [nodes, folder, reserve = limits.freeInodeReserve](const std::string&) {
            return std::optional<std::int64_t>(reserve + nodes - nodesBelow(folder));
        };
        return limits;
    };
    EXPECT_FALSE(extractTarGzToDirectory(archivePath(), target(), nodesWithRoom(kNodes, target())));
    EXPECT_LE(nodesBelow(target()), kNodes);
    // Without this, an extraction that failed before writing anything would also pass the check
    // above.
    EXPECT_GT(nodesBelow(target()), 0) << "it stopped part-way";

    const std::string roomy = root.filePath("out/roomy");
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), roomy, nodesWithRoom(2000, roomy)));
    EXPECT_EQ(nodesBelow(roomy), 1010);
    // Not every file system reports a node count; value_or lets the check pass where there is
    // none.
    EXPECT_TRUE(freeInodesOnDisk(root.path()).value_or(1) > 0) << "the real disk is measured, when it counts nodes";
}

// The reserve's writers count together: an upload's declared length not yet written leaves an
// extraction only the rest of the room, and an extraction's room taken leaves none to an upload.
TEST_F(TarGzExtractorTest, UnpackingSharesTheReserveWithUploads) {
    constexpr std::int64_t kRoom = 4 * 1024 * 1024;
    writeTarGz(archivePath(), {{"top/zeros.bin", std::string(2 * 1024 * 1024, '\0')}});
    const std::string out = root.filePath("out");
    fs::create_directories(out);
    // Measures "out", which contains both targets used below, so whatever either extraction writes
    // reduces the room for the next writer.
    const std::shared_ptr<DiskReserve> disk = reserveWithRoom(kRoom, out);
    WebUploadSpace uploads(*disk);

    // Claims 3 of the 4 MiB without writing a byte. The 2 MiB archive can then be refused only if
    // the claim itself counts against the room.
    std::unique_ptr<WebUploadSpace::Claim> upload = uploads.claim(out, 3 * 1024 * 1024);
    ASSERT_NE(upload, nullptr);
    EXPECT_FALSE(extractTarGzToDirectory(archivePath(), target(), TarGzLimits{.disk = disk}))
        << "1 MiB left beside the upload";
    // Leftovers of the failed run lie below the measured folder and would use up room, so they go
    // first; resetting the claim then frees its 3 MiB.
    fs::remove_all(target());
    upload.reset();
    const std::string unpacked = root.filePath("out/unpacked");
    EXPECT_TRUE(extractTarGzToDirectory(archivePath(), unpacked, TarGzLimits{.disk = disk}));

    // An extraction under way holds its grant: the upload sees the room without it.
    const std::unique_ptr<DiskReserve::Hold> extracting = disk->hold(out);
    // Asks for 8 MiB although only about 2 MiB are left after the unpacked file, and is still
    // granted. After that, even a claim of 1 KiB has to be refused.
    ASSERT_TRUE(extracting->take(0, 0, 8LL * 1024 * 1024).value_or(false));
    EXPECT_EQ(uploads.claim(out, 1024), nullptr);
    // An upload of undeclared length gets its claim even with no room left, as there is no size to
    // test yet; the refusal comes when it asks to admit its first bytes.
    const std::unique_ptr<WebUploadSpace::Claim> chunked = uploads.claim(out, std::nullopt);
    ASSERT_NE(chunked, nullptr);
    EXPECT_FALSE(chunked->admit(64 * 1024));
}

// The received-folder side: the archive of a folderZip message is unpacked into the common receive
// folder and the message re-pointed, or, on failure, kept with nothing left behind.
struct FolderSide {
    // Builds the services that ReceivedFolders depends on, all over one fixture. The limits go to
    // ReceivedFolders alone, so a test can simulate a full disk for the unpacking.
    explicit FolderSide(StateServicesFixture& fixture, TarGzLimits limits = {})
        : folders(fixture.services), locations(fixture.services, folders, {}),
          conversations(fixture.services, "ts-windows-local1", {}), merger(conversations),
          store(fixture.services, folders, conversations, merger),
          meter(fixture.services, folders, locations), statistics(fixture.services, meter, conversations, store),
          previews(fixture.services, folders), identity(fixture.services, folders),
          incomingFiles(identity, locations, previews),
          resolver(fixture.services, folders, conversations, store, locations, previews, statistics, identity,
                   incomingFiles),
          receivedFolders(fixture.services, conversations, store, locations, resolver, statistics, englishText,
                          std::move(limits)) {}

    // Members are constructed in the order they are declared, and the later ones are handed
    // references to the earlier ones. Moving one above something it uses would pass on an object
    // that doesn't exist yet.
    AppFolders folders;
    ReceiveLocations locations;
    Conversations conversations;
    ConversationIdentityMerger merger;
    MessageStore store;
    StorageMeter meter;
    StorageStatistics statistics;
    MediaPreviews previews;
    IdentityProfile identity;
    IncomingFiles incomingFiles;
    LocalFileResolver resolver;
    ReceivedFolders receivedFolders;
};

TransferMessage folderMessage(const std::string& archive) {
    TransferMessage message;
    message.id = "m1";
    message.contactId = "ts-windows-peer01";
    message.kind = TransferKind::folderZip;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.fileName = "Holiday.tar.gz";
    message.localPath = archive;
    // Any payload will do: it is set so that a test can see it cleared once the message points at
    // a folder.
    message.payloadBase64 = "AAAA";
    return message;
}

TEST(FolderArchiveTest, UnpackedArchiveReplacesTheMessagePathAndIsDeleted) {
    StateServicesFixture fixture;
    FolderSide side(fixture);
    const std::string archive = fixture.folders.root() + "/Holiday.tar.gz";
    writeTarGz(archive, {{"Holiday/a.txt", "a"}});
    const TransferMessage message = folderMessage(archive);
    // The message has to be stored first, as the test reads the changed path back from the
    // conversation and not from its own copy.
    side.conversations.appendMessage(message);
    const std::string receiveFolder = side.locations.receivedFilesDirectory();
    fs::create_directories(fs::path(receiveFolder) / "Holiday"); // taken: the next free name is used

    const auto folder = QCoro::waitFor(side.receivedFolders.folderDirectoryFor(message));

    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, receiveFolder + "/Holiday (1)");
    EXPECT_EQ(readFile(fs::path(*folder) / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(archive));
    const auto stored = side.conversations.messageFor(message.contactId, message.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->localPath, *folder);
    EXPECT_FALSE(stored->payloadBase64);
    EXPECT_GE(fixture.notifications, 1);

    // Opened again: the recorded folder is used, nothing is unpacked.
    EXPECT_EQ(QCoro::waitFor(side.receivedFolders.folderDirectoryFor(*stored)), folder);
}

// An archive that breaks off, or that would unpack into the disk's reserve, is kept as it is: the
// message still points at it and nothing it unpacked is left.
TEST(FolderArchiveTest, FailedExtractionKeepsTheArchiveAndLeavesNoFolder) {
    for (const bool truncated : {true, false}) {
        SCOPED_TRACE(truncated ? "truncated archive" : "archive past the reserve");
        StateServicesFixture fixture;
        // Spelled out by hand because the simulated disk needs the path before the services that
        // report it exist. The assertion below makes sure both agree; otherwise the disk would
        // measure the wrong folder.
        const std::string receiveFolder = fixture.folders.downloads() + "/Vantrel";
        FolderSide side(fixture, truncated ? TarGzLimits{} : diskWithRoom(1024 * 1024, receiveFolder));
        ASSERT_EQ(side.locations.receivedFilesDirectory(), receiveFolder);
        const std::string archive = fixture.folders.root() + "/Holiday.tar.gz";
        // On its own a.txt would fit into the 1 MiB of room, while the 8 MiB of zeros can't, so
        // the extraction may already have written something that has to be cleaned up.
        writeTarGz(archive, {{"Holiday/a.txt", std::string(300000, 'a')},
                             {"Holiday/zeros.bin", std::string(kZerosBytes, '\0')}});
        if (truncated) {
            fs::resize_file(archive, fs::file_size(archive) / 2);
        }
        const TransferMessage message = folderMessage(archive);
        side.conversations.appendMessage(message);

        EXPECT_FALSE(QCoro::waitFor(side.receivedFolders.extractFolderArchive(message)));

        EXPECT_TRUE(fs::exists(archive));
        EXPECT_FALSE(fs::exists(receiveFolder + "/Holiday"));
        // The message must still lead to the archive, so that the user can open it or try again.
        EXPECT_EQ(side.conversations.messageFor(message.contactId, message.id)->localPath, archive);
    }
}

} // namespace
} // namespace vantrel
