#pragma once

#include <vector>

#include <QAbstractButton>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>

#include "models/appearance.h"
#include "models/peer_records.h"

class QPainter;

namespace vantrel {

// The sizes of the phone radar, all derived from its side s.
struct PhoneRadarGeometry {
    static constexpr qreal kMinSide = 224;
    static constexpr qreal kMaxSide = 330;
    static constexpr int kMaxMarkers = 3;
    static constexpr qreal kMarkerMaxWidth = 106;
    static constexpr qreal kMarkerHeight = 92;

    // min(0.86 W, 0.82 H) held within [224, 330]; an unbounded height counts as the width.
    static qreal sideFor(qreal maxWidth, qreal maxHeight);
    // Where the marker of the device at `index` (0 to 2) sits from the centre, x right and y down.
    static QPointF markerOffset(int index, qreal side);
    static qreal markerOpacity(int index) { return index == 2 ? 0.86 : 1.0; }
    // 0.36 of the screen's width, at most 106.
    static qreal markerWidth(qreal screenWidth);
};

// The rings and, while scanning, the sweep of the phone radar: three faint rings and a disc with an
// angular gradient turned by `progress` (0 to 1, one turn).
struct PhoneRadarPainter {
    qreal progress = 0;
    bool scanning = false;
    bool dark = false;

    void paint(QPainter& painter, const QRectF& square) const;
    bool operator==(const PhoneRadarPainter&) const = default;
};

// A found device on the radar: a card with the platform's icon, the name and an online dot. A tap
// anywhere on it chooses the device.
class PhoneDeviceMarker final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneDeviceMarker)

public:
    explicit PhoneDeviceMarker(QWidget* parent = nullptr);

    void present(const Contact& contact, qreal opacity, Brightness brightness);
    const Contact& contact() const { return m_contact; }
    qreal markerOpacity() const { return m_opacity; }
    // The card within the widget (the rest is room for its shadow and takes no taps).
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    Contact m_contact;
    qreal m_opacity = 1;
    Brightness m_brightness = Brightness::light;
};

// The animated radar of the discovery screen: the rings, a sweep that turns once every 4 seconds
// while scanning, the user's own device in the centre and the first three devices as markers at
// fixed places around it. The square stands at the top centre of the widget; markers may reach
// beyond it.
class PhoneRadarScanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneRadarScanner)

public:
    static constexpr std::chrono::milliseconds kPeriod{4000};
    static constexpr int kCentreDiameter = 70;
    // The upper right marker reaches above the square; the widget keeps this much room for it over
    // the square, so no marker is cut off.
    static constexpr int kTopReach = 28;

    explicit PhoneRadarScanner(QWidget* parent = nullptr);

    // Starts the sweep when scanning starts and stops it where it is when scanning stops.
    void present(bool scanning, const std::vector<Contact>& contacts, Brightness brightness);

    bool isSweeping() const { return m_sweep.state() == QAbstractAnimation::Running; }
    const PhoneRadarPainter& painter() const { return m_painter; }
    qreal side() const;
    QRectF square() const;
    std::vector<PhoneDeviceMarker*> visibleMarkers() const;

Q_SIGNALS:
    // A found device's marker was tapped.
    void deviceTapped(const vantrel::Contact& contact);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    PhoneRadarPainter m_painter;
    Brightness m_brightness = Brightness::light;
    QVariantAnimation m_sweep;
    std::vector<PhoneDeviceMarker*> m_markers;
    int m_markerCount = 0;
};

} // namespace vantrel
