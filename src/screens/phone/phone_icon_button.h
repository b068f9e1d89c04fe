#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel {

// A round icon button of the phone screens: one glyph of the icon font, its name only as the tooltip;
// optionally on a filled disc. Disabled, it is drawn at 40 % and ignores presses.
class PhoneIconButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneIconButton)

public:
    PhoneIconButton(int side, qreal glyphSize, QWidget* parent = nullptr);

    // `glyph`: a name of the Material Icons font; an invalid `disc` draws none.
    void present(const QString& glyph, const QColor& color, const QColor& disc = {});
    const QString& glyph() const { return m_glyph; }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    qreal m_glyphSize;
    QString m_glyph;
    QColor m_color;
    QColor m_disc;
};

} // namespace vantrel
