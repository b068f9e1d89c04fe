/*
 * Shows either a plain text or a panel with the lyrics list, depending on whether the lyrics have
 * lines, and animates the list's scroll bar to the current line. The list holds the lyrics; the
 * view keeps the current index and the last scroll target. An index is checked against the lyrics
 * held at that moment, so setLyrics has to come before setCurrentIndex.
 */
#include "screens/media/player/lyrics_view.h"

#include <algorithm>

#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "screens/media/player/lyrics_list.h"

namespace vantrel {

namespace {

// The alpha is written as a fraction with three decimals: 128 of 255 becomes 0.502.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

LyricsView::LyricsView(const MediaPlayerPalette& palette, QString noLyricsText, QWidget* parent) : QWidget(parent) {
    setObjectName("lyricsView");
    auto* stack = new QStackedLayout(this);
    m_empty = new QLabel(noLyricsText, this);
    m_empty->setObjectName("noLyrics");
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color:%1;font-size:15px;background:transparent;").arg(cssColor(palette.secondary)));
    stack->addWidget(m_empty);

    m_panel = new QWidget(this);
    m_panel->setObjectName("lyricsPanel");
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#lyricsPanel{background:%1;border-radius:20px;}").arg(cssColor(palette.lyricsFill)));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 16, 0, 16);
    m_list = new LyricsList({palette.icon, palette.otherLyricLines}, m_panel);
    panelLayout->addWidget(m_list);
    stack->addWidget(m_panel);
    stack->setCurrentWidget(m_empty);

    m_scrollAnimation.setTargetObject(m_list->verticalScrollBar());
    m_scrollAnimation.setPropertyName("value");
    m_scrollAnimation.setDuration(kScrollMs);
    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
}

const LrcLyrics& LyricsView::lyrics() const {
    return m_list->lyrics();
}

QAbstractScrollArea* LyricsView::scrollArea() const {
    return m_list;
}

void LyricsView::setLyrics(LrcLyrics lyrics) {
    // A scroll still running would carry the new lyrics away from the top.
    m_scrollAnimation.stop();
    // Forgotten so that the same index in the new lyrics counts as a change in setCurrentIndex.
    m_current = -1;
    m_list->setLyrics(std::move(lyrics));
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(m_list->lyrics().empty() ? m_empty : m_panel);
}

void LyricsView::setCurrentIndex(int index) {
    // A repeated index neither restarts the scroll nor pulls back a list the user has moved.
    if (index == m_current) {
        return;
    }
    m_current = index;
    const bool inList = index >= 0 && index < static_cast<int>(m_list->lyrics().size());
    // Comes before the maximum is read, since the larger font of the current line can change the
    // range.
    m_list->setCurrent(inList ? index : -1);
    if (!inList) {
        return;
    }
    QScrollBar* bar = m_list->verticalScrollBar();
    // With a maximum of 255, index 5 scrolls to 170, while index 9 would need 306 and stops at
    // 255.
    m_scrollTarget = std::clamp(index * LyricsList::kLineStep, 0, std::max(0, bar->maximum()));
    m_scrollAnimation.stop();
    // Starting from the present value lets a change in mid-scroll carry on without a jump.
    m_scrollAnimation.setStartValue(bar->value());
    m_scrollAnimation.setEndValue(m_scrollTarget);
    m_scrollAnimation.start();
}

} // namespace vantrel
