#pragma once

#include <array>

#include <QColor>
#include <QPointF>

#include "models/appearance.h"

namespace vantrel {

// One shadow under a box: colour, offset, blur radius and spread (which grows or shrinks the box).
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;

    bool operator==(const BoxShadow&) const = default;
};
using ShadowList = std::array<BoxShadow, 2>;

// Every named colour of one look (32-bit ARGB).
struct AppColorSet {
    QRgb background;
    QRgb groupedBackground;
    QRgb surface;
    QRgb elevatedSurface;
    QRgb text;
    QRgb secondaryText;
    QRgb disabledText;
    QRgb softBorder;
    QRgb capsule;
    QRgb selectedCapsule;
    QRgb divider;
    QRgb hairline;
    QRgb chevron;
};

// The colours the theme recipe is built from.
struct AppColorPalette {
    QColor background;
    QColor surface;
    QColor elevatedSurface;
    QColor text;
    QColor secondaryText;
    QColor softBorder;
    QColor capsule;
    QColor divider;

    static AppColorPalette forBrightness(Brightness brightness);
};

// The colours a theme carries for views that animate between the two looks.
struct AppColorScheme {
    QColor background;
    QColor groupedBackground;
    QColor surface;
    QColor elevatedSurface;
    QColor text;
    QColor secondaryText;

    static AppColorScheme forBrightness(Brightness brightness);
    // Each colour interpolated linearly (channels and alpha) from this one (t = 0) to `other` (t = 1).
    AppColorScheme lerp(const AppColorScheme& other, qreal t) const;

    bool operator==(const AppColorScheme&) const = default;
};

// The named colours for the brightness in force. One instance per engine (kept in its
// EngineContext), so a detached player window switches its look independently of the main window.
// The root view sets the brightness on every build and the state hub when the theme mode changes;
// views read it while they paint. It starts light.
class AppColors {
public:
    // Colours with one meaning in every screen and in both looks.
    static constexpr QRgb kAccent = 0xFF2F7DFF;          // primary buttons, selection, links, focus
    static constexpr QRgb kAlertRed = 0xFFFF3B30;        // destructive actions, failures, error texts
    static constexpr QRgb kOnlineDot = 0xFF25C060;       // the online dot on a peer's avatar
    static constexpr QRgb kWarningSubtitle = 0xFFD94F4F; // warning subtitles under link rows

    static const AppColorSet& colorSet(Brightness brightness);
    static ShadowList softShadow(Brightness brightness);
    static ShadowList floatingShadow(Brightness brightness);

    Brightness brightness() const { return m_brightness; }
    void setBrightness(Brightness brightness) { m_brightness = brightness; }
    bool isDark() const { return m_brightness == Brightness::dark; }

    QColor background() const { return named(&AppColorSet::background); }
    QColor groupedBackground() const { return named(&AppColorSet::groupedBackground); }
    QColor surface() const { return named(&AppColorSet::surface); }
    QColor elevatedSurface() const { return named(&AppColorSet::elevatedSurface); }
    QColor text() const { return named(&AppColorSet::text); }
    QColor secondaryText() const { return named(&AppColorSet::secondaryText); }
    QColor disabledText() const { return named(&AppColorSet::disabledText); }
    QColor softBorder() const { return named(&AppColorSet::softBorder); }
    QColor capsule() const { return named(&AppColorSet::capsule); }
    QColor selectedCapsule() const { return named(&AppColorSet::selectedCapsule); }
    QColor divider() const { return named(&AppColorSet::divider); }
    QColor hairline() const { return named(&AppColorSet::hairline); }
    QColor chevron() const { return named(&AppColorSet::chevron); }
    ShadowList softShadow() const { return softShadow(m_brightness); }
    ShadowList floatingShadow() const { return floatingShadow(m_brightness); }

private:
    // QColor(QRgb) drops the alpha channel; every colour here keeps it.
    QColor named(QRgb AppColorSet::*member) const { return QColor::fromRgba(colorSet(m_brightness).*member); }

    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
