#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace vantrel {

// The sizes of the record player, from the space it is given.
struct VinylDiscGeometry {
    qreal side = 0;        // S: the square of the glass ring
    qreal disc = 0;        // D = 0.93 S
    qreal label = 0;       // L = 0.72 D
    qreal rimMargin = 0;   // (S - D) / 2
    qreal armHeadroom = 0; // how far the tone arm reaches above the square

    // S is 0.88 of the smaller of the width and the height left after the arm's headroom, so the arm's
    // pivot stays inside the space.
    static VinylDiscGeometry forSpace(QSizeF space);
};

// The record player of the audio stage: a frosted glass ring, the grooved disc, a label that turns once
// every 12 seconds while the track plays, the spindle and a tone arm that swings onto the record in
// 460 ms when playback starts and off when it stops. The turning runs only while the disc is visible
// and playing; pausing keeps the label at its angle. The ring and grooves are drawn once per size into
// a layer, so a frame draws two pictures and the arm.
class VinylDisc final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VinylDisc)

public:
    static constexpr int kTurnMs = 12000;
    static constexpr int kArmMs = 460;
    // One frame of the turn: a third of a degree per frame would not look smoother than one degree.
    static constexpr int kFrameMs = 33;

    explicit VinylDisc(QWidget* parent = nullptr);

    // The arm swings (or, with `animate` false, jumps) to the new state; the turn starts or stops.
    void setPlaying(bool playing, bool animate = true);
    bool isPlaying() const { return m_playing; }
    // The picture on the label; an empty path or a picture that cannot be read: the gradient label.
    void setLabelImage(const QString& path);
    const QString& labelImage() const { return m_labelPath; }

    // The label's turn in degrees (0 to 360), the arm's position (0: at rest, 1: on the record) and
    // whether the turn is running now.
    qreal labelAngle() const;
    qreal armProgress() const;
    bool isSpinning() const { return m_spinClock.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncSpin();
    void syncFrames();
    void renderLayers();
    void paintArm(QPainter& painter, const QPointF& topLeft, const VinylDiscGeometry& g) const;
    // Where the square of the disc and its arm's headroom sit in the widget.
    QPointF squareTopLeft(const VinylDiscGeometry& g) const;
    // What a frame repaints: the turning label alone while the arm rests, everything while it swings.
    void repaintFrame();

    bool m_playing = false;
    // The angle the label had when the turn last stopped, and the clock of the running turn.
    qreal m_restAngle = 0;
    QElapsedTimer m_spinClock;
    // The arm's swing: from where it was to where it goes, over a time in proportion to the way.
    qreal m_armFrom = 0;
    qreal m_armTo = 0;
    int m_armMs = 0;
    QElapsedTimer m_armClock;
    // Repaints while the label turns or the arm moves.
    QTimer m_frames;
    QString m_labelPath;
    QPixmap m_ringLayer;
    QPixmap m_labelLayer;
};

} // namespace vantrel
