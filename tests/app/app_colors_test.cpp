#include "theme/app_colors.h"

#include <gtest/gtest.h>

#include "engine/engine_context.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

struct NamedColorRow {
    const char* name;
    QColor (AppColors::*getter)() const;
    QRgb light;
    QRgb dark;
};

const NamedColorRow kNamedColors[] = {
    {"background", &AppColors::background, 0xFFF4F8FF, 0xFF121A2B},
    {"groupedBackground", &AppColors::groupedBackground, 0xFFEFF5FF, 0xFF0E1522},
    {"surface", &AppColors::surface, 0xFFFFFFFF, 0xFF1C2639},
    {"elevatedSurface", &AppColors::elevatedSurface, 0xF7FFFFFF, 0xFF243147},
    {"text", &AppColors::text, 0xFF14213D, 0xFFF2F5FB},
    {"secondaryText", &AppColors::secondaryText, 0xFF6B7280, 0xFF8E9CB3},
    {"disabledText", &AppColors::disabledText, 0xFFB7C0CF, 0xFF556378},
    {"softBorder", &AppColors::softBorder, 0x337DB6F8, 0x405B9FFF},
    {"capsule", &AppColors::capsule, 0xFFEAF2FF, 0xFF24344C},
    {"selectedCapsule", &AppColors::selectedCapsule, 0xFFEAF3FF, 0xFF2C405C},
    {"divider", &AppColors::divider, 0xFFD7E4F6, 0xFF2C384D},
    {"hairline", &AppColors::hairline, 0x1F3C3C43, 0x28FFFFFF},
    {"chevron", &AppColors::chevron, 0xFFC5CAD6, 0xFF7A8BA3},
};

TEST(AppColorsTest, EveryNamedColourHasItsValueInBothLooksWithAlphaKept) {
    AppColors colors;
    for (const auto& row : kNamedColors) {
        colors.setBrightness(Brightness::light);
        EXPECT_EQ((colors.*row.getter)().rgba(), row.light) << row.name << " light";
        colors.setBrightness(Brightness::dark);
        EXPECT_EQ((colors.*row.getter)().rgba(), row.dark) << row.name << " dark";
    }
}

TEST(AppColorsTest, ShadowListsFollowTheBrightness) {
    AppColors colors;
    const ShadowList lightSoft{BoxShadow{QColor::fromRgba(0x1A2F7DFF), QPointF(0, 14), 28, -10},
                               BoxShadow{QColor::fromRgba(0xB3FFFFFF), QPointF(0, -1), 2, 0}};
    const ShadowList darkFloating{BoxShadow{QColor::fromRgba(0x523B82F6), QPointF(0, 16), 34, -12},
                                  BoxShadow{QColor::fromRgba(0x59000000), QPointF(0, 12), 24, -10}};
    EXPECT_EQ(colors.softShadow(), lightSoft);
    colors.setBrightness(Brightness::dark);
    EXPECT_EQ(colors.floatingShadow(), darkFloating);
    EXPECT_EQ(colors.softShadow()[1].color.rgba(), 0x4D000000u);
}

TEST(AppColorsTest, StartsLightAndEachEngineSwitchesItsOwn) {
    engine::EngineContext mainWindow;
    engine::EngineContext playerWindow;
    AppColors& mainColors = mainWindow.get<AppColors>();
    AppColors& playerColors = playerWindow.get<AppColors>();
    EXPECT_FALSE(mainColors.isDark());
    EXPECT_EQ(mainColors.surface().rgba(), 0xFFFFFFFFu);

    mainColors.setBrightness(Brightness::dark);
    EXPECT_TRUE(mainWindow.get<AppColors>().isDark());
    EXPECT_EQ(mainColors.surface().rgba(), 0xFF1C2639u);
    EXPECT_FALSE(playerColors.isDark());
    EXPECT_EQ(playerColors.surface().rgba(), 0xFFFFFFFFu);
}

