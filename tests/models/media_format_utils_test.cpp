/*
 * Pins down how file names decide what a file is treated as. Names are first reduced to an
 * extension or matched by suffix, and the result is mapped to two enums, one for transfers and one
 * for stored media. The later tests build on that mapping: they choose the kind of an outgoing
 * transfer, the effective kind of a received or sent message, and the kind of a media record. In
 * those three, a kind that was already set is overridden only in particular cases.
 */
#include "models/media_format_utils.h"

#include "models/record_printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(MediaFormatUtilsTest, FileExtension) {
    // The extension is what follows the last dot, trimmed and lower-cased, so "archive.tar.GZ"
    // gives "gz". A slash or an inner space does not end it: "a.b/c" gives "b/c". No dot, or
    // nothing after the dot, gives no value rather than an empty text.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {"Report.PDF ", "pdf"},   {"archive.tar.GZ", "gz"}, {"name.", std::nullopt},
        {"README", std::nullopt}, {"a.b/c", "b/c"},         {"a.b c", "b c"},
        {"   ", std::nullopt},    {"", std::nullopt},       {std::nullopt, std::nullopt},
        {".bashrc", "bashrc"},    {"\tclip.MKV\n", "mkv"},  {"Übung.ÄÖ", "äö"}, // lower-cased beyond ASCII
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(fileExtension(name), expected) << name.value_or("<null>");
    }
}

TEST(MediaFormatUtilsTest, KindsFromFileNames) {
    struct Case {
        std::string name;
        TransferKind transferKind;
        MediaFileKind mediaKind;
    };
    // The two enums differ on purpose: "notes.md" and "Budget.XLSX" are plain files for a transfer
    // but documents as media. The dot is part of the match, so ".png" is an image while "png" is
    // not. Cyrillic names show that upper-case extensions match whatever script precedes them.
    const std::vector<Case> cases = {
        {"Song.M4A", TransferKind::audio, MediaFileKind::audio},
        {"song.mp3 ", TransferKind::audio, MediaFileKind::audio}, // the extension test trims
        {"ЛЕКЦИЯ.OPUS", TransferKind::audio, MediaFileKind::audio},
        {"clip.3GP", TransferKind::video, MediaFileKind::video},
        {"movie.webm", TransferKind::video, MediaFileKind::video},
        {"photo.JPEG", TransferKind::image, MediaFileKind::image},
        {"ФОТО.PNG", TransferKind::image, MediaFileKind::image},
        {"photo.jpeg ", TransferKind::file, MediaFileKind::file}, // the suffix test does not trim
        {"notes.md", TransferKind::file, MediaFileKind::document},
        {"Budget.XLSX", TransferKind::file, MediaFileKind::document},
        {"scan.tiff", TransferKind::file, MediaFileKind::file},
        {"png", TransferKind::file, MediaFileKind::file},
        {".png", TransferKind::image, MediaFileKind::image},
        {"", TransferKind::file, MediaFileKind::file},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transferKindFromFileName(c.name), c.transferKind) << c.name;
        EXPECT_EQ(mediaKindFromFileName(c.name), c.mediaKind) << c.name;
    }
    // A missing name is accepted and matches neither test, so callers need no check of their own.
    EXPECT_FALSE(isAudioFileName(std::nullopt));
    EXPECT_FALSE(isVideoFileName(std::nullopt));
    EXPECT_TRUE(isVideoFileName("a.MOV"));
    EXPECT_FALSE(isAudioFileName("a.MOV"));
}

TEST(MediaFormatUtilsTest, ResolveOutgoingTransferKind) {
    // A kind other than file is kept even when the name disagrees: image with "a.mp3" stays image.
    // Only the generic file kind is refined from the name, and "a.zip" leaves it as file.
    EXPECT_EQ(resolveOutgoingTransferKind(TransferKind::image, "a.mp3", false), TransferKind::image);
    EXPECT_EQ(resolveOutgoingTransferKind(TransferKind::file, "a.mp3", false), TransferKind::audio);
    EXPECT_EQ(resolveOutgoingTransferKind(TransferKind::file, "a.gif", false), TransferKind::image);
    EXPECT_EQ(resolveOutgoingTransferKind(TransferKind::file, "a.zip", false), TransferKind::file);
    EXPECT_EQ(resolveOutgoingTransferKind(TransferKind::folderZip, "a.mp3", false), TransferKind::folderZip);
    // With the last argument true the result is folderZip, whatever the given kind and despite the
    // audio name.
    for (const TransferKind kind : {TransferKind::text, TransferKind::image, TransferKind::file}) {
        EXPECT_EQ(resolveOutgoingTransferKind(kind, "a.mp3", true), TransferKind::folderZip);
    }
}

