#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr AppColorSet kLight{
    .background = 0xFFF4F8FF,
    .groupedBackground = 0xFFEFF5FF,
    .surface = 0xFFFFFFFF,
    .elevatedSurface = 0xF7FFFFFF,
    .text = 0xFF14213D,
    .secondaryText = 0xFF6B7280,
    .disabledText = 0xFFB7C0CF,
    .softBorder = 0x337DB6F8,
    .capsule = 0xFFEAF2FF,
    .selectedCapsule = 0xFFEAF3FF,
    .divider = 0xFFD7E4F6,
    .hairline = 0x1F3C3C43,
    .chevron = 0xFFC5CAD6,
};

constexpr AppColorSet kDark{
    .background = 0xFF121A2B,
    .groupedBackground = 0xFF0E1522,
    .surface = 0xFF1C2639,
    .elevatedSurface = 0xFF243147,
    .text = 0xFFF2F5FB,
    .secondaryText = 0xFF8E9CB3,
    .disabledText = 0xFF556378,
    .softBorder = 0x405B9FFF,
    .capsule = 0xFF24344C,
    .selectedCapsule = 0xFF2C405C,
    .divider = 0xFF2C384D,
    .hairline = 0x28FFFFFF,
    .chevron = 0xFF7A8BA3,
};

QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

BoxShadow shadow(QRgb color, qreal dx, qreal dy, qreal blur, qreal spread) {
    return BoxShadow{argb(color), QPointF(dx, dy), blur, spread};
}

QColor lerpColor(const QColor& from, const QColor& to, qreal t) {
    const auto mix = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

} // namespace

const AppColorSet& AppColors::colorSet(Brightness brightness) {
    return brightness == Brightness::dark ? kDark : kLight;
}

ShadowList AppColors::softShadow(Brightness brightness) {
    if (brightness == Brightness::dark) {
        return {shadow(0x402F7DFF, 0, 14, 28, -10), shadow(0x4D000000, 0, 10, 20, -8)};
    }
    return {shadow(0x1A2F7DFF, 0, 14, 28, -10), shadow(0xB3FFFFFF, 0, -1, 2, 0)};
}

ShadowList AppColors::floatingShadow(Brightness brightness) {
    if (brightness == Brightness::dark) {
        return {shadow(0x523B82F6, 0, 16, 34, -12), shadow(0x59000000, 0, 12, 24, -10)};
    }
    return {shadow(0x223B82F6, 0, 16, 34, -12), shadow(0x80FFFFFF, 0, -1, 1, 0)};
}

AppColorPalette AppColorPalette::forBrightness(Brightness brightness) {
    const AppColorSet& set = AppColors::colorSet(brightness);
    return {argb(set.background),    argb(set.surface),    argb(set.elevatedSurface), argb(set.text),
            argb(set.secondaryText), argb(set.softBorder), argb(set.capsule),         argb(set.divider)};
}

AppColorScheme AppColorScheme::forBrightness(Brightness brightness) {
    const AppColorSet& set = AppColors::colorSet(brightness);
    return {argb(set.background), argb(set.groupedBackground), argb(set.surface), argb(set.elevatedSurface),
            argb(set.text),       argb(set.secondaryText)};
}

AppColorScheme AppColorScheme::lerp(const AppColorScheme& other, qreal t) const {
    return {lerpColor(background, other.background, t),
            lerpColor(groupedBackground, other.groupedBackground, t),
            lerpColor(surface, other.surface, t),
            lerpColor(elevatedSurface, other.elevatedSurface, t),
            lerpColor(text, other.text, t),
            lerpColor(secondaryText, other.secondaryText, t)};
}

} // namespace vantrel
