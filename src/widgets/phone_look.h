#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "localization/app_localizations.h"
#include "models/appearance.h"

class QLabel;
class QPainter;
class QRect;
class QRectF;

namespace vantrel {

// One text of a catalogue as a QString.
inline QString phoneText(const AppLocalizations& texts, TextKey key) { return QString::fromStdString(texts.text(key)); }

QColor phoneColor(QRgb value);
QFont phoneFont(int pixelSize, int weight);

// Gives a label its colour, size and weight through its own style sheet (the window's sheet colours
// every label), touching it only when the style differs.
void stylePhoneLabel(QLabel& label, const QColor& color, int pixelSize, int weight);

// The page background with its soft blue glow at the top: the backdrop of the phone screens and of the
// media screen.
void paintSoftBlueBackground(QPainter& painter, const QRect& area, Brightness brightness);

// How far the floating shadow of a card reaches beyond it: a widget that paints a card with its
// shadow keeps this much room around the card, so the shadow is not cut off at its edges.
inline constexpr int kPhoneCardShadowSide = 22;
inline constexpr int kPhoneCardShadowTop = 8;
inline constexpr int kPhoneCardShadowBottom = 40;

// A card of the phone screens: the elevated surface with a soft border, and the floating shadow when
// asked (rows packed in a list go without it).
void paintPhoneCard(QPainter& painter, const QRectF& box, qreal radius, Brightness brightness, bool withShadow);

} // namespace vantrel
