#pragma once

#include <QColor>
#include <QObject>

class QWidget;

namespace vantrel {

// Makes a plain widget (a card, a link row, a contact row) clickable like a button: a left press
// arms it and repaints it, a left release inside it while armed is a click. The widget takes every
// press and release, so none reaches the views behind it.
class ClickTracker final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClickTracker)

public:
    explicit ClickTracker(QWidget* target);

    bool isPressed() const { return m_pressed; }
    // The accent highlight the target paints over itself: `hoverAlpha` under the pointer,
    // `pressedAlpha` while pressed, and an invalid colour (nothing to paint) otherwise.
    QColor highlight(float hoverAlpha, float pressedAlpha) const;

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_target;
    bool m_pressed = false;
};

// Fills `widget` with `fill` as a rounded rectangle of `radius`; an invalid colour paints nothing.
void paintHighlight(QWidget& widget, const QColor& fill, qreal radius);

} // namespace vantrel
