#pragma once

#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>

#include "models/lrc_lyrics.h"

namespace vantrel {

// The lyric lines as one painted list: only the lines in sight are laid out and drawn, so a file of
// any length costs the same to show. Every line is given kLineStep of the scroll range, whatever its
// wrapped height: the offset index x kLineStep puts that line at the top, and the range ends where the
// last line is in sight at the bottom. The current line is larger and bold.
class LyricsList final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LyricsList)

public:
    static constexpr int kLineStep = 34;
    static constexpr int kSidePadding = 20;
    static constexpr int kLinePadding = 8; // above and below each line
    static constexpr int kCurrentFontPx = 18;
    static constexpr int kOtherFontPx = 15;
    static constexpr qreal kLineHeight = 1.45; // times the font size

    struct Colors {
        QColor current;
        QColor other;
    };

    explicit LyricsList(Colors colors, QWidget* parent = nullptr);

    // The lines to show, scrolled to the top, none current.
    void setLyrics(LrcLyrics lyrics);
    const LrcLyrics& lyrics() const { return m_lyrics; }
    // Highlights the line (-1: none); the scroll range follows its height.
    void setCurrent(int index);
    int current() const { return m_current; }

    // The lines in sight at the present offset, first and last (-1, -1 without lines).
    std::pair<int, int> linesInSight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Placed {
        int index = 0;
        qreal top = 0;
    };
    // The lines that the viewport shows at the present offset, with their tops.
    std::vector<Placed> placedLines() const;
    QString lineText(int index) const;
    QFont lineFont(int index) const;
    qreal lineHeight(int index) const;
    qreal textWidth() const;
    void updateRange();

    Colors m_colors;
    LrcLyrics m_lyrics;
    int m_current = -1;
};

} // namespace vantrel
