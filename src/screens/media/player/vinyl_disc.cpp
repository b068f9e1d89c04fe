/*
 * Paints a record player and keeps its two motions, the label's turn and the arm's swing, as
 * functions of elapsed time rather than of counted frames. Play state and visibility feed
 * syncSpin(), which starts or stops the turn's clock and then lets syncFrames() decide whether the
 * frame timer is needed. Each tick asks for a repaint, and painting reads labelAngle() and
 * armProgress() at that moment, so a late frame shows the right position instead of slowing the
 * motion. The still parts are cached in two pixmaps, which a resize drops and the next paint
 * rebuilds. VinylDiscGeometry::forSpace() is worked out afresh wherever sizes are needed, so
 * painting and partial repaints agree.
 */
#include "screens/media/player/vinyl_disc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "widgets/asset_icon.h"

namespace vantrel {

namespace {

// Room above the square for the arm: its pivot sits 0.3 D above the disc's top edge and is drawn 15
// pixels wide around it.
qreal armHeadroomFor(qreal side) {
    // The result is 0.3 * 0.93 S - 0.035 S + 16 = 0.244 S + 16; a side of 500 gives 138.
    // forSpace() has 1.244 and 16 built into its height limit, so a change to the factors here
    // must be carried over there.
    const qreal disc = 0.93 * side;
    return 0.3 * disc - (side - disc) / 2 + 16;
}

// How far the glass ring's shadow layer reaches beyond the square.
constexpr qreal kShadowPad = 48;
// Room kept under the square for the visible part of the shadow (it lies 12 down and fades over 18
// beyond the ring), so the widget's edge never cuts it straight.
constexpr qreal kShadowBelow = 24;

QPointF polar(QPointF centre, qreal radius, qreal degrees) {
    // Widget y grows downwards, so negative degrees lie above the centre: -90 is straight up and 0
    // points right.
    const qreal radians = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

} // namespace

VinylDiscGeometry VinylDiscGeometry::forSpace(QSizeF space) {
    // S + headroom(S) + the shadow's room = 1.244 S + 16 + 24 must fit the height.
    const qreal fitsHeight = std::max<qreal>(0, (space.height() - 16 - kShadowBelow) / 1.244);
    // In a space of 800 by 600 the height decides: (600 - 40) / 1.244 = 450, less than 0.88 * 600
    // = 528. In 400 by 900 the width does: 0.88 * 400 = 352, less than 691. Spaces too small for
    // the fixed margins end at 0, not at a negative size.
    const qreal side =
        std::max<qreal>(0, std::min(0.88 * std::min(space.width(), space.height()), fitsHeight));
    VinylDiscGeometry g;
    g.side = side;
    g.disc = 0.93 * side;
    g.label = 0.72 * g.disc;
    g.rimMargin = (side - g.disc) / 2;
    g.armHeadroom = armHeadroomFor(side);
    return g;
}

VinylDisc::VinylDisc(QWidget* parent) : QWidget(parent) {
    setObjectName("vinylDisc");
    m_frames.setInterval(kFrameMs);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The repaint comes first: on the tick that finds the swing over, the arm clock is still
        // valid, so the whole widget is repainted and the arm is shown at its end. With
        // syncFrames() first, that tick would repaint the label alone and leave the arm just short
        // of it.
        repaintFrame();
        syncFrames();
    });
}

void VinylDisc::setPlaying(bool playing, bool animate) {
    // Repeating the current state with `animate` true leaves a running swing alone; with `animate`
    // false it ends the swing at once.
    if (playing != m_playing || !animate) {
        const qreal target = playing ? 1 : 0;
        // Read before m_armTo and m_armMs change, since armProgress() computes from them. A
        // reversal thus starts where the arm is now.
        m_armFrom = armProgress();
        m_armTo = target;
        // Stopping when the arm is a quarter of the way on takes 460 * 0.25 = 115 ms. With no way
        // to go the time is 0 and the clock stays invalid, so armProgress() never divides by zero.
        m_armMs = animate ? static_cast<int>(kArmMs * std::abs(target - m_armFrom)) : 0;
        if (m_armMs > 0) {
            m_armClock.start();
        } else {
            m_armFrom = target;
            m_armClock.invalidate();
        }
        m_playing = playing;
        update();
    }
    syncSpin();
}

void VinylDisc::setLabelImage(const QString& path) {
    if (path != m_labelPath) {
        m_labelPath = path;
        m_labelLayer = QPixmap();
        update();
    }
}

qreal VinylDisc::armProgress() const {
    if (!m_armClock.isValid()) {
        return m_armFrom;
    }
    // Held at 1 because a paint can come after the swing's time is up but before syncFrames() has
    // retired the clock.
    const qreal t = std::min<qreal>(1, static_cast<qreal>(m_armClock.elapsed()) / m_armMs);
    // Onto the record it eases out, off it eases in.
    const QEasingCurve curve(m_armTo > m_armFrom ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // Halfway through a full swing onto the record OutCubic gives 0.875; halfway through a full
    // swing off, InCubic gives 0.125, so the arm is also at 1 - 0.125 = 0.875.
    return m_armFrom + (m_armTo - m_armFrom) * curve.valueForProgress(t);
}

qreal VinylDisc::labelAngle() const {
    if (!m_spinClock.isValid()) {
        return m_restAngle;
    }
    const qreal turned = 360.0 * static_cast<qreal>(m_spinClock.elapsed()) / kTurnMs;
    // From a rest angle of 350, one second adds 30 degrees, and 380 wraps to 20.
    return std::fmod(m_restAngle + turned, 360.0);
}

// The turn runs while playing and visible; stopping it keeps the label's angle for the next start.
void VinylDisc::syncSpin() {
    const bool spin = m_playing && isVisible();
    if (spin && !m_spinClock.isValid()) {
        m_spinClock.start();
    } else if (!spin && m_spinClock.isValid()) {
        // The angle must be taken while the clock is valid; afterwards labelAngle() would return
        // the previous rest angle and the label would jump back.
        m_restAngle = labelAngle();
        m_spinClock.invalidate();
    }
    syncFrames();
}

// Frames run while something moves on screen; an arm that has arrived stops counting.
void VinylDisc::syncFrames() {
    // Retired before `moving` is worked out, so an arm that has arrived does not keep the timer
    // going. This also settles a swing whose time ran out while the widget was hidden.
    if (m_armClock.isValid() && m_armClock.elapsed() >= m_armMs) {
        m_armFrom = m_armTo;
        m_armClock.invalidate();
    }
    const bool moving = isVisible() && (m_spinClock.isValid() || m_armClock.isValid());
    if (moving && !m_frames.isActive()) {
        m_frames.start();
    } else if (!moving && m_frames.isActive()) {
        m_frames.stop();
    }
}

void VinylDisc::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncSpin();
}

void VinylDisc::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncSpin();
}

void VinylDisc::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_ringLayer = QPixmap();
    m_labelLayer = QPixmap();
}

