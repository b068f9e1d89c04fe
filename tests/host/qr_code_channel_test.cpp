/*
 * Checks the QR code images themselves, then the channel that generates and saves them. Sizes are
 * checked by decoding the PNG and measuring it, and the content by letting zbarimg read it back,
 * where that tool is installed. The channel test works in a temporary downloads folder and runs in
 * order: its saves rely on the folder prepared before them and on the file the previous save left.
 */
#include "host/qr_code_channel.h"

#include <string>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;

QImage imageOf(const QByteArray& png) {
    return QImage::fromData(png, "PNG");
}

TEST(QrCodeChannelTest, ImagesAreWholeModulesWithoutAQuietZone) {
    struct Case {
        std::string text;
        int size;
        int side;
    };
    // The side is the module count times the whole pixels that fit: 220 / 21 gives 10, so 210, and
    // 96 / 21 gives 4, so 84. A module is never smaller than one pixel, so 177 modules come out
    // 177 wide although 100 was asked for.
    const Case cases[] = {
        {"hello", 220, 210},             // 21 modules (version 1, raised to level high), 10 pixels each
        {"hello", 50, 84},               // the size is raised to 96: 4 pixels each
        {std::string(5500, '7'), 100, 177}, // version 40: 177 modules of 1 pixel
    };
    for (const Case& c : cases) {
        const QImage image = imageOf(renderQrPng(c.text, c.size));
        ASSERT_FALSE(image.isNull()) << c.size;
        EXPECT_EQ(image.width(), c.side);
        EXPECT_EQ(image.height(), c.side);
        // The finder pattern reaches the corner: no quiet zone.
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    }
    // Too long for even the largest QR code, which gives an empty result. The 5500 characters
    // above still fit because digits are packed more tightly.
    EXPECT_TRUE(renderQrPng(std::string(8000, 'x'), 220).isEmpty());
}

TEST(QrCodeChannelTest, ThePngDecodesBackToTheText) {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        GTEST_SKIP() << "zbarimg is missing (scripts/setup installs zbar-tools)";
    }
    QTemporaryDir folder;
    const std::string url = "http://192.168.1.20:45324/s/ABC234";
    const QString path = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(imageOf(renderQrPng(url, 220)).save(path));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    // zbarimg ends its output with a newline, hence the trim.
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), url);
}

TEST(QrCodeChannelTest, GeneratesAndSavesOverTheChannel) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    QTemporaryDir downloads;
    const QrCodeChannel channel(engine.hostMessenger(), downloads.path().toStdString());

    const auto generated = callHost(engine, QrCodeChannel::kName, "generatePng", mapOf({{"data", "hello"}}));
    ASSERT_TRUE(generated.isSuccess());
    ASSERT_NE(generated.value().asBytes(), nullptr);
    const engine::Bytes& png = *generated.value().asBytes();
    // No size was sent; the default gives the same 10 pixels per module as 220 does above.
    EXPECT_EQ(imageOf(QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()))).width(), 210);
    // Empty data, and arguments that aren't a map, are answered with a null value.
    EXPECT_EQ(callHost(engine, QrCodeChannel::kName, "generatePng", mapOf({{"data", ""}})).value(), EncodableValue());
    EXPECT_EQ(callHost(engine, QrCodeChannel::kName, "generatePng", EncodableValue("hello")).value(), EncodableValue());

    // A "Pellix" folder becomes "Vantrel" first, with what it holds.
    ASSERT_FALSE(writeFile(downloads.filePath(QStringLiteral("Pellix/old.png")), 3).isEmpty());
    const auto save = [&](EncodableValue bytes, std::string name) {
        return callHost(engine, QrCodeChannel::kName, "savePng", mapOf({{"bytes", std::move(bytes)}, {"fileName", std::move(name)}}));
    };
    // The slash and the colon each become an underscore, so the name can't lead into a subfolder.
    const std::string expected = downloads.filePath(QStringLiteral("Vantrel/a_b_c.png")).toStdString();
    EXPECT_EQ(save(EncodableValue(engine::Bytes{1, 2, 3}), "a/b:c.png").value(), EncodableValue(expected));
    // The same name again replaces the file instead of adding a numbered one: its size goes from 3
    // bytes to 1.
    EXPECT_EQ(save(EncodableValue(engine::Bytes{9}), "a/b:c.png").value(), EncodableValue(expected));
    EXPECT_EQ(QFileInfo(QString::fromStdString(expected)).size(), 1); // replaced
    EXPECT_TRUE(QFileInfo::exists(downloads.filePath(QStringLiteral("Vantrel/old.png"))));

    // Nothing to write, a list in place of bytes, and an empty name all give null instead of a
    // path.
    EXPECT_EQ(save(EncodableValue(engine::Bytes{}), "x.png").value(), EncodableValue());
    EXPECT_EQ(save(EncodableValue(engine::EncodableList{EncodableValue(1)}), "x.png").value(), EncodableValue());
    EXPECT_EQ(save(EncodableValue(engine::Bytes{1}), "").value(), EncodableValue());
    EXPECT_TRUE(callHost(engine, QrCodeChannel::kName, "other", mapOf({})).isNotImplemented());
}

} // namespace
} // namespace vantrel
