/*
 * Checks how a path becomes the entry sent to the application, and how text and paths are read out
 * of call arguments, with bad input giving empty values instead of errors.
 */
#include "host/host_file_entry.h"

#include <string>

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using engine::EncodableValue;

TEST(HostFileEntryTest, EntriesNameTheLastComponentAndFollowLinksForSizes) {
    TempFolder folder;
    const QString base = QString::fromStdString(folder.path());
    const QString file = writeFile(base + QString::fromUtf8("/Über uns/报告 1.txt"), 4096);
    const QString link = base + QStringLiteral("/link to report");
    ASSERT_TRUE(QFile::link(file, link));

    // Path and name stay those of the link, while the 4096 bytes are the size of the file it
    // points to.
    EXPECT_EQ(hostFileEntry(link, false), expectedEntry(link, QStringLiteral("link to report"), 4096, false));
    // The trailing slash stays in the path but must not empty the name, which is still "Über uns".
    // The root has no component left to name.
    EXPECT_EQ(hostFileEntry(base + QString::fromUtf8("/Über uns/"), true),
              expectedEntry(base + QString::fromUtf8("/Über uns/"), QString::fromUtf8("Über uns"), 0, true));
    EXPECT_EQ(hostFileEntry(QStringLiteral("/"), true), expectedEntry(QStringLiteral("/"), {}, 0, true));
    EXPECT_EQ(hostFileEntry(base + QStringLiteral("/missing"), false),
              expectedEntry(base + QStringLiteral("/missing"), QStringLiteral("missing"), 0, false));
    // The size is always a 64-bit integer, also when it would fit 32 bits.
    EXPECT_EQ(hostFileEntry(file, false).find("bytes")->type(), EncodableValue::Type::Int64);
}

TEST(HostFileEntryTest, TextArgumentsAreEmptyUnlessAValidText) {
    // The broken texts differ: 0xff can occur nowhere in UTF-8, while "\xe6\x8a" is a three-byte
    // character cut off after two bytes.
    const EncodableValue arguments = mapOf({{"text", "Über uns/报告 1.txt"},
                                            {"number", 5},
                                            {"broken", std::string("/tmp/\xff\xfe")},
                                            {"truncated", std::string("/tmp/\xe6\x8a")}});
    EXPECT_EQ(stringArgument(arguments, "text"), "Über uns/报告 1.txt");
    EXPECT_EQ(pathArgument(arguments, "text"), QString::fromUtf8("Über uns/报告 1.txt"));
    EXPECT_EQ(stringArgument(arguments, "number"), "");
    EXPECT_EQ(stringArgument(arguments, "absent"), "");
    // Arguments that are not a map are read like a map without the key.
    EXPECT_EQ(stringArgument(EncodableValue("text"), "text"), "");
    EXPECT_EQ(pathArgument(arguments, "broken"), QString());
    EXPECT_EQ(pathArgument(arguments, "truncated"), QString());
}

} // namespace
} // namespace vantrel
