#pragma once

// What a widget shows, read from its rendered pixels: the colour most of it is painted in, the colour
// that stands out most against it, and the contrast between two colours as the readability rules
// measure it; and the checks of a popup's colours against the look.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "theme/app_theme.h"

namespace vantrel {

inline double relativeLuminance(QColor color) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(QColor a, QColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The same colour in red, green and blue within `tolerance` (a light elevated surface is slightly
// translucent; what it lies on is the window system's business).
inline bool sameRgb(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour most of the image is painted in, and of its other pixels the one that stands out most
// against it (a letter's stroke).
struct Drawn {
    QColor background;
    QColor ink;
};

inline Drawn drawnColours(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    Drawn drawn{QColor::fromRgb(most->first), QColor::fromRgb(most->first)};
    for (const auto& [rgb, count] : counts) {
        if (contrast(QColor::fromRgb(rgb), drawn.background) > contrast(drawn.ink, drawn.background)) {
            drawn.ink = QColor::fromRgb(rgb);
        }
    }
    return drawn;
}

inline Drawn drawnColours(QWidget& widget) {
    return drawnColours(widget.grab().toImage());
}

// The popup as drawn stands on the look's elevated surface in the look's text colour, readable.
inline void expectDrawnInLook(QWidget& popup, const AppTheme& theme) {
    const Drawn drawn = drawnColours(popup);
    EXPECT_TRUE(sameRgb(drawn.background, theme.colors.elevatedSurface, 3))
        << "background " << drawn.background.name().toStdString() << " instead of "
        << theme.colors.elevatedSurface.name().toStdString();
    EXPECT_TRUE(sameRgb(drawn.ink, theme.colors.text, 24))
        << "text " << drawn.ink.name().toStdString() << " instead of " << theme.colors.text.name().toStdString();
    EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5);
}

// The shown popup window of that type (a menu, a combo box's list: Qt::Popup; Qt::ToolTip), or nullptr.
inline QWidget* visiblePopup(Qt::WindowType type) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == type) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace vantrel
