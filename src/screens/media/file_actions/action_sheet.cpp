/*
 * Lays a dimmed sheet over a window, lets the user pick a row or dismiss it, and hands the outcome
 * to a waiting coroutine. A caller constructs the sheet, fills it with a title, rows or its own
 * content, then awaits run(). Row clicks, a press beside the panel, Escape and a downward swipe
 * all end in finish(), which emits the closed signal that run() waits for. The sheet is a child of
 * the window and follows its size through an event filter.
 */
#include "screens/media/file_actions/action_sheet.h"

#include <algorithm>
#include <utility>

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"
#include "widgets/until_closed.h"

namespace vantrel {

namespace {

constexpr int kCornerRadius = 16;
constexpr int kSidePadding = 20;
constexpr int kIconSize = 22;
constexpr int kTitleSize = 16;
constexpr int kRowTextSize = 15;
constexpr int kBottomGap = 12;
constexpr QRgb kScrim = 0x8A000000;
constexpr QRgb kDanger = 0xFFFF3B30;

// Keeps the whole title and breaks it anew for the current width at each resize.
class SheetTitle final : public PlainTextLabel {
public:
    SheetTitle(const QString& text, QWidget* parent) : PlainTextLabel(parent), m_full(text) {
        setObjectName(QStringLiteral("sheetTitle"));
        // An explicit minimum overrides the one derived from the text, so a long title can't force
        // the panel wider than its window.
        setMinimumWidth(1);
    }

protected:
    // Starts from m_full rather than from the text on show, so words cut at a narrow width return
    // when the sheet widens.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Two lines at most, the second cut with an ellipsis; a name without spaces breaks anywhere.
        setText(elidedTextLines(m_full, font(), std::max(1, contentsRect().width()), 2).join(QLatin1Char('\n')));
    }

private:
    QString m_full;
};

} // namespace

// Builds the fixed frame: a panel with the drag handle above a scroll area, whose body holds
// m_content. Titles and rows go into m_content later. The parent is the whole window, not the
// context widget, so the scrim covers everything in it.
ActionSheet::ActionSheet(QWidget& context, Brightness brightness, const QString& objectName)
    : QWidget(context.window()), m_brightness(brightness), m_panel(new QWidget(this)), m_content(nullptr) {
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    // An explicitly hidden child stays hidden when its parent is shown, so the sheet can't appear
    // before run().
    hide();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_panel->setObjectName(QStringLiteral("actionSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("QWidget#actionSheetPanel { background: %1;"
                                          " border-top-left-radius: %2px; border-top-right-radius: %2px; }")
                               .arg(cssColor(QColor::fromRgba(colors.surface)))
                               .arg(kCornerRadius));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 10, 0, 0);
    panelLayout->setSpacing(0);
    auto* handle = new QFrame(m_panel);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(QColor::fromRgba(colors.hairline))));
    panelLayout->addWidget(handle, 0, Qt::AlignHCenter);
    panelLayout->addSpacing(8);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("actionSheetBody"));
    body->setStyleSheet(QStringLiteral("QWidget#actionSheetBody { background: transparent; }"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, kBottomGap);
    bodyLayout->setSpacing(0);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    bodyLayout->addLayout(m_content);
    // The scroll area stretches the body to its viewport; this takes up the spare height and keeps
    // the rows at the top.
    bodyLayout->addStretch(1);
    auto* scroll = new QScrollArea(m_panel);
    scroll->setObjectName(QStringLiteral("actionSheetScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    panelLayout->addWidget(scroll, 1);
    // A child widget doesn't follow its parent's size by itself; eventFilter() places the sheet
    // again on a resize.
    window()->installEventFilter(this);
}

QColor ActionSheet::textColor() const {
    return QColor::fromRgba(AppColors::colorSet(m_brightness).text);
}

QColor ActionSheet::secondaryColor() const {
    return QColor::fromRgba(AppColors::colorSet(m_brightness).secondaryText);
}

void ActionSheet::addTitle(const QString& title) {
    // Created without a parent; adding it to m_content makes the body its owner. The same goes for
    // the rows.
    auto* label = new SheetTitle(title, nullptr);
    QFont font = label->font();
    font.setPixelSize(kTitleSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(textColor())));
    label->setContentsMargins(kSidePadding, 4, kSidePadding, 10);
    m_content->addWidget(label);
}

QPushButton* ActionSheet::addRow(const QString& key, const QString& glyph, const QString& label,
                                 const RowOptions& options) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    const QColor disabled = QColor::fromRgba(colors.disabledText);
    // Disabled wins over danger, so a destructive row that can't be chosen is grey, not red. A
    // plain row differs in its icon, which takes the accent colour.
    const QColor labelColor = !options.enabled ? disabled
                              : options.danger ? QColor::fromRgba(kDanger)
                                               : textColor();
    const QColor iconColor = !options.enabled ? disabled
                             : options.danger ? QColor::fromRgba(kDanger)
                                              : QColor::fromRgba(AppColors::kAccent);
    auto* row = new QPushButton;
    row->setObjectName(key);
    row->setProperty("sheetKey", key);
    row->setEnabled(options.enabled);
    row->setCursor(options.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    row->setIcon(desktopConversationGlyphIcon(glyph, kIconSize, iconColor));
    row->setIconSize(QSize(kIconSize, kIconSize));
    QString text = label;
    int height = kRowHeight;
    // The subtitle is a second line of the button's own text, and the row grows for it from 52 to
    // 66 pixels.
    if (!options.subtitle.isEmpty()) {
        text += QLatin1Char('\n') + options.subtitle;
        height += 14;
    }
    row->setText(text);
    row->setFixedHeight(height);
    QColor pressed = QColor::fromRgba(colors.text);
    // Hover and press share this faint tint, the text colour at 18 of 255 opacity, so it suits
    // light and dark sheets.
    pressed.setAlpha(18);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: none;"
                                      " padding: 0 %1px; color: %2; font-size: %3px; }"
                                      " QPushButton:hover { background: %4; }"
                                      " QPushButton:pressed { background: %4; }")
                           .arg(kSidePadding)
                           .arg(cssColor(labelColor))
                           .arg(kRowTextSize)
                           .arg(cssColor(pressed)));
    connect(row, &QPushButton::clicked, this, [this, key] { finish(key.toStdString()); });
    m_content->addWidget(row);
    return row;
}

