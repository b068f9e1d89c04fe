/*
 * Draws the rows of a media file list and turns presses, drags and keys on them into signals that
 * carry row indexes. A row follows its own press, which becomes a tap, a long press or a drag; a
 * drag goes through the list's dragTo(), which shows where the row would land, and ends in
 * dropAt(), which asks for the move. Order and selection change when a listener answers by calling
 * setRows(), which replaces the row widgets, so a row's index holds for that one build.
 */
#include "screens/media/media_file_list.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/presentation/icon_button.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/media_file_thumbnail.h"

namespace vantrel {
namespace {

constexpr int kThumbnailSide = 44;
constexpr qreal kThumbnailRadius = 10;
// Pixels a press must travel up or down to drag its row where nothing scrolls by dragging: a press
// at y 100 starts a drag at 92 or 108, and sideways movement does not count.
constexpr int kDragThreshold = 8;

} // namespace

MediaFileListRowView::MediaFileListRowView(MediaFileList& list, int index, const MediaFileListRow& row, bool selectMode,
                                           bool selected, const AppColorSet& colors, QWidget* parent)
    : QAbstractButton(parent), m_list(list), m_index(index), m_row(row), m_colors(colors), m_selectMode(selectMode) {
    setObjectName("mediaFileRow");
    // setRows() compares this property to give the focus back to the same file after a rebuild.
    setProperty("fileId", QString::fromStdString(row.file.id));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setAccessibleName(QString::fromStdString(row.file.displayName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 10, 0);
    layout->setSpacing(8);
    if (selectMode) {
        m_check = new QCheckBox(this);
        m_check->setObjectName("rowCheckBox");
        m_check->setChecked(selected);
        m_leading = m_check;
        // clicked() comes from a click and not from setChecked(), so building a ticked row reports
        // nothing.
        connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
            Q_EMIT m_list.checkToggled(m_index, checked);
        });
    } else {
        m_leading = new MediaFileThumbnail(row.file, this, kThumbnailSide, kThumbnailRadius);
    }
    // One width for checkbox and thumbnail keeps the name in place in both modes: margin 14 and
    // width 44 put the right edge at 57, and paintEvent() adds 12 to start the text at 69.
    m_leading->setFixedWidth(kThumbnailSide);
    layout->addWidget(m_leading);
    // The name and subtitle are painted rather than laid out; the stretch holds their space open.
    layout->addStretch(1);
    if (!selectMode) {
        // Tests whether there is a pin state at all, not what it is: a row holding false still
        // gets the button, in the secondary colour.
        if (row.pinned) {
            m_pin = new IconButton(QStringLiteral("push_pin"), 36,
                                          20, this);
            m_pin->setObjectName("pinButton");
            m_pin->setToolTip(row.pinTooltip);
            m_pin->setGlyphColor(QColor::fromRgba(*row.pinned ? AppColors::kAccent : colors.secondaryText));
            connect(m_pin, &QAbstractButton::clicked, this, [this] {
                Q_EMIT m_list.pinClicked(m_index);
            });
            layout->addWidget(m_pin);
        }
        m_more = new IconButton(QStringLiteral("more_horiz"), 36, 22, this);
        m_more->setObjectName("moreButton");
        m_more->setGlyphColor(QColor::fromRgba(colors.secondaryText));
        connect(m_more, &QAbstractButton::clicked, this, [this] {
            Q_EMIT m_list.moreClicked(m_index);
        });
        layout->addWidget(m_more);
    }
    connect(&m_longPress, &LongPressDetector::longPressed, this, &MediaFileListRowView::onLongPress);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT m_list.tapped(m_index); });
}

void MediaFileListRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = QColor::fromRgba(m_colors.surface);
    // Lifting and dragging both call setDown(false), so isDown() alone would lose the held colour.
    if (isDown() || m_lifted || m_dragging) {
        fill = QColor::fromRgba(m_colors.capsule);
    }
    painter.fillRect(rect(), fill);
    painter.fillRect(QRect(14 + kThumbnailSide + 12, height() - 1, width(), 1), QColor::fromRgba(m_colors.hairline));
    if (hasFocus()) {
        painter.fillRect(QRect(0, 0, 3, height()), QColor::fromRgba(AppColors::kAccent));
    }

    const int left = m_leading->geometry().right() + 12;
    int right = width() - 10;
    // The text ends 6 pixels before the leftmost button. In select mode both pointers are null and
    // it runs to 10 pixels from the edge.
    for (QWidget* trailing : {static_cast<QWidget*>(m_pin), static_cast<QWidget*>(m_more)}) {
        if (trailing != nullptr) {
            right = std::min(right, trailing->x() - 6);
        }
    }
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const bool hasSubtitle = !m_row.subtitle.isEmpty();
    // With a subtitle the title ends at the row's middle, 32 of 64 pixels, and the subtitle starts
    // 3 below that.
    const int titleTop = hasSubtitle ? height() / 2 - titleMetrics.height() : (height() - titleMetrics.height()) / 2;
    painter.setFont(titleFont);
    painter.setPen(QColor::fromRgba(m_colors.text));
    painter.drawText(QRect(left, titleTop, right - left, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(QString::fromStdString(m_row.file.displayName), Qt::ElideRight, right - left));
    if (hasSubtitle) {
        QFont subtitleFont = font();
        subtitleFont.setPixelSize(12);
        const QFontMetrics subtitleMetrics(subtitleFont);
        painter.setFont(subtitleFont);
        painter.setPen(QColor::fromRgba(m_row.subtitleIsWarning ? AppColors::kAlertRed : m_colors.secondaryText));
        painter.drawText(QRect(left, height() / 2 + 3, right - left, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(m_row.subtitle, Qt::ElideRight, right - left));
    }
}

// Reports at once in select mode or where there is no drag scroller. Otherwise it just lifts the
// row, and mouseReleaseEvent() sends longPressed if no drag came in between.
void MediaFileListRowView::onLongPress() {
    setDown(false);
    QScroller* scroller = dragScrollerOf(*this);
    if (scroller == nullptr || m_selectMode) {
        Q_EMIT m_list.longPressed(m_index);
        return;
    }
    // The held press now belongs to the row: the list does not scroll under it.
    scroller->stop();
    m_lifted = true;
    update();
}

void MediaFileListRowView::mousePressEvent(QMouseEvent* event) {
    m_pressPoint = event->globalPosition().toPoint();
    m_dragging = false;
    m_lifted = false;
    m_longPress.press(event->button() == Qt::LeftButton);
    QAbstractButton::mousePressEvent(event);
}

void MediaFileListRowView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->globalPosition().toPoint();
    if (!m_dragging && (event->buttons() & Qt::LeftButton)) {
        // Where a press that moves is a scroll, only a lifted row moves; elsewhere a press dragged up
        // or down moves its row before it is held long.
        const bool starts = m_lifted ? movedBeyondTap(m_pressPoint, point)
                                     : !m_longPress.fired() && dragScrollerOf(*this) == nullptr &&
                                           std::abs(point.y() - m_pressPoint.y()) >= kDragThreshold;
        if (starts) {
            m_dragging = true;
            // A long press still pending must not fire in the middle of the drag, and the cleared
            // pressed state keeps the row from counting as clicked.
            m_longPress.cancel();
            setDown(false);
        }
    }
    if (m_dragging) {
        // The base class does not see these moves, as it would show the button pressed again
        // whenever the pointer is over it.
        m_list.dragTo(*this, point.y());
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

// The order of the checks matters. A dragged row may have been lifted first, so dragging is tested
// before lifting; a lifted row has had its long press, so it is tested before the branch that ends
// a long press without a signal.
void MediaFileListRowView::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasLongPress = m_longPress.release();
    const bool lifted = std::exchange(m_lifted, false);
    if (m_dragging) {
        m_dragging = false;
        // A drop in the row's own place asks for no move and brings no rebuild, so this repaint is
        // what removes the held colour.
        update();
        m_list.dropAt(*this, event->globalPosition().toPoint().y());
        return;
    }
    if (lifted) {
        // Held and let go where it was held: the long press's own answer.
        update();
        Q_EMIT m_list.longPressed(m_index);
        return;
    }
    if (wasLongPress) {
        // The long press was the answer to this press: no tap follows it.
        setDown(false);
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void MediaFileListRowView::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    if (alt && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Up: into the gap above the previous row; down: into the gap below the next one.
        const int to = event->key() == Qt::Key_Up ? m_index - 1 : m_index + 2;
        // Of five rows, index 2 asks for gap 1 or 4. The first row going up gives -1 and the last
        // going down gives 6, and neither is sent; the key is still used up, so the base class
        // does not move the focus.
        if (to >= 0 && to <= m_list.rowCount()) {
            Q_EMIT m_list.moveRequested(m_index, to);
        }
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

MediaFileList::MediaFileList(QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_dropLine(new QWidget(this)) {
    setObjectName("mediaFileList");
    // The drop line stays out of the layout so that dragTo() can lay it over the rows.
    m_dropLine->setObjectName("dropLine");
    m_dropLine->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(AppColors::kAccent).name()));
    m_dropLine->hide();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void MediaFileList::setRows(const std::vector<MediaFileListRow>& rows, bool selectMode,
                            const std::vector<std::string>& selected, const AppColorSet& colors) {
    m_colors = colors;
    m_dropGap = -1;
    m_dropLine->hide();
    // A row that had the keyboard focus keeps it in its new place (a move by keyboard goes on).
    QString focusedId;
    for (MediaFileListRowView* view : m_rows) {
        // The focus must be read before hide(), which takes it away from the row.
        if (view->hasFocus()) {
            focusedId = view->property("fileId").toString();
        }
        view->hide();
        // The call may come from a signal this very row is sending, so the row has to outlive its
        // handler; until it is deleted, being hidden keeps it from taking space in the layout.
        view->deleteLater();
    }
    m_rows.clear();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const bool isSelected = std::find(selected.begin(), selected.end(), rows[index].file.id) != selected.end();
        auto* view = new MediaFileListRowView(*this, int(index), rows[index], selectMode, isSelected, colors, this);
        m_layout->addWidget(view);
        m_rows.push_back(view);
        if (!focusedId.isEmpty() && view->property("fileId").toString() == focusedId) {
            view->setFocus();
            // If two rows show the same file, the first one takes the focus.
            focusedId.clear();
        }
    }
}

// Counts the rows whose middle lies above the point. With three rows of 64 the middles are at 31,
// 95 and 159, so y 100 gives gap 2; a point above the list gives 0 and one below it gives 3.
int MediaFileList::gapAt(int globalY) const {
    const int y = mapFromGlobal(QPoint(0, globalY)).y();
    int gap = 0;
    for (const MediaFileListRowView* view : m_rows) {
        if (y > view->geometry().center().y()) {
            ++gap;
        }
    }
    return gap;
}

void MediaFileList::dragTo(MediaFileListRowView&, int globalY) {
    const int gap = gapAt(globalY);
    if (gap == m_dropGap || m_rows.empty()) {
        return;
    }
    m_dropGap = gap;
    // A gap is marked at the top of the row after it; the last gap has no such row and uses the
    // bottom of the last one.
    const int y = gap < int(m_rows.size()) ? m_rows[std::size_t(gap)]->geometry().top()
                                           : m_rows.back()->geometry().bottom();
    // The three pixels straddle the edge, 127 to 129 for an edge at 128; at the first gap the line
    // is held at 0 to stay inside the list.
    m_dropLine->setGeometry(0, std::max(0, y - 1), width(), 3);
    m_dropLine->show();
    // The rows were created after the line and would cover it.
    m_dropLine->raise();
}

void MediaFileList::dropAt(MediaFileListRowView& row, int globalY) {
    const int gap = gapAt(globalY);
    // Forgetting the gap lets the next drag show the line even if it begins at the same gap.
    m_dropGap = -1;
    m_dropLine->hide();
    // The gaps on either side of the row leave it where it is.
    if (gap != row.index() && gap != row.index() + 1) {
        // Row 1 dropped in gap 1 or 2 stays put. Row 0 dropped in gap 2 sends (0, 2) and belongs
        // after row 1, at index 1 once it has been taken out.
        Q_EMIT moveRequested(row.index(), gap);
    }
}

} // namespace vantrel
