/*
 * Measures and paints lyric lines straight onto a scroll area's viewport, with no widget per line.
 * The scroll bar counts steps, not pixels: its value gives a line index and the share of that line
 * already passed, which placedLines turns into pixel tops for painting and for linesInSight. No
 * layout is kept, so heights are measured anew from the text, the font and the viewport's width.
 * Whatever changes a height (new lyrics, another current line, a resize) must therefore be
 * followed by updateRange.
 */
#include "screens/media/player/lyrics_list.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace vantrel {

namespace {

// A line of lyrics laid out centred in `width`, its rows kLineHeight times the font size apart.
class LaidOutLine {
public:
    // The font must be sized in pixels, as lineFont does: pixelSize() is -1 for one sized in
    // points, and the rows would then stack upwards.
    LaidOutLine(const QString& text, const QFont& font, qreal width) : m_layout(text, font) {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        const qreal rowHeight = LyricsList::kLineHeight * font.pixelSize();
        m_layout.beginLayout();
        for (QTextLine row = m_layout.createLine(); row.isValid(); row = m_layout.createLine()) {
            row.setLineWidth(width);
            // Centres the row in its slot: at 18 pixels a slot is 26.1 high, so a row 22 high
            // starts 2.05 below the slot's top.
            row.setPosition(QPointF(0, m_height + (rowHeight - row.height()) / 2));
            m_height += rowHeight;
        }
        m_layout.endLayout();
    }

    // With the padding above and below.
    qreal height() const { return m_height + 2 * LyricsList::kLinePadding; }
    void draw(QPainter& painter, QPointF topLeft) const {
        m_layout.draw(&painter, topLeft + QPointF(0, LyricsList::kLinePadding));
    }

private:
    QTextLayout m_layout;
    qreal m_height = 0;
};

} // namespace

LyricsList::LyricsList(Colors colors, QWidget* parent) : QAbstractScrollArea(parent), m_colors(colors) {
    setObjectName("lyricsList");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:transparent;}"));
    verticalScrollBar()->setSingleStep(kLineStep);
}

void LyricsList::setLyrics(LrcLyrics lyrics) {
    m_lyrics = std::move(lyrics);
    // Cleared before the range is measured, or an old index would give a line of the new lyrics
    // the larger font.
    m_current = -1;
    updateRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// An index outside the lyrics matches no line in lineFont, so nothing is highlighted and the
// accessible name is emptied.
void LyricsList::setCurrent(int index) {
    m_current = index;
    setAccessibleName(index >= 0 && index < static_cast<int>(m_lyrics.size()) ? lineText(index) : QString());
    updateRange();
    viewport()->update();
}

QFont LyricsList::lineFont(int index) const {
    const bool current = index == m_current;
    QFont font = this->font();
    font.setPixelSize(current ? kCurrentFontPx : kOtherFontPx);
    font.setWeight(current ? QFont::Bold : QFont::Medium);
    return font;
}

qreal LyricsList::lineHeight(int index) const {
    return LaidOutLine(lineText(index), lineFont(index), textWidth()).height();
}

QString LyricsList::lineText(int index) const {
    return QString::fromStdString(m_lyrics.textAt(static_cast<std::size_t>(index)));
}

qreal LyricsList::textWidth() const {
    return std::max(1, viewport()->width() - 2 * kSidePadding);
}

// The range ends where the lines from some point on fill the viewport to its bottom: walking back from
// the last line sees at most a viewport of lines, whatever the file's length.
void LyricsList::updateRange() {
    const qreal available = viewport()->height();
    int first = static_cast<int>(m_lyrics.size());
    qreal filled = 0;
    while (first > 0) {
        const qreal height = lineHeight(first - 1);
        if (filled + height > available) {
            // The line before `first` shows only its lower part: the offset runs into its step.
            const qreal hidden = height - (available - filled);
            const int into = static_cast<int>(std::ceil(hidden / height * kLineStep));
            verticalScrollBar()->setRange(0, (first - 1) * kLineStep + into);
            verticalScrollBar()->setPageStep(static_cast<int>(available));
            return;
        }
        filled += height;
        --first;
    }
    verticalScrollBar()->setRange(0, 0);
}

std::vector<LyricsList::Placed> LyricsList::placedLines() const {
    std::vector<Placed> placed;
    const int offset = verticalScrollBar()->value();
    const int count = static_cast<int>(m_lyrics.size());
    int index = std::min(offset / kLineStep, count);
    // Holds for empty lyrics, and at the end of the range when the viewport has no height, one
    // full step past the last line.
    if (index >= count) {
        return placed;
    }
    // The line at the top is shown from the share of it that the offset has not yet passed.
    qreal top = -lineHeight(index) * (offset % kLineStep) / kLineStep;
    for (; index < count && top < viewport()->height(); ++index) {
        placed.push_back({index, top});
        top += lineHeight(index);
    }
    return placed;
}

std::pair<int, int> LyricsList::linesInSight() const {
    const std::vector<Placed> placed = placedLines();
    if (placed.empty()) {
        return {-1, -1};
    }
    return {placed.front().index, placed.back().index};
}

void LyricsList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Placed& line : placedLines()) {
        painter.setPen(line.index == m_current ? m_colors.current : m_colors.other);
        LaidOutLine(lineText(line.index), lineFont(line.index), textWidth())
            .draw(painter, QPointF(kSidePadding, line.top));
    }
}

void LyricsList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width can wrap the lines differently, and a new height moves the point where the last
    // lines fill the viewport.
    updateRange();
}

// The deltas are steps, and a step covers more pixels in a tall line than in a short one, so the
// content is repainted rather than shifted.
void LyricsList::scrollContentsBy(int, int) {
    viewport()->update();
}

} // namespace vantrel
