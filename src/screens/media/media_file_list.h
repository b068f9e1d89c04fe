#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "models/media_records.h"
#include "theme/app_colors.h"
#include "widgets/long_press_detector.h"

class QCheckBox;
class QVBoxLayout;

namespace vantrel {

class IconButton;
class MediaFileList;

// What one row of a favourites or playlist list shows.
struct MediaFileListRow {
    MediaFileRef file;
    QString subtitle;         // empty: no subtitle
    bool subtitleIsWarning = false;
    std::optional<bool> pinned; // a pin button showing this state; none: no pin button
    QString pinTooltip;
};

// One row: the thumbnail (or a checkbox in a select mode), the name on one line, the subtitle and, out
// of a select mode, the pin and ellipsis buttons. A press held for half a second is a long press, and
// Alt+Up and Alt+Down move the row within its list. Where the list scrolls by dragging (the phone
// layout), a press that moves scrolls: out of a select mode the long press lifts the row, and the press
// that goes on then moves it where it is let go, or, let go where it was held, turns select mode on with
// the row selected. Elsewhere a press dragged up or down moves the row at once.
class MediaFileListRowView final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFileListRowView)

public:
    static constexpr int kHeight = 64;

    MediaFileListRowView(MediaFileList& list, int index, const MediaFileListRow& row, bool selectMode, bool selected,
                         const AppColorSet& colors, QWidget* parent);

    int index() const { return m_index; }
    const MediaFileListRow& row() const { return m_row; }
    QCheckBox* checkBox() const { return m_check; }
    IconButton* pinButton() const { return m_pin; }
    IconButton* moreButton() const { return m_more; }

    QSize sizeHint() const override { return {320, kHeight}; }
    // Held by a long press and waiting to be moved or let go.
    bool isLifted() const { return m_lifted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MediaFileList& m_list;
    int m_index;
    MediaFileListRow m_row;
    AppColorSet m_colors;
    QWidget* m_leading = nullptr;
    QCheckBox* m_check = nullptr;
    IconButton* m_pin = nullptr;
    IconButton* m_more = nullptr;
    LongPressDetector m_longPress;
    void onLongPress();

    bool m_selectMode;
    QPoint m_pressPoint;
    bool m_lifted = false;
    bool m_dragging = false;
};

// The rows of a favourites or playlist page, on the surface colour, in a list that reports what the
// user does with them; it changes nothing by itself.
class MediaFileList final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFileList)

public:
    explicit MediaFileList(QWidget* parent = nullptr);

    void setRows(const std::vector<MediaFileListRow>& rows, bool selectMode, const std::vector<std::string>& selected,
                 const AppColorSet& colors);
    int rowCount() const { return int(m_rows.size()); }
    MediaFileListRowView* rowView(int index) const { return m_rows.at(std::size_t(index)); }

    // Called by the rows.
    void dragTo(MediaFileListRowView& row, int globalY);
    void dropAt(MediaFileListRowView& row, int globalY);

Q_SIGNALS:
    void tapped(int index);
    void longPressed(int index);
    void checkToggled(int index, bool checked);
    void pinClicked(int index);
    void moreClicked(int index);
    // `to` counts the moved row as still in place.
    void moveRequested(int from, int to);

private:
    // The gap (0 to the row count) nearest to a point of the window.
    int gapAt(int globalY) const;

    QVBoxLayout* m_layout;
    std::vector<MediaFileListRowView*> m_rows;
    AppColorSet m_colors = AppColors::colorSet(Brightness::light);
    QWidget* m_dropLine; // where a dragged row would go
    int m_dropGap = -1;
};

} // namespace vantrel