// The parts that never move: the ring's shadow, the frosted ring and the grooved disc; and the label
// picture, turned as a whole while painting.
void VinylDisc::renderLayers() {
    const VinylDiscGeometry g = VinylDiscGeometry::forSpace(size());
    const qreal ratio = devicePixelRatioF();
    // The pad must hold the shadow, which reaches 0.48 S + 18 + 12 below the centre. For S = 400
    // that is 222, within the layer's 200 + 48.
    const qreal layerSide = g.side + 2 * kShadowPad;
    // Layers are sized in device pixels and tagged with the ratio, so drawing below stays in
    // logical units yet is sharp: 496 logical pixels at a ratio of 1.5 make 744.
    m_ringLayer = QPixmap(QSize(qCeil(layerSide * ratio), qCeil(layerSide * ratio)));
    m_ringLayer.setDevicePixelRatio(ratio);
    m_ringLayer.fill(Qt::transparent);
    {
        QPainter painter(&m_ringLayer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(layerSide / 2, layerSide / 2);
        // The shadow: a circle 0.96 S wide, 12 down, softened over 36 pixels.
        const qreal shadowRadius = 0.48 * g.side;
        QRadialGradient shadow(centre + QPointF(0, 12), shadowRadius + 18);
        // The part of the gradient's radius that keeps full darkness: for S = 400, (192 - 18) /
        // (192 + 18) = 0.83. Small sides would make it negative, which is no valid gradient stop.
        const qreal solid = std::max<qreal>(0, (shadowRadius - 18) / (shadowRadius + 18));
        shadow.setColorAt(0, QColor(0, 0, 0, 115));
        shadow.setColorAt(solid, QColor(0, 0, 0, 115));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(centre + QPointF(0, 12), shadowRadius + 18, shadowRadius + 18);
        // The frosted ring between the S and D circles.
        QPainterPath ring;
        // With the odd-even rule the inner circle cuts a hole, so the frost covers only the rim.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addEllipse(centre, g.side / 2, g.side / 2);
        ring.addEllipse(centre, g.disc / 2, g.disc / 2);
        QRadialGradient frost(centre, g.side / 2);
        frost.setColorAt(0, QColor(255, 255, 255, 36));
        frost.setColorAt(1, QColor(255, 255, 255, 15));
        painter.fillPath(ring, frost);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 46), 1));
        // Half a pixel inside, so the one pixel pen does not spill over the ring's edge.
        painter.drawEllipse(centre, g.side / 2 - 0.5, g.side / 2 - 0.5);
        // The grooved disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFF0A0A0E));
        painter.drawEllipse(centre, g.disc / 2, g.disc / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 13), 0.7));
        // Grooves fill only the band the label leaves free. For D = 372 the radii run from 135.4
        // in steps of 2.8 up to 183.0, which makes 18 circles.
        for (qreal radius = g.label / 2 + 1.5; radius < g.disc / 2 - 0.5; radius += 2.8) {
            painter.drawEllipse(centre, radius, radius);
        }
    }

    const qreal labelSide = std::max<qreal>(1, g.label);
    m_labelLayer = QPixmap(QSize(qCeil(labelSide * ratio), qCeil(labelSide * ratio)));
    m_labelLayer.setDevicePixelRatio(ratio);
    m_labelLayer.fill(Qt::transparent);
    QPainter painter(&m_labelLayer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    const QRectF box(0, 0, labelSide, labelSide);
    circle.addEllipse(box);
    painter.setClipPath(circle);
    QImage cover;
    if (!m_labelPath.isEmpty()) {
        QImageReader reader(m_labelPath);
        // Applies the orientation stored in the picture, so a cover saved sideways stands upright.
        reader.setAutoTransform(true);
        cover = reader.read();
    }
    if (!cover.isNull()) {
        // Scaled to cover the box: a 1600 by 900 picture on a 268 label becomes 476 by 268, starts
        // at x = -104, and the circular clip cuts off the overhang.
        const QSizeF scaled = QSizeF(cover.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF(QPointF((labelSide - scaled.width()) / 2, (labelSide - scaled.height()) / 2), scaled),
            cover);
    } else {
        QLinearGradient fallback(box.topLeft(), box.bottomRight());
        fallback.setColorAt(0, QColor::fromRgba(0xFFFF8FB8));
        fallback.setColorAt(0.5, QColor::fromRgba(0xFF7AD9A3));
        fallback.setColorAt(1, QColor::fromRgba(0xFF5BB8C9));
        painter.fillRect(box, fallback);
        paintMaterialGlyph(painter, box, QStringLiteral("music_note"), 0.28 * labelSide, Qt::white);
    }
}

