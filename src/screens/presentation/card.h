#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include "screens/presentation/card_parts.h"
#include "models/appearance.h"

class QVBoxLayout;

namespace vantrel {

class ClickTracker;

// The frame of every card of the desktop settings and profile pages: rounded corners of 12 pixels,
// a thin outline, white in the light look and dark blue in the dark look. The content goes into
// body(), kept `inset` from the edges.
class Card : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)

public:
    static constexpr qreal kCornerRadius = 12;

    explicit Card(QMargins inset, QWidget* parent = nullptr);

    QVBoxLayout& body() const { return *m_body; }
    Brightness brightness() const { return m_brightness; }
    // Repaints in the colours of the look; subclasses restyle their parts in applyBrightness.
    void setBrightness(Brightness brightness);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void applyBrightness() {}
    // Extra fill over the card (the hover highlight of clickable cards); none by default.
    virtual QColor overlayColor() const { return {}; }

private:
    QVBoxLayout* m_body;
    Brightness m_brightness = Brightness::light;
};

// A card with a tinted icon square, a title over a subtitle (one line each, cut with an ellipsis) and
// a trailing part: the base of the action and switch cards.
class IconCard : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconCard)

public:
    static constexpr int kHeight = 106;

    IconCard(const QString& glyph, QWidget* trailing, QWidget* parent);

    QString title() const { return m_heading->title(); }
    QString subtitle() const { return m_heading->subtitle(); }
    void setTexts(const QString& title, const QString& subtitle) { m_heading->setTexts(title, subtitle); }

protected:
    void applyBrightness() override;

private:
    CardGlyph* m_icon;
    SectionHeading* m_heading;
};

// A card that opens something: the whole card reacts to a click (and to Return or Space when focused).
class ActionCard final : public IconCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionCard)

public:
    explicit ActionCard(const QString& glyph, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void applyBrightness() override;
    QColor overlayColor() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ActionCard(const QString& glyph, CardGlyph* chevron, QWidget* parent);

    CardGlyph* m_chevron;
    ClickTracker* m_click;
};

// A card with an on/off switch in place of the chevron; only the switch reacts. `toggled` carries the
// new value the user asked for; the shown value follows setValue (the state decides).
class SwitchCard final : public IconCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitchCard)

public:
    explicit SwitchCard(const QString& glyph, QWidget* parent = nullptr);

    ToggleSwitch& toggle() const { return *m_switch; }
    bool value() const;
    void setValue(bool value);

Q_SIGNALS:
    void toggled(bool value);

protected:
    void applyBrightness() override;

private:
    SwitchCard(const QString& glyph, ToggleSwitch* toggle, QWidget* parent);

    ToggleSwitch* m_switch;
};

} // namespace vantrel
