/*
 * Checks how a file's opening bytes become preview text: each table row is written to its own file
 * in a temporary folder, read back under a byte limit, and compared on text, truncation flag and
 * error. Invalid bytes yield an error with empty text, while a character split by the limit is
 * merely left out. A second test reads 3 MiB under the default limit.
 */
#include "screens/media/file_actions/text_preview_reader.h"

#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct ReadRow {
    const char* name;
    QByteArray bytes;
    std::int64_t limit;
    QString text;
    bool truncated;
    std::optional<QString> error;
};

TEST(TextPreviewReader, ReadsABoundedPrefixAsStrictUtf8) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray accented("caf\xc3\xa9 \xe2\x82\xac");
    // The accented bytes are caf (0-2), C3 A9 (3-4), a space (5) and E2 82 AC (6-8). Limit 4 keeps
    // C3 without A9, so the text is "caf"; limit 7 keeps E2 alone, so the text ends with the
    // space. "ab\x80" and "cd" are separate literals because the hex escape would otherwise
    // swallow the c and d.
    const std::vector<ReadRow> rows = {
        {"plain", "hello\nworld", 100, "hello\nworld", false, std::nullopt},
        {"empty file: empty text, no error", "", 100, "", false, std::nullopt},
        {"exactly the limit is whole", "12345", 5, "12345", false, std::nullopt},
        {"one byte more is cut", "123456", 5, "12345", true, std::nullopt},
        {"multi-byte text", accented, 100, QString::fromUtf8(accented), false, std::nullopt},
        {"a cut inside a character leaves it out", accented, 4, "caf", true, std::nullopt},
        {"a cut inside a three-byte character", accented, 7, QString::fromUtf8("caf\xc3\xa9 "), true, std::nullopt},
        {"a stray continuation byte", "ab\x80" "cd", 100, "", false, QString("Invalid UTF-8 at byte 2")},
        {"an overlong form", "x\xc0\xaf", 100, "", false, QString("Invalid UTF-8 at byte 1")},
        {"a surrogate", "\xed\xa0\x80", 100, "", false, QString("Invalid UTF-8 at byte 0")},
        {"Latin-1 text", "caf\xe9!", 100, "", false, QString("Invalid UTF-8 at byte 3")},
    };
    int index = 0;
    for (const ReadRow& row : rows) {
        const QString path = folder.filePath(QString::number(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bytes);
        file.close();
        const TextPreview preview = TextPreview::read(path, row.limit);
        EXPECT_EQ(preview.text, row.text) << row.name;
        EXPECT_EQ(preview.truncated, row.truncated) << row.name;
        EXPECT_EQ(preview.error, row.error) << row.name;
    }
    const TextPreview missing = TextPreview::read(folder.filePath("missing"));
    EXPECT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.text.isEmpty());
}

TEST(TextPreviewReader, ALargeFileIsReadOnlyToTheDefaultLimit) {
    QTemporaryDir folder;
    const QString path = folder.filePath("big.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1023 letters and a newline make 1024 bytes, so 3 * 1024 lines make 3 MiB. It is all ASCII:
    // one byte gives one QChar, which lets the text's size be compared with a byte limit.
    const QByteArray line(1023, 'x');
    for (int i = 0; i < 3 * 1024; ++i) {
        file.write(line + '\n');
    }
    file.close();
    const TextPreview preview = TextPreview::read(path);
    EXPECT_TRUE(preview.truncated);
    EXPECT_FALSE(preview.error);
    EXPECT_EQ(preview.text.size(), TextPreview::kMaxBytes);
}

} // namespace
} // namespace vantrel