void VinylDisc::paintEvent(QPaintEvent*) {
    const VinylDiscGeometry g = VinylDiscGeometry::forSpace(size());
    // Besides skipping a disc too small to see, this keeps a zero size from paintArm(), where the
    // arm's direction is divided by its length.
    if (g.side < 8) {
        return;
    }
    // A new label picture clears only its own layer, but renderLayers() rebuilds both.
    if (m_ringLayer.isNull() || m_labelLayer.isNull()) {
        renderLayers();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF topLeft = squareTopLeft(g);
    const QPointF centre = topLeft + QPointF(g.side / 2, g.side / 2);
    painter.drawPixmap(topLeft - QPointF(kShadowPad, kShadowPad), m_ringLayer);

    painter.save();
    // With the origin at the disc's centre, the label turns about its own middle.
    painter.translate(centre);
    painter.rotate(labelAngle());
    painter.drawPixmap(QPointF(-g.label / 2, -g.label / 2), m_labelLayer);
    painter.restore();

    const qreal spindle = 0.016 * g.disc;
    painter.setBrush(QColor::fromRgba(0xFF0E0E12));
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.drawEllipse(centre, spindle, spindle);

    paintArm(painter, topLeft, g);
}

QPointF VinylDisc::squareTopLeft(const VinylDiscGeometry& g) const {
    // The arm's headroom, the square and the shadow's room, centred together.
    const qreal top = (height() - (g.armHeadroom + g.side + kShadowBelow)) / 2 + g.armHeadroom;
    return {(width() - g.side) / 2, top};
}

// A turning label covers less than half of the widget: repainting only it keeps a spinning disc cheap.
void VinylDisc::repaintFrame() {
    if (m_armClock.isValid()) {
        update();
        return;
    }
    const VinylDiscGeometry g = VinylDiscGeometry::forSpace(size());
    const QPointF centre = squareTopLeft(g) + QPointF(g.side / 2, g.side / 2);
    const QRectF label(centre - QPointF(g.label / 2, g.label / 2), QSizeF(g.label, g.label));
    // Rounded outwards and widened by a pixel to take in the label's soft edge. The paint still
    // draws everything, clipped to this area, so the arm and spindle over the label stay whole.
    update(label.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void VinylDisc::paintArm(QPainter& painter, const QPointF& topLeft, const VinylDiscGeometry& g) const {
    const qreal d = g.disc;
    const qreal labelRadius = g.label / 2;
    const QPointF centre = topLeft + QPointF(g.side / 2, g.side / 2);
    const qreal discTop = centre.y() - d / 2;
    const QPointF pivot(centre.x(), discTop - 0.3 * d);
    // The tip rests 58 percent of the way across the grooves, up and to the right of the centre.
    const QPointF stylus = polar(centre, labelRadius + 0.58 * (d / 2 - labelRadius), -58);
    const QPointF elbow = polar(centre, d / 2, -85);
    QPointF direction = stylus - elbow;
    const qreal length = std::hypot(direction.x(), direction.y());
    direction /= length;
    const qreal cartridge = 0.052 * d;
    // Backed off by the neck and 82 percent of the cartridge, so that the tip lies within the
    // cartridge drawn from here.
    const QPointF armEnd = stylus - direction * (0.82 * cartridge + 0.02 * d);

    painter.save();
    // At rest the arm is turned 0.36 radians against the clock about its pivot.
    painter.translate(pivot);
    // Full progress means no turn, so the arm is laid out in its playing position. At rest the
    // turn moves the tip from 0.44 D to about 0.61 D from the centre, clear of the rim at 0.5 D.
    painter.rotate(-0.36 * (1 - armProgress()) * 180.0 / std::numbers::pi);
    painter.translate(-pivot);

    QPainterPath arm(pivot);
    arm.quadTo(QPointF(pivot.x() + 0.018 * d, pivot.y() + 0.42 * (elbow.y() - pivot.y())), elbow);
    arm.quadTo((elbow + armEnd) / 2 + QPointF(0.024 * d, 0.008 * d), armEnd);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 240), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arm);

    // The neck and the cartridge, turned along the arm's last stretch.
    painter.save();
    painter.translate(armEnd);
    painter.rotate(std::atan2(direction.y(), direction.x()) * 180.0 / std::numbers::pi);
    const QColor nearWhite(245, 245, 247);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nearWhite);
    // The neck overlaps the arm and the cartridge by 2 pixels at either end, so no gap shows at
    // the joints.
    painter.drawRoundedRect(QRectF(-2, -2.2, 0.02 * d + 4, 4.4), 1.5, 1.5);
    const QRectF body(0.02 * d, -0.35 * cartridge, cartridge, 0.7 * cartridge);
    painter.drawRoundedRect(body, 2, 2);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 0.8));
    for (int groove = 1; groove <= 3; ++groove) {
        const qreal x = body.left() + body.width() * groove / 4.0;
        painter.drawLine(QPointF(x, body.top() + 1.5), QPointF(x, body.bottom() - 1.5));
    }
    painter.restore();

    // The pivot is drawn after the arm to cover its start; circles about the pivot look the same
    // at any turn.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 51));
    painter.drawEllipse(pivot, 15, 15);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 242), 2.8));
    painter.drawEllipse(pivot, 9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawEllipse(pivot, 3, 3);
    painter.restore();
}

} // namespace vantrel