QCoro::Task<std::optional<std::string>> ActionSheet::run() {
    // Its window going deletes the sheet without a choice.
    QCoro::Task<std::optional<std::optional<std::string>>> closing = untilClosed(this, &ActionSheet::closed);
    // Resizes are ignored while the sheet is hidden, so its geometry is set now, before the first
    // frame. The focus is needed for Escape to reach keyPressEvent().
    place();
    show();
    raise();
    setFocus();
    // The sheet may be deleted by the time this resumes, so only locals are used from here on. The
    // outer optional is empty if the sheet went without a signal, the inner one if it was
    // dismissed; both become "no key".
    std::optional<std::optional<std::string>> key = co_await std::move(closing);
    co_return key.value_or(std::nullopt);
}

void ActionSheet::finish(std::optional<std::string> key) {
    // The first outcome counts. Another click or key before the deferred deletion must not emit
    // closed a second time.
    if (m_finished) {
        return;
    }
    m_finished = true;
    hide();
    // Deletion waits for the event loop, so the object still exists while closed is emitted and
    // the row's click handler returns.
    deleteLater();
    Q_EMIT closed(std::move(key));
}

// Centres the panel at the bottom edge. In a window of 1000 by 800 it is 560 wide and starts at x
// = 220; its height stops at 576 (0.72 of 800), which puts its top at y = 224. Content beyond that
// scrolls.
void ActionSheet::place() {
    const QWidget* window = parentWidget();
    setGeometry(window->rect());
    const int width = std::min(window->width(), kMaxWidth);
    m_panel->setFixedWidth(width);
    const int wanted = m_panel->layout()->sizeHint().height() +
                       m_panel->findChild<QScrollArea*>()->widget()->sizeHint().height();
    const int height = std::min(wanted, static_cast<int>(window->height() * kMaxHeightFactor));
    m_panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

bool ActionSheet::eventFilter(QObject* watched, QEvent* event) {
    // A resize while hidden needs no work, as run() places the sheet. The event still goes on to
    // the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ActionSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kScrim));
}

void ActionSheet::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Beside the panel any mouse button dismisses the sheet; inside it the press may be the start
    // of a swipe.
    if (!m_panel->geometry().contains(at)) {
        finish(std::nullopt);
        return;
    }
    m_swipeStartY = at.y();
}

void ActionSheet::mouseReleaseEvent(QMouseEvent* event) {
    // Taking the start out clears it, so a release without its own press does nothing. A press at
    // y = 500 closes the sheet when released at 580 or lower, but not at 579.
    const std::optional<int> start = std::exchange(m_swipeStartY, std::nullopt);
    if (start && event->position().toPoint().y() - *start >= kSwipeCloseDistance) {
        finish(std::nullopt);
    }
}

void ActionSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vantrel
