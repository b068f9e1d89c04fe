#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QString>
#include <QWidget>

#include "models/appearance.h"

namespace vantrel {

// One glyph of the icon font, drawn centred in a square; optionally on a rounded tile.
class CardGlyph final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardGlyph)

public:
    CardGlyph(QString glyph, int side, qreal glyphSize, QWidget* parent = nullptr);

    const QString& glyph() const { return m_glyph; }
    void setGlyph(const QString& glyph);
    void setColor(const QColor& color);
    // A tile behind the glyph: its fill and corner radius; an invalid colour draws none.
    void setTile(const QColor& fill, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    qreal m_glyphSize;
    QColor m_color;
    QColor m_tileFill;
    qreal m_tileRadius = 0;
};

// The on/off switch of the desktop cards: a track with a round knob, accent-coloured when on.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleSwitch)

public:
    static constexpr int kWidth = 46;
    static constexpr int kHeight = 26;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setBrightness(Brightness brightness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Brightness m_brightness = Brightness::light;
};

// Text of at most `maxLines` lines, wrapped at word boundaries, the last shown line cut with an
// ellipsis when the text goes on. An empty text still takes one line, so layouts keep their shape.
class ElidedText final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedText)

public:
    ElidedText(int maxLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    // A font of `pixelSize` and `weight` in the application's family.
    void setTextStyle(int pixelSize, QFont::Weight weight);
    int maxLines() const { return m_maxLines; }
    // The lines shown at `width` (the last one elided when the text goes on).
    QStringList visibleLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines;
};

// `text` in `font` wrapped at word boundaries into at most `maxLines` lines of `width`, the last one cut
// with an ellipsis when the text goes on (what ElidedText shows; painted lists use it directly).
QStringList elidedTextLines(const QString& text, const QFont& font, int width, int maxLines);

// A title over a subtitle, one line each (cut with an ellipsis), centred vertically in the height given.
class SectionHeading final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionHeading)

public:
    explicit SectionHeading(QWidget* parent = nullptr);

    ElidedText& titleText() const { return *m_title; }
    ElidedText& subtitleText() const { return *m_subtitle; }
    QString title() const { return m_title->text(); }
    QString subtitle() const { return m_subtitle->text(); }
    void setTexts(const QString& title, const QString& subtitle);

private:
    ElidedText* m_title;
    ElidedText* m_subtitle;
};

// The pale tint of the accent that icon tiles and secondary buttons sit on.
QColor accentTint(Brightness brightness);

} // namespace vantrel
