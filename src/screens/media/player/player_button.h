#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace vantrel {

// A round button of the player: one glyph of the icon font, either plain (a soft highlight under the
// pointer) or on a filled disc with an optional 1-pixel border and a soft shadow (the floating chrome
// and the play button).
class PlayerButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlayerButton)

public:
    PlayerButton(QString glyph, int diameter, qreal glyphSize, QWidget* parent = nullptr);

    void setGlyph(const QString& glyph);
    const QString& glyph() const { return m_glyph; }
    // An invalid fill draws the plain form; a transparent border draws none.
    void setColors(const QColor& glyph, const QColor& fill = {}, const QColor& border = Qt::transparent);
    const QColor& glyphColor() const { return m_glyphColor; }
    bool isFilled() const { return m_fill.isValid(); }

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_glyph;
    int m_diameter;
    qreal m_glyphSize;
    QColor m_glyphColor = Qt::black;
    QColor m_fill;
    QColor m_border = Qt::transparent;
    bool m_hovered = false;
};

} // namespace vantrel
