#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"

class QPushButton;
class QVBoxLayout;

namespace vantrel {

// A modal sheet over the lower part of a window: a drag handle, an optional title, rows that close it
// with their key, or any content a caller puts in. It covers the window with a scrim; a click beside
// the panel, Escape or a swipe down on it closes it without a key. It lasts until it is closed (or its
// window goes) and deletes itself then.
class ActionSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionSheet)

public:
    static constexpr double kMaxHeightFactor = 0.72;
    static constexpr int kMaxWidth = 560;
    static constexpr int kRowHeight = 52;
    static constexpr int kSwipeCloseDistance = 80;

    struct RowOptions {
        bool danger = false;
        bool enabled = true;
        QString subtitle;
    };

    // The sheet over the window that holds `context`; not shown until run().
    ActionSheet(QWidget& context, Brightness brightness, const QString& objectName);

    // A bold title of at most two lines, cut with an ellipsis.
    void addTitle(const QString& title);
    // A row with an icon-font glyph and a label; choosing it closes the sheet with `key`. It is named
    // after its key.
    QPushButton* addRow(const QString& key, const QString& glyph, const QString& label, const RowOptions& options);
    // Where other content goes, below the title and the rows added so far.
    QVBoxLayout& contentLayout() const { return *m_content; }

    // Shows the sheet and completes when it closes: with the key of the chosen row, or none.
    QCoro::Task<std::optional<std::string>> run();
    // Closes it with `key` (none: dismissed).
    void finish(std::optional<std::string> key);

    QColor textColor() const;
    QColor secondaryColor() const;
    Brightness brightness() const { return m_brightness; }

Q_SIGNALS:
    void closed(std::optional<std::string> key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();

    Brightness m_brightness;
    QWidget* m_panel;
    QVBoxLayout* m_content;
    std::optional<int> m_swipeStartY;
    bool m_finished = false;
};

} // namespace vantrel
