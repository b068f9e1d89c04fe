#pragma once

#include <QWidget>

class QVariantAnimation;

namespace vantrel {

// A small spinning progress ring (an arc that turns while the widget is shown).
class DesktopAvatarBusyRing final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopAvatarBusyRing)

public:
    DesktopAvatarBusyRing(int side, qreal stroke, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    QColor m_color;
    QVariantAnimation* m_spin;
};

} // namespace vantrel
