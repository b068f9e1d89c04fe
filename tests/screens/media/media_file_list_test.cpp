#include "screens/media/media_file_list.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

MediaFileListRow row(std::string id) {
    MediaFileListRow made;
    made.file.id = id;
    made.file.displayName = id + ".mp3";
    made.file.kind = MediaFileKind::audio;
    return made;
}

void mouse(QWidget& target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const QPointF global = target.mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// A row dragged with the mouse reports the gap it was dropped in (counting itself as still in place);
// a drop beside itself, a plain click and a held press report what they are.
TEST(MediaFileList, ARowDraggedOverOthersReportsTheGapItLandsIn) {
    std::vector<std::pair<int, int>> moves;
    std::vector<int> taps;
    std::vector<int> longPresses;
    MediaFileList list;
    QObject::connect(&list, &MediaFileList::tapped, [&](int index) { taps.push_back(index); });
    QObject::connect(&list, &MediaFileList::longPressed, [&](int index) { longPresses.push_back(index); });
    QObject::connect(&list, &MediaFileList::moveRequested, [&](int from, int to) { moves.emplace_back(from, to); });
    list.setRows({row("a"), row("b"), row("c")}, false, {}, AppColors::colorSet(Brightness::light));
    list.resize(400, 3 * MediaFileListRowView::kHeight);
    list.show();
    QCoreApplication::processEvents();
    MediaFileListRowView& first = *list.rowView(0);
    const QPoint start(200, MediaFileListRowView::kHeight / 2);

    // Down past the middle of the last row: the gap after it.
    mouse(first, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(first, QEvent::MouseMove, start + QPoint(0, 40), Qt::LeftButton);
    mouse(first, QEvent::MouseMove, start + QPoint(0, 2 * MediaFileListRowView::kHeight + 10), Qt::LeftButton);
    mouse(first, QEvent::MouseButtonRelease, start + QPoint(0, 2 * MediaFileListRowView::kHeight + 10), Qt::NoButton);
    // Just past its own middle: the gap beside it, no move.
    mouse(first, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(first, QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
    mouse(first, QEvent::MouseButtonRelease, start + QPoint(0, 20), Qt::NoButton);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_TRUE(taps.empty()) << "a drag is no tap";

    mouse(first, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(first, QEvent::MouseButtonRelease, start, Qt::NoButton);
    EXPECT_EQ(taps, std::vector<int>{0});

    MediaFileListRowView& last = *list.rowView(2);
    mouse(last, QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !longPresses.empty(); }, 2000));
    mouse(last, QEvent::MouseButtonRelease, start, Qt::NoButton);
    EXPECT_EQ(longPresses, std::vector<int>{2});
    EXPECT_EQ(taps, std::vector<int>{0}) << "a long press is no tap";
}

} // namespace
} // namespace vantrel
