#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

#include "screens/media/history_entries.h"
#include "theme/app_colors.h"
#include "utils/task_lifetime.h"
#include "widgets/long_press_detector.h"

namespace vantrel {

class ConversationsFacade;

// One line of the history list: a day header, a message row, or a row of up to three grid tiles.
struct HistoryLine {
    enum class Type { header, row, tiles };
    static constexpr std::size_t kNoMessage = std::size_t(-1);

    Type type = Type::header;
    HistoryDay day = HistoryDay::today;
    // Positions in the history index; kNoMessage for the empty places of a short tile row.
    std::array<std::size_t, 3> messages{kNoMessage, kNoMessage, kNoMessage};
};

// The day groups as lines: each header, then its rows, or its messages three to a tile row. Only the
// lines in view are painted, so a history of many thousand messages opens and filters quickly.
class HistoryListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryListModel)

public:
    explicit HistoryListModel(QObject* parent = nullptr);

    void setGroups(const std::vector<HistoryGroup>& groups, bool grid);
    const HistoryLine& line(int row) const { return m_lines.at(std::size_t(row)); }
    bool isGrid() const { return m_grid; }

    // What assistive technology reads for a line.
    void setAccessibleTexts(std::function<QString(const HistoryLine&)> describe);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<HistoryLine> m_lines;
    std::function<QString(const HistoryLine&)> m_describe;
    bool m_grid = false;
};

// What a press on a line hit.
struct HistoryHit {
    enum class Part { none, body, more };
    Part part = Part::none;
    std::size_t message = HistoryLine::kNoMessage;
    QRect anchor; // the hit part, in viewport coordinates
};

// Paints the lines: the day titles, the rows (kind box, title, peer and detail lines, the ellipsis,
// time and status) and the square tiles (preview or glyph, the time strip, the play mark, the
// ellipsis). Previews come from the pictures the state's message images share; one missing is
// looked up through the state once and painted when it arrives.
class HistoryItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryItemDelegate)

public:
    static constexpr int kHeaderHeight = 34;
    static constexpr int kRowHeight = 74;
    static constexpr int kTileGap = 4;
    static constexpr int kColumns = 3;

    HistoryItemDelegate(const HistoryIndex& index, QListView& view);

    void setLook(const AppLocalizations& texts, const AppColorSet& colors, ConversationsFacade* conversations);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The part of the line at `row` under `point` (viewport coordinates, `rect` the line's place).
    HistoryHit hitAt(const HistoryLine& line, const QRect& rect, QPoint point) const;
    // A row's title and status; a tile row's tiles, each as its name and status.
    QString accessibleText(const HistoryLine& line) const;

    // The ellipsis buttons' tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The width a row of `rowWidth` gives its status text (beside the direction icon).
    int statusTextRoom(int rowWidth) const;
    // A status as a row of `rowWidth` shows it: its lines, broken between words where it is wider than its room.
    QStringList statusLines(const QString& status, int rowWidth) const;
    // Where a row at `row` shows the lines of `status`; the row is made tall enough for them.
    QRect statusRect(const QRect& row, const QString& status) const;

private:
    int statusColumn(int rowWidth) const;
    int rowHeight(const TransferMessage& message, int rowWidth) const;
    // Measures the language's statuses in the view's font, when that changed since.
    void measureStatuses() const;
    QString tileLabel(const TransferMessage& message) const;
    void paintRow(QPainter& painter, const QRect& rect, const TransferMessage& message) const;
    void paintTile(QPainter& painter, const QRect& rect, const TransferMessage& message) const;
    QRect tileRect(const QRect& line, int column) const;
    QImage previewFor(const TransferMessage& message, QSize box) const;

    const HistoryIndex& m_index;
    QListView& m_view;
    AppLocalizations m_texts;
    AppColorSet m_colors = AppColors::colorSet(Brightness::light);
    ConversationsFacade* m_conversations = nullptr;
    // The widest status of the language and its widest word, in the font they were measured in.
    mutable std::optional<QFont> m_measuredFont;
    mutable int m_widestStatus = 0;
    mutable int m_widestStatusWord = 0;
    // A row's height by its status's text key, for rows of the width measured.
    mutable QHash<int, int> m_statusHeights;
    mutable int m_statusHeightsWidth = -1;
    mutable QSet<QString> m_lookups;
    TaskLifetime m_tasks;
};

// The list of the history: reports a tap and a press on an ellipsis with the message's position in the
// history index, and (on tiles) a long press with the message pressed. The history may change during
// the hold, so the long press names the message itself, never the place it was at.
class HistoryListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryListView)

public:
    explicit HistoryListView(const HistoryIndex& index, QWidget* parent = nullptr);

    HistoryListModel& lines() const { return *m_model; }
    HistoryItemDelegate& painter() const { return *m_delegate; }
    // What a press at this viewport point would hit.
    HistoryHit hitAt(QPoint point) const;

Q_SIGNALS:
    void tapped(std::size_t message);
    void moreClicked(std::size_t message, QRect anchor);
    // The pressed message as the history holds it now; nothing when it went during the hold.
    void longPressed(const vantrel::TransferMessage& message);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reportLongPress();

    const HistoryIndex& m_index;
    HistoryListModel* m_model;
    HistoryItemDelegate* m_delegate;
    LongPressDetector m_longPress;
    HistoryHit m_pressed;
    // The pressed message's conversation and id, taken when the press began.
    std::optional<std::pair<std::string, std::string>> m_pressedMessage;
};

} // namespace vantrel
