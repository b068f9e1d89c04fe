#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vantrel {

// One icon-font glyph centred in the widget, optionally on a filled rounded box: the placeholder,
// error and play marks of the message previews. It takes no pointer input.
class DesktopMessageGlyph final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopMessageGlyph)

public:
    DesktopMessageGlyph(QString glyph, qreal pixelSize, QColor color, QWidget* parent = nullptr);

    void setColor(QColor color);
    // A box filled with `fill` behind the glyph (transparent: none).
    void setBackground(QColor fill, qreal cornerRadius);
    // Draws the glyph on a circle of `diameter` filled with `fill` instead of the box.
    void setDisc(QColor fill, qreal diameter);

    const QString& glyph() const { return m_glyph; }
    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    qreal m_pixelSize;
    QColor m_color;
    QColor m_fill = Qt::transparent;
    qreal m_cornerRadius = 0;
    qreal m_discDiameter = 0;
};

} // namespace vantrel
