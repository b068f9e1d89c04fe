#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace vantrel {

// A 38 x 38 icon button of the top bar: one glyph of the icon font, a soft highlight under the
// pointer, its text only as the tooltip, and an optional 7-px red dot on the top-right corner.
class DesktopTopBarIconButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTopBarIconButton)

public:
    static constexpr int kSide = 38;
    static constexpr int kDotSide = 7;

    DesktopTopBarIconButton(QString glyph, QWidget* parent = nullptr);

    const QString& glyph() const { return m_glyph; }
    // An invalid colour draws the glyph in the palette's text colour.
    void setGlyphColor(const QColor& color);
    QColor glyphColor() const;
    void setDotVisible(bool visible);
    bool isDotVisible() const { return m_dotVisible; }

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_glyph;
    QColor m_glyphColor;
    bool m_dotVisible = false;
    bool m_hovered = false;
};

} // namespace vantrel
