#include "screens/media/player/lyrics_view.h"

#include <algorithm>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

LyricsView::LyricsView(const MediaPlayerPalette& palette, QString noLyricsText, QWidget* parent)
    : QWidget(parent), m_palette(palette), m_noLyricsText(std::move(noLyricsText)) {
    setObjectName("lyricsView");
    auto* stack = new QStackedLayout(this);
    m_empty = new QLabel(m_noLyricsText, this);
    m_empty->setObjectName("noLyrics");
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
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setObjectName("lyricsScroll");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;}"));
    auto* content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(20, 0, 20, 0);
    m_list->setSpacing(0);
    m_scroll->setWidget(content);
    panelLayout->addWidget(m_scroll);
    stack->addWidget(m_panel);

    m_scrollAnimation.setTargetObject(m_scroll->verticalScrollBar());
    m_scrollAnimation.setPropertyName("value");
    m_scrollAnimation.setDuration(kScrollMs);
    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    rebuild();
}

void LyricsView::setLines(std::vector<LrcLine> lines) {
    m_lines = std::move(lines);
    m_current = -1;
    rebuild();
}

void LyricsView::rebuild() {
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_labels.clear();
    auto* stack = static_cast<QStackedLayout*>(layout());
    if (m_lines.empty()) {
        stack->setCurrentWidget(m_empty);
        return;
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        auto* label = new QLabel(QString::fromStdString(m_lines[i].text));
        label->setObjectName("lyricLine");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        styleLine(label, static_cast<int>(i) == m_current);
        m_list->addWidget(label);
        m_labels.push_back(label);
    }
    m_list->addStretch();
    stack->setCurrentWidget(m_panel);
}

void LyricsView::styleLine(QLabel* label, bool current) const {
    const QColor color = current ? m_palette.icon : m_palette.otherLyricLines;
    label->setProperty("current", current);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:%3;padding:8px 0;background:transparent;")
                             .arg(cssColor(color))
                             .arg(current ? 18 : 15)
                             .arg(current ? 700 : 500));
}

void LyricsView::setCurrentIndex(int index) {
    if (index == m_current) {
        return;
    }
    if (m_current >= 0 && m_current < static_cast<int>(m_labels.size())) {
        styleLine(m_labels[static_cast<std::size_t>(m_current)], false);
    }
    m_current = index;
    if (index < 0 || index >= static_cast<int>(m_labels.size())) {
        return;
    }
    styleLine(m_labels[static_cast<std::size_t>(index)], true);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    m_scrollTarget = std::clamp(index * kLineStep, 0, std::max(0, bar->maximum()));
    m_scrollAnimation.stop();
    m_scrollAnimation.setStartValue(bar->value());
    m_scrollAnimation.setEndValue(m_scrollTarget);
    m_scrollAnimation.start();
}

} // namespace vantrel