TEST(AppColorSchemeTest, LerpMixesEachChannelLinearly) {
    const AppColorScheme light = AppColorScheme::forBrightness(Brightness::light);
    const AppColorScheme dark = AppColorScheme::forBrightness(Brightness::dark);
    EXPECT_EQ(light.lerp(dark, 0), light);
    EXPECT_EQ(light.lerp(dark, 1), dark);
    const QColor half = light.lerp(dark, 0.5).elevatedSurface; // 0xF7FFFFFF to 0xFF243147
    EXPECT_EQ(half.alpha(), 0xFB);
    EXPECT_EQ(half.red(), qRound((0xFF + 0x24) / 2.0));
    EXPECT_EQ(half.blue(), qRound((0xFF + 0x47) / 2.0));
}

TEST(AppThemeTest, PaletteAndStyleSheetCarryTheColoursOfTheLook) {
    const AppTheme light = buildAppTheme(Brightness::light);
    const AppTheme dark = buildAppTheme(Brightness::dark);
    EXPECT_EQ(light.palette.color(QPalette::Window).rgba(), 0xFFF4F8FFu);
    EXPECT_EQ(dark.palette.color(QPalette::Window).rgba(), 0xFF121A2Bu);
    EXPECT_EQ(dark.palette.color(QPalette::Text).rgba(), 0xFFF2F5FBu);
    EXPECT_EQ(dark.palette.color(QPalette::Highlight).rgba(), AppColors::kAccent);
    EXPECT_EQ(dark.colorScheme, AppColorScheme::forBrightness(Brightness::dark));

    // Cards: elevated surface (with its alpha in the light look), the soft border, radius 24.
    EXPECT_TRUE(light.styleSheet.contains(
        QStringLiteral("background: rgba(255, 255, 255, 247); border: 1px solid rgba(125, 182, 248, 51); "
                       "border-radius: 24px;")))
        << light.styleSheet.toStdString();
    // Snack bars: the text colour at 92 % opacity, radius 14, 14 px text in white in the light look and
    // in the page background in the dark look; the role gives them that look.
    EXPECT_EQ(light.snackBar.background.rgba(), 0xEB14213Du);
    EXPECT_EQ(dark.snackBar.background.rgba(), 0xEBF2F5FBu);
    EXPECT_EQ(light.snackBar.text.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.snackBar.text.rgba(), 0xFF121A2Bu);
    EXPECT_EQ(dark.snackBar.cornerRadius, 14);
    EXPECT_EQ(dark.snackBar.fontPixelSize, 14);
    EXPECT_TRUE(dark.styleSheet.contains(
        QStringLiteral("QWidget[themeRole=\"snackBar\"] { background: rgba(242, 245, 251, 235); "
                       "color: rgba(18, 26, 43, 255); border-radius: 14px; font-size: 14px; }")))
        << dark.styleSheet.toStdString();
    EXPECT_FALSE(light.styleSheet.contains(QStringLiteral("ACCENT")));
}

TEST(AppThemeTest, TextStylesHaveTheirSizesWeightsAndColours) {
    const AppTheme theme = buildAppTheme(Brightness::dark);
    EXPECT_EQ(theme.textStyles.headlineLarge.font.pixelSize(), 30);
    EXPECT_EQ(theme.textStyles.headlineLarge.font.weight(), QFont::ExtraBold);
    EXPECT_DOUBLE_EQ(theme.textStyles.headlineLarge.lineHeight, 1.12);
    EXPECT_EQ(theme.textStyles.titleMedium.font.weight(), QFont::DemiBold);
    EXPECT_EQ(theme.textStyles.bodyMedium.color.rgba(), 0xFFF2F5FBu);
    EXPECT_EQ(theme.textStyles.bodySmall.color.rgba(), 0xFF8E9CB3u);
    EXPECT_EQ(theme.textStyles.bodySmall.font.pixelSize(), 13);
    EXPECT_EQ(theme.font.families().value(0), QStringLiteral(".SF Pro Text"));
}

} // namespace
} // namespace vantrel
