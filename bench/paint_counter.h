#pragma once

// Counts the paint events a widget gets: what the repaint benchmarks measure.

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace vantrel::bench {

class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) : QObject(&widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

} // namespace vantrel::bench
