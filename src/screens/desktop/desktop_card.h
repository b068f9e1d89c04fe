#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include "screens/desktop/desktop_card_parts.h"
#include "models/appearance.h"

class QVBoxLayout;

namespace vantrel {

class DesktopClickTracker;

// The frame of every card of the desktop settings and profile pages: rounded corners of 12 pixels,
// a thin outline, white in the light look and dark blue in the dark look. The content goes into
// body(), kept `inset` from the edges.
class DesktopCard : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopCard)

public:
    static constexpr qreal kCornerRadius = 12;

    explicit DesktopCard(QMargins inset, QWidget* parent = nullptr);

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
class DesktopIconCard : public DesktopCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopIconCard)

public:
    static constexpr int kHeight = 106;

    DesktopIconCard(const QString& glyph, QWidget* trailing, QWidget* parent);

    QString title() const { return m_heading->title(); }
    QString subtitle() const { return m_heading->subtitle(); }
    void setTexts(const QString& title, const QString& subtitle) { m_heading->setTexts(title, subtitle); }

protected:
    void applyBrightness() override;

private:
    DesktopGlyph* m_icon;
    DesktopHeading* m_heading;
};

// A card that opens something: the whole card reacts to a click (and to Return or Space when focused).
class DesktopActionCard final : public DesktopIconCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopActionCard)

public:
    explicit DesktopActionCard(const QString& glyph, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void applyBrightness() override;
    QColor overlayColor() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DesktopActionCard(const QString& glyph, DesktopGlyph* chevron, QWidget* parent);

    DesktopGlyph* m_chevron;
    DesktopClickTracker* m_click;
};

// A card with an on/off switch in place of the chevron; only the switch reacts. `toggled` carries the
// new value the user asked for; the shown value follows setValue (the state decides).
class DesktopSwitchCard final : public DesktopIconCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSwitchCard)

public:
    explicit DesktopSwitchCard(const QString& glyph, QWidget* parent = nullptr);

    DesktopSwitch& toggle() const { return *m_switch; }
    bool value() const;
    void setValue(bool value);

Q_SIGNALS:
    void toggled(bool value);

protected:
    void applyBrightness() override;

private:
    DesktopSwitchCard(const QString& glyph, DesktopSwitch* toggle, QWidget* parent);

    DesktopSwitch* m_switch;
};

} // namespace vantrel