TEST(MediaFormatUtilsTest, EffectiveKindOfMessages) {
    // The base has neither a file name, a path nor attachments, so each row adds just the sources
    // it wants probed.
    const TransferMessage base{.id = "m", .contactId = "p", .kind = TransferKind::file};
    const TransferAttachment track{.name = "track.ogg", .bytes = 1};
    struct Case {
        std::string description;
        TransferMessage message;
        TransferKind expected;
    };
    // The rows fix the order of sources: file name, then the last part of the path, then the
    // attachments. An empty file name counts as absent, and so does the empty last part of a path
    // ending in a separator. With that path and "track.ogg" attached, the attachment decides and
    // gives audio. Names are consulted only when the message kind is file.
    const std::vector<Case> cases = {
        {"file name wins", base.copyWith({.fileName = "a.mp4", .localPath = "C:/x/b.mp3"}),
         TransferKind::video},
        {"backslash path", base.copyWith({.localPath = R"(C:\Users\me\movie.mkv)"}), TransferKind::video},
        {"empty file name falls to the path", base.copyWith({.fileName = "", .localPath = "/tmp/a.wav"}),
         TransferKind::audio},
        {"path ending in a separator", base.copyWith({.localPath = R"(C:\Users\me\)"}), TransferKind::file},
        {"path ending in a separator, then attachments",
         base.copyWith({.localPath = R"(C:\x\)", .attachments = std::vector{track}}), TransferKind::audio},
        {"nothing to probe", base, TransferKind::file},
        {"image named as file", base.copyWith({.fileName = "a.PNG"}), TransferKind::image},
        {"other kinds stay", base.copyWith({.kind = TransferKind::clipboard, .fileName = "a.mp3"}),
         TransferKind::clipboard},
        {"image kind stays", base.copyWith({.kind = TransferKind::image, .fileName = "a.mp3"}),
         TransferKind::image},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effectiveTransferKind(c.message), c.expected) << c.description;
        // Playability must agree with the effective kind, so a file message named "a.mp4" is
        // playable although its stored kind is file.
        EXPECT_EQ(isPlayableChatMedia(c.message),
                  c.expected == TransferKind::audio || c.expected == TransferKind::video)
            << c.description;
    }
    // With no name at all, the stored audio kind is enough to be playable.
    EXPECT_TRUE(isPlayableChatMedia(base.copyWith({.kind = TransferKind::audio})));
}

TEST(MediaFormatUtilsTest, NormalizedPlayableRef) {
    const auto ref = [](MediaFileKind kind, std::string name) {
        return MediaFileRef{.id = "r", .displayName = std::move(name), .kind = kind, .bytes = 7};
    };
    struct Case {
        MediaFileRef input;
        MediaFileKind expected;
    };
    // An audio or video name overrides the stored kind in both directions, so "track.flac" stored
    // as video becomes audio. In "a.mp3.pdf" only the last extension counts, which leaves the
    // document kind alone.
    const std::vector<Case> cases = {
        {ref(MediaFileKind::file, "track.flac"), MediaFileKind::audio},
        {ref(MediaFileKind::video, "track.flac"), MediaFileKind::audio},
        {ref(MediaFileKind::audio, "clip.mp4"), MediaFileKind::video},
        {ref(MediaFileKind::image, "a.png"), MediaFileKind::image},
        {ref(MediaFileKind::document, "a.mp3.pdf"), MediaFileKind::document},
        {ref(MediaFileKind::video, "recording"), MediaFileKind::video}, // the name says nothing
        {ref(MediaFileKind::audio, "cover.jpg"), MediaFileKind::audio}, // only audio or video names change it
    };
    for (const Case& c : cases) {
        const MediaFileRef result = normalizedPlayableRef(c.input);
        EXPECT_EQ(result.kind, c.expected) << c.input.displayName;
        // Normalizing may change the kind, but the record must keep its identity and size.
        EXPECT_EQ(result.id, c.input.id);
        EXPECT_EQ(result.bytes, c.input.bytes);
    }
}

} // namespace
} // namespace vantrel
