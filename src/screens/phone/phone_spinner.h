#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace vantrel {

// A small progress spinner: a three-quarter ring that turns while the spinner is shown.
class PhoneSpinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneSpinner)

public:
    PhoneSpinner(int side, qreal stroke, QColor color, QWidget* parent = nullptr);

    bool isTurning() const { return m_turn.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    QColor m_color;
    QTimer m_turn;
    int m_angle = 0;
};

} // namespace vantrel
