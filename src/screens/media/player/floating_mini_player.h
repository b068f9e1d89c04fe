#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "models/appearance.h"
#include "models/media_records.h"
#include "utils/owned_task.h"

class QLabel;
class QPushButton;

namespace vantrel {

class MediaFacade;
class PlayerButton;

// The mini player: while no full player is open, a small tab docked at the left or right edge of
// the main window keeps the current file within reach, its cover inside a progress ring. A tap slides
// it out into a bar with the title, play or pause and close; a tap on the bar opens the full player
// again, a tap elsewhere slides it back; a double tap on the tab plays or pauses. Vertical drags move it within a band; a horizontal drag of
// 36 pixels or more docks it at that side. After 4 seconds without a touch it dims to half. A guide
// bubble explains it once.
class FloatingMiniPlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatingMiniPlayer)

public:
    static constexpr int kSlideMs = 280;
    static constexpr int kIdleMs = 4000;
    // A press that moves less than this is a tap.
    static constexpr qreal kTapSlop = 6;

    // Placed over `host`, following its size.
    FloatingMiniPlayer(MediaFacade& media, QWidget* host);

    bool isShown() const { return isVisible(); }
    bool isExpanded() const { return m_expanded; }
    bool isIdle() const { return m_idle; }
    bool isDockedRight() const { return m_dockedRight; }
    bool isGuideVisible() const;
    qreal top() const { return m_top.value_or(0); }
    // The progress the ring draws (changed only by a hundredth or more, or back to 0).
    qreal drawnProgress() const { return m_drawnProgress; }

    void expand();
    void collapse();
    const TaskLifetime& taskLifetime() const { return m_tasks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Shown {
        MediaFileRef file;
        std::vector<MediaFileRef> queue;
        bool isPlaying = false;
        qreal progress = 0;
    };
    // What the tab and the bar draw apart from the ring.
    struct Look {
        std::string fileId;
        std::string title;
        MediaFileKind kind = MediaFileKind::file;
        bool isPlaying = false;
        Brightness brightness = Brightness::light;
        std::optional<std::string> coverPath;
        // The guide's wrapped lines in this language decide its height.
        std::string languageCode;
        bool operator==(const Look&) const = default;
    };
    std::optional<Shown> shown() const;
    void sync();
    void place();
    // Keeps the player, and its guide, over pages opened on the window after it. Restacking repaints,
    // so it happens only when another widget lies above.
    void stayOnTop();
    void bumpIdleTimer();
    void forceCollapse();
    // Whether a page covers the home view: a widget opened over the whole window (the cloud pages, the
    // browser transfer, ...) above the window's own content.
    bool pageLiesOverHome() const;
    // The player itself, its scrim and its guide.
    bool isOwnWidget(const QObject* object) const;
    void togglePlay();
    void closePlayer();
    void openFullPlayer();
    void ensureCover(const MediaFileRef& file);
    void setCover(std::optional<std::string> path);
    OwnedTask<> lookUpCover(MediaFileRef file);
    void showGuideOnce();
    qreal easedSlide() const;

    MediaFacade& m_media;
    QPointer<QWidget> m_host;
    std::optional<Shown> m_shown;
    std::optional<Look> m_drawnLook;
    bool m_expanded = false;
    bool m_idle = false;
    bool m_dockedRight = false;
    bool m_guideChecked = false;
    // The guide shows (while the tab is in) from its first showing until its OK.
    bool m_guideWanted = false;
    std::optional<qreal> m_top;
    qreal m_drawnProgress = -1;
    // The drag in progress: where it started, whether it has become a drag and its direction.
    std::optional<QPointF> m_pressAt;
    QPointF m_lastMove;
    bool m_dragging = false;
    bool m_horizontal = false;
    qreal m_horizontalDrag = 0;
    QTimer m_idleTimer;
    // A tap on the tab waits out the double-click time: a second tap makes it play or pause instead.
    QTimer m_pendingTap;
    QVariantAnimation m_slide;
    qreal m_slideValue = 0;
    std::optional<std::string> m_coverFileId;
    std::optional<std::string> m_coverPath;
    // The cover decoded once, when its path became known; null when it cannot be read.
    QImage m_cover;
    std::optional<std::string> m_requestedCoverId;
    QWidget* m_scrim;
    QWidget* m_guide;
    QLabel* m_guideTitle;
    QLabel* m_guideBody;
    QPushButton* m_guideOk;
    PlayerButton* m_playPause;
    PlayerButton* m_close;
    // Last, so it ends first: a cover look-up stops before anything it touches goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel
