#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace vantrel {

// One attachment button of the composer: a Material glyph on a rounded tile with a tooltip. A disabled
// button is drawn lighter and ignores presses.
class DesktopComposerIconButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopComposerIconButton)

public:
    static constexpr int kSide = 36;

    DesktopComposerIconButton(QString glyph, QWidget* parent = nullptr);

    const QString& glyph() const { return m_glyph; }
    void setColors(const QColor& glyphColor, const QColor& tileColor);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    QColor m_glyphColor;
    QColor m_tileColor;
};

} // namespace vantrel
