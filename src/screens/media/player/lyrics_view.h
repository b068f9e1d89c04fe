#pragma once

#include <vector>

#include <QPropertyAnimation>
#include <QWidget>

#include "media/lrc_parser.h"
#include "screens/media/player/media_player_palette.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

// The synchronised lyrics in place of the disc: one centred entry per line on a rounded panel, the
// current line larger and bold; the list scrolls to the current line when it changes. Without lines,
// the "no lyrics" text.
class LyricsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LyricsView)

public:
    // Every line is given this much of the scroll range, whatever its wrapped height.
    static constexpr int kLineStep = 34;
    static constexpr int kScrollMs = 280;

    LyricsView(const MediaPlayerPalette& palette, QString noLyricsText, QWidget* parent = nullptr);

    void setLines(std::vector<LrcLine> lines);
    const std::vector<LrcLine>& lines() const { return m_lines; }
    // Highlights the line and scrolls to index x kLineStep (clamped to the list's range); below 0
    // nothing is highlighted and nothing scrolls.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    // Where the last scroll went (or goes), -1 before any.
    int scrollTarget() const { return m_scrollTarget; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void rebuild();
    void styleLine(QLabel* label, bool current) const;

    MediaPlayerPalette m_palette;
    QString m_noLyricsText;
    std::vector<LrcLine> m_lines;
    int m_current = -1;
    int m_scrollTarget = -1;
    QLabel* m_empty;
    QWidget* m_panel;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    std::vector<QLabel*> m_labels;
    QPropertyAnimation m_scrollAnimation;
};

} // namespace vantrel
