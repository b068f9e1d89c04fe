#include "widgets/asset_icon.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

namespace vantrel {
namespace {

constexpr QRgb kPinkGlyph = 0xFFFF2D55;
constexpr QRgb kPinkFill = 0xFFFFEEF3;
constexpr QRgb kBlueGlyph = 0xFF007AFF;
constexpr QRgb kAccent = 0xFF2F7DFF;

// Every logical name the screens use.
const char* const kAllNames[] = {
    "avatar.lightning",
    "avatar.cloud",
    "avatar.desktop",
    "avatar.router",
    "avatar.camera",
    "avatar.server",
    "symbol.centerUser",
    "symbol.phoneDevice",
    "symbol.computerDevice",
    "symbol.qr",
    "symbol.scan",
    "symbol.wifi",
    "tab.discovery",
    "tab.discovery.selected",
    "tab.chat",
    "tab.chat.selected",
    "tab.webTransfer",
    "tab.webTransfer.selected",
    "tab.media",
    "tab.media.selected",
    "tab.cloud",
    "tab.cloud.selected",
    "tab.me",
    "tab.me.selected",
    "profile.history",
    "profile.feedback",
    "profile.appReview",
    "profile.receiveConfirmation",
    "profile.autoImportPhotos",
    "profile.autoImportVideos",
    "profile.groupChat",
    "profile.whatsapp",
    "profile.reddit",
    "profile.discord",
    "profile.about",
    "profile.share",
    "profile.copy",
    "profile.website",
    "profile.privacy",
    "profile.terms",
    "profile.support",
    "file.image",
    "file.pdf",
    "file.video",
    "file.audio",
    "file.text",
    "file.zip",
    "file.zipImage",
    "file.failed",
    "transfer.upload",
    "transfer.download",
};

// The icon as drawn by the widget on a transparent image (no window background).
QImage rendered(AssetIcon& icon) {
    QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    icon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

int countPixels(const QImage& image, QRgb color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

TEST(AssetIconTest, FamiliesColourTheGlyphAndTile) {
    struct Case {
        std::string_view name;
        QRgb glyph;
        QRgb fill;
        QRgb border;
    };
    const Case cases[] = {
        {"file.zipImage", kPinkGlyph, kPinkFill, 0x33FF2D55},
        {"file.zip", kBlueGlyph, 0xFFEAF3FF, 0x3382BFFF},
        {"profile.history", 0xFF6E6E73, 0xFFF1F1F4, 0x1F3C3C43},
        {"avatar.router", 0xFF30B0A8, 0xFFEAF8F7, 0x3330B0A8},
        {"file.failed", 0xFFFF3B30, 0xFFFFEFED, 0x33FF3B30},
        {"assets/images/icons/wifi-1@3x.png", 0xFFFFB300, 0xFFFFF7D9, 0x33FFB300}, // lightning, yellow
        {"no.such.icon", kBlueGlyph, 0xFFEAF3FF, 0x3382BFFF},
        {"File.zipImage", kBlueGlyph, 0xFFEAF3FF, 0x3382BFFF}, // names are case-sensitive
    };
    for (const auto& c : cases) {
        const IconSpec spec = IconSpec::forAsset(c.name);
        EXPECT_EQ(spec.glyphColor.rgba(), c.glyph) << c.name;
        EXPECT_EQ(spec.tileFill.rgba(), c.fill) << c.name;
        EXPECT_EQ(spec.tileBorder.rgba(), c.border) << c.name;
        EXPECT_EQ(spec.accentColor.rgba(), kAccent) << c.name;
    }
    EXPECT_EQ(IconSpec::forAsset("file.zipImage").glyph, IconSpec::forAsset("file.zip").glyph);
    EXPECT_EQ(IconSpec::forAsset("no.such.icon").glyph, QStringLiteral("apps"));
    EXPECT_TRUE(IconSpec::forAsset("tab.media.selected").playMark);
    EXPECT_FALSE(IconSpec::forAsset("tab.cloud").playMark);
}

TEST(AssetIconTest, SelectedDrawsTheGlyphInTheAccentOnTheFamilyTile) {
    AssetIcon icon("file.zipImage", AssetIconStyle{.size = 64, .tile = true});
    const QImage plain = rendered(icon);
    EXPECT_EQ(icon.glyphColor().rgba(), kPinkGlyph);
    EXPECT_GT(countPixels(plain, kPinkGlyph), 100);
    EXPECT_EQ(countPixels(plain, kAccent), 0);

    icon.setSelected(true);
    const QImage selected = rendered(icon);
    EXPECT_EQ(icon.glyphColor().rgba(), kAccent);
    EXPECT_GT(countPixels(selected, kAccent), 100);
    EXPECT_EQ(countPixels(selected, kPinkGlyph), 0);
    // Left of the glyph, inside the border: the pink tile fill in both states.
    EXPECT_EQ(plain.pixel(6, 32), kPinkFill);
    EXPECT_EQ(selected.pixel(6, 32), kPinkFill);
}

TEST(AssetIconTest, OpacityFadesTheWholeIcon) {
    AssetIcon icon("file.zip", AssetIconStyle{.size = 48, .opacity = 0.5});
    const QImage image = rendered(icon);
    EXPECT_EQ(countPixels(image, kBlueGlyph), 0);
    int faded = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            faded += qAlpha(pixel) >= 126 && qAlpha(pixel) <= 129 && qBlue(pixel) == 0xFF ? 1 : 0;
        }
    }
    EXPECT_GT(faded, 100);
}

// A misspelt glyph name would draw its letters (or boxes) instead of an icon: every glyph of the
// table must shape into one glyph of the icon font.
TEST(AssetIconTest, EveryGlyphNameIsALigatureOfTheIconFont) {
    ASSERT_TRUE(QFontDatabase::hasFamily(kMaterialIconsFamily)) << "the icon font is not installed";
    QFont font(kMaterialIconsFamily);
    font.setPixelSize(24);
    const auto expectOneIconGlyph = [&font](const char* name, const QString& glyph) {
        QTextLayout layout(glyph, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1) << name;
        EXPECT_EQ(runs.front().glyphIndexes().size(), 1) << name << " -> " << glyph.toStdString();
        EXPECT_EQ(runs.front().rawFont().familyName(), kMaterialIconsFamily) << name;
    };
    for (const char* name : kAllNames) {
        const IconSpec spec = IconSpec::forAsset(name);
        expectOneIconGlyph(name, spec.glyph);
        if (!spec.innerGlyph.isEmpty()) {
            expectOneIconGlyph(name, spec.innerGlyph);
        }
    }
    EXPECT_FALSE(IconSpec::forAsset("transfer.download").innerGlyph.isEmpty());
}

} // namespace
} // namespace vantrel
