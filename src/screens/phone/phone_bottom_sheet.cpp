/*
 * Lays a sheet over the whole window: a dimmed backdrop with a panel at the bottom that scrolls
 * its content. The caller awaits run(), which shows the sheet and resumes when finish() emits
 * closed. A press on the backdrop, the Escape key or a long enough drag downwards all end in
 * finish() without an answer. Dragging is done in an event filter on the handle and the panel,
 * which keeps the start point and moves the panel through placePanel().
 */
#include "screens/phone/phone_bottom_sheet.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/phone_look.h"
#include "widgets/until_closed.h"

namespace vantrel {
namespace {

constexpr int kHandleWidth = 36;
constexpr int kHandleHeight = 5;

// The grey pill at the top of the panel that shows it can be dragged down.
class DragHandle final : public QWidget {
public:
    explicit DragHandle(Brightness brightness) : m_dark(brightness == Brightness::dark) {
        setObjectName("sheetDragHandle");
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dark ? QColor(255, 255, 255, 70) : QColor(60, 60, 67, 76));
        painter.drawRoundedRect(QRectF((width() - kHandleWidth) / 2.0, 9, kHandleWidth, kHandleHeight), 2.5, 2.5);
    }

private:
    bool m_dark;
};

} // namespace

PhoneBottomSheet::PhoneBottomSheet(QWidget* anchor, Brightness brightness)
    : QWidget(anchor->window()), m_panel(new QWidget(this)), m_handle(new DragHandle(brightness)),
      m_scroll(new QScrollArea), m_body(new QWidget), m_content(new QVBoxLayout(m_body)) {
    setObjectName("phoneBottomSheet");
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(parentWidget()->rect());
    // The sheet is a plain child outside any layout, so it has to watch the window itself to
    // follow its size.
    parentWidget()->installEventFilter(this);

    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_panel->setObjectName("sheetPanel");
    m_panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and rounded corners on the panel, since a bare rule
    // would be inherited by the widgets inside it.
    m_panel->setStyleSheet(QStringLiteral("#sheetPanel { background: %1; border-top-left-radius: %2px;"
                                          " border-top-right-radius: %2px; }")
                               .arg(cssColor(phoneColor(colors.elevatedSurface)))
                               .arg(kCornerRadius));
    m_handle->installEventFilter(this);
    m_panel->installEventFilter(this);
    m_body->setObjectName("sheetBody");
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    m_scroll->setObjectName("sheetScroll");
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_body);
    enableKineticScrolling(*m_scroll);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_handle);
    column->addWidget(m_scroll, 1);
}

QCoro::Task<std::optional<int>> PhoneBottomSheet::run() {
    placePanel(0);
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent.
    setFocus();
    QCoro::Task<std::optional<std::optional<int>>> closing = untilClosed(this, &PhoneBottomSheet::closed);
    const std::optional<std::optional<int>> answer = co_await std::move(closing);
    // An empty outer result and a close without an answer both come back as nullopt, so callers
    // have one case to handle.
    co_return answer.value_or(std::nullopt);
}

void PhoneBottomSheet::finish(std::optional<int> answer) {
    // deleteLater() leaves the object alive until the event loop runs again, so a second call can
    // still arrive. Only the first answer counts.
    if (m_closed) {
        return;
    }
    m_closed = true;
    hide();
    Q_EMIT closed(answer);
    deleteLater();
}

// The panel takes the height its content asks for at the window's width (a scroll area alone would
// ask for a fixed few lines), at most the window less a top margin, and follows a drag downwards.
void PhoneBottomSheet::placePanel(int dragOffset) {
    // Upward drags are clamped to zero, so the panel never leaves the bottom edge.
    m_dragOffset = std::max(0, dragOffset);
    const int bodyHeight =
        m_body->hasHeightForWidth() ? m_body->heightForWidth(width()) : m_body->sizeHint().height();
    const int wanted = m_handle->minimumHeight() + bodyHeight;
    // At least 48 px of backdrop stay free above the panel. With the 22 px handle and a 300 px
    // body in an 800 px window the panel is 322 high and starts at 478; a 1000 px body is capped
    // at 752 and scrolls.
    const int height = std::min(wanted, std::max(0, this->height() - 48));
    m_panel->setGeometry(0, this->height() - height + m_dragOffset, width(), height);
}

bool PhoneBottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // The current offset is passed on, so a resize during a drag does not make the panel
            // jump back.
            placePanel(m_dragOffset);
        }
        return false;
    }
    // A drag that starts on the handle or the panel's own edge (children take their own presses, and
    // one that reaches the panel from the content scrolls the content instead), followed in the
    // sheet's coordinates: the panel moves under the pointer while it is dragged.
    const auto pointer = [this, watched](QEvent* mouse) {
        return static_cast<QWidget*>(watched)->mapTo(this, static_cast<QMouseEvent*>(mouse)->position().toPoint());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == m_panel && m_scroll->geometry().contains(m_panel->mapFrom(this, pointer(event)))) {
            return false;
        }
        // Taking off the current offset makes the later difference the new offset itself: a press
        // at 500 with the panel at rest, moved to 560, gives 60.
        m_dragStart = pointer(event) - QPoint(0, m_dragOffset);
        return false;
    case QEvent::MouseMove:
        if (m_dragStart) {
            placePanel(pointer(event).y() - m_dragStart->y());
        }
        return false;
    case QEvent::MouseButtonRelease: {
        if (!m_dragStart) {
            return false;
        }
        // Cleared before the decision, so later moves without a press no longer shift the panel.
        m_dragStart.reset();
        // The drag must pass a quarter of the panel's height: for a 400 px panel, 100 springs back
        // and 101 closes.
        if (m_dragOffset > m_panel->height() / 4) {
            finish(std::nullopt);
        } else {
            placePanel(0);
        }
        return false;
    }
    default:
        return false;
    }
}

void PhoneBottomSheet::mousePressEvent(QMouseEvent* event) {
    // Presses that the panel's children ignore travel up to here as well, so only those outside
    // the panel may close the sheet.
    if (!m_panel->geometry().contains(event->pos())) {
        finish(std::nullopt);
    }
}

void PhoneBottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhoneBottomSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 77));
}

} // namespace vantrel
