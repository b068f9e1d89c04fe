#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"

class QScrollArea;
class QVBoxLayout;

namespace vantrel {

// A modal sheet of the phone layout: a panel with rounded top corners and a drag handle that rises
// from the bottom of the window, over a barrier of black at 30 %. The panel is as high as its content,
// at most the window less a top margin; content that does not fit scrolls under the handle. A tap on
// the barrier, Escape, or a downward swipe of the handle past a quarter of the panel's height (the
// mouse drags the same way) closes it without an answer; the content closes it with one through
// `finish`. It deletes itself when closed.
class PhoneBottomSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneBottomSheet)

public:
    static constexpr int kCornerRadius = 20;

    // Covers the window that holds `anchor`.
    PhoneBottomSheet(QWidget* anchor, Brightness brightness);

    // Where the content goes, under the handle.
    QVBoxLayout& contentLayout() const { return *m_content; }
    QWidget& panel() const { return *m_panel; }

    // Closes the sheet with `answer` (none: dismissed). Only the first call counts.
    void finish(std::optional<int> answer);

    // Shows the sheet and completes with its answer once it closed. The sheet is gone afterwards.
    QCoro::Task<std::optional<int>> run();

Q_SIGNALS:
    void closed(std::optional<int> answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placePanel(int dragOffset);

    QWidget* m_panel;
    QWidget* m_handle;
    QScrollArea* m_scroll;
    QWidget* m_body;
    QVBoxLayout* m_content;
    std::optional<QPoint> m_dragStart;
    int m_dragOffset = 0;
    bool m_closed = false;
};

} // namespace vantrel
