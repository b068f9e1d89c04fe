#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include "models/lrc_lyrics.h"
#include "screens/media/player/media_player_palette.h"

class QAbstractScrollArea;
class QLabel;

namespace vantrel {

class LyricsList;

// The synchronised lyrics in place of the disc: the lines centred on a rounded panel, the current line
// larger and bold; the list scrolls to the current line when it changes. Without lines, the "no lyrics"
// text.
class LyricsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LyricsView)

public:
    static constexpr int kScrollMs = 280;

    LyricsView(const MediaPlayerPalette& palette, QString noLyricsText, QWidget* parent = nullptr);

    void setLyrics(LrcLyrics lyrics);
    const LrcLyrics& lyrics() const;
    // Highlights the line and scrolls to index x LyricsList::kLineStep (clamped to the list's range);
    // below 0 nothing is highlighted and nothing scrolls.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    // Where the last scroll went (or goes), -1 before any.
    int scrollTarget() const { return m_scrollTarget; }
    LyricsList* list() const { return m_list; }
    QAbstractScrollArea* scrollArea() const;

private:
    int m_current = -1;
    int m_scrollTarget = -1;
    QLabel* m_empty;
    QWidget* m_panel;
    LyricsList* m_list;
    QPropertyAnimation m_scrollAnimation;
};

} // namespace vantrel
