#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace vantrel {

// An outlined button of the progress panel: a 16-px icon and a label in the panel's colour, the outline
// in that colour at 38 % opacity, at least 32 px high.
class DesktopTransferProgressButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTransferProgressButton)

public:
    static constexpr int kMinHeight = 32;

    explicit DesktopTransferProgressButton(QWidget* parent = nullptr);

    void setGlyph(const QString& glyph);
    const QString& glyph() const { return m_glyph; }
    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont labelFont() const;

    QString m_glyph;
    QColor m_color;
    bool m_hovered = false;
};

} // namespace vantrel
