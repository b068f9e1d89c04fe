#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace vantrel {

// A square icon button of the shell (the top bar's status controls, the composer's attachments): one
// glyph of the icon font, its text only as the tooltip. With a tile colour the glyph sits on a
// rounded tile that darkens while pressed; without one a soft highlight shows under the pointer.
// Disabled, it is drawn lighter and ignores presses. An optional 7-px red dot marks the glyph's
// top-right corner.
class IconButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButton)

public:
    static constexpr int kDotSide = 7;

    IconButton(QString glyph, int side, qreal glyphSize, QWidget* parent = nullptr);

    const QString& glyph() const { return m_glyph; }
    // An invalid colour draws the glyph in the palette's text colour.
    void setGlyphColor(const QColor& color);
    QColor glyphColor() const;
    // An invalid colour draws no tile.
    void setTileColor(const QColor& color);
    void setDotVisible(bool visible);
    bool isDotVisible() const { return m_dotVisible; }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_glyph;
    int m_side;
    qreal m_glyphSize;
    QColor m_glyphColor;
    QColor m_tileColor;
    bool m_dotVisible = false;
    bool m_hovered = false;
};

} // namespace vantrel
