/*
 * Draws the discovery radar and keeps up to three device markers on it. The scanner owns one
 * endless animation whose value becomes the painter's progress; each step asks for a repaint.
 * present() starts or pauses that animation and fills the markers, while resizing alone places
 * them. Geometry and painting sit in small stateless or plain-value types, so that the square, the
 * rings and the marker positions all follow from one side length.
 */
#include "screens/phone/phone_radar_scanner.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>

#include "widgets/phone_look.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

// Fractions of the square's side from its centre, in the order of the contacts. With a side of 300
// the first marker sits 96 left of the centre and 30 above it.
constexpr std::array<QPointF, PhoneRadarGeometry::kMaxMarkers> kMarkerOffsets{
    QPointF(-0.32, -0.10), QPointF(0.30, -0.34), QPointF(0.36, -0.08)};

struct Ring {
    qreal radius;
    qreal darkOpacity;
    qreal lightOpacity;
};
// Radii are fractions of the painter's outer radius, not of the side. A square of 324 gives 324 /
// 2 - 12 = 150, so the rings have radii of 52.5, 97.5 and 139.5.
constexpr std::array<Ring, 3> kRings{Ring{0.35, 0.38, 0.42}, Ring{0.65, 0.24, 0.28}, Ring{0.93, 0.12, 0.09}};

// Replaces the alpha held in `value`; it does not multiply the two.
QColor withOpacity(QRgb value, qreal opacity) {
    QColor color = QColor::fromRgba(value);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QString platformGlyph(DevicePlatform platform) {
    // There is no default label, so a compiler that checks enum switches can point out a new
    // platform here.
    switch (platform) {
    case DevicePlatform::ios:
    case DevicePlatform::android:
        return QStringLiteral("smartphone");
    case DevicePlatform::macos:
    case DevicePlatform::windows:
    case DevicePlatform::web:
        break;
    }
    return QStringLiteral("desktop_windows");
}

} // namespace

// A width of 400 and a height of 300 give min(344, 246) = 246. The limits are applied last, so in
// a very small space the side can exceed the space: a width of 200 still gives 224.
qreal PhoneRadarGeometry::sideFor(qreal maxWidth, qreal maxHeight) {
    const qreal height = std::isfinite(maxHeight) ? maxHeight : maxWidth;
    return std::clamp(std::min(0.86 * maxWidth, 0.82 * height), kMinSide, kMaxSide);
}

QPointF PhoneRadarGeometry::markerOffset(int index, qreal side) {
    // at() throws for an index outside 0 to 2; a negative one becomes a huge unsigned value and
    // throws too.
    return kMarkerOffsets.at(static_cast<std::size_t>(index)) * side;
}

// The cap takes effect once the screen is wider than about 294.
qreal PhoneRadarGeometry::markerWidth(qreal screenWidth) { return std::min(0.36 * screenWidth, kMarkerMaxWidth); }

void PhoneRadarPainter::paint(QPainter& painter, const QRectF& square) const {
    const QPointF centre = square.center();
    const qreal radius = std::min(square.width(), square.height()) / 2 - 12;
    // Pen, brush and render hints are put back at the end, so the caller can go on drawing with
    // its own.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Ring& ring : kRings) {
        painter.setPen(QPen(withOpacity(dark ? 0xFF4A6280 : 0xFF7EA9C9, dark ? ring.darkOpacity : ring.lightOpacity), 1));
        painter.drawEllipse(centre, ring.radius * radius, ring.radius * radius);
    }
    if (scanning) {
        // QConicalGradient runs counter-clockwise; the sweep turns clockwise, so its stops are
        // mirrored and its angle runs backwards.
        QConicalGradient sweep(centre, -360.0 * progress);
        // The strongest colour is the leading edge. The second stop lies 0.28 of a turn, about 101
        // degrees, behind it, and the trail fades to nothing over the full circle. At a progress
        // of 0.25 the angle is -90 degrees, so the edge points straight down, a quarter turn
        // clockwise from the right.
        sweep.setColorAt(0, withOpacity(0xFF2F7DFF, dark ? 0.18 : 0.24));
        sweep.setColorAt(0.28, withOpacity(0xFF65B7FF, dark ? 0.08 : 0.12));
        sweep.setColorAt(1, withOpacity(0xFF2F7DFF, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(sweep);
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

PhoneDeviceMarker::PhoneDeviceMarker(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("radarDeviceMarker");
    setCursor(Qt::PointingHandCursor);
}

void PhoneDeviceMarker::present(const Contact& contact, qreal opacity, Brightness brightness) {
    m_contact = contact;
    m_opacity = opacity;
    m_brightness = brightness;
    // The full name is kept as the button's text; paintEvent() cuts it to the card's width.
    setText(QString::fromStdString(contact.name));
    update();
}

// Takes off the same shadow margins that PhoneRadarScanner::arrange() adds, so the two must change
// together.
QRectF PhoneDeviceMarker::cardRect() const {
    return QRectF(rect()).adjusted(kPhoneCardShadowSide, kPhoneCardShadowTop, -kPhoneCardShadowSide,
                                   -kPhoneCardShadowBottom);
}

// Without this the button would also take clicks in the shadow margin, as its default hit area is
// the whole widget.
bool PhoneDeviceMarker::hitButton(const QPoint& position) const { return cardRect().contains(position); }

void PhoneDeviceMarker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintPhoneCard(painter, card, 28, m_brightness, true);
    // Set after the card is painted, so a faded marker keeps a solid card and only its icon, name
    // and dot turn paler.
    painter.setOpacity(m_opacity);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    const qreal inner = card.left() + 8;
    const qreal innerWidth = card.width() - 16;
    paintMaterialGlyph(painter, QRectF(card.center().x() - 15, card.top() + 11, 30, 30), platformGlyph(m_contact.platform),
                       30, phoneColor(AppColors::kAccent));
    const QFont font = phoneFont(13, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(phoneColor(colors.text));
    const QFontMetricsF metrics(font);
    const QRectF nameBox(inner, card.top() + 11 + 30 + 8, innerWidth, metrics.height());
    painter.drawText(nameBox, Qt::AlignCenter,
                     metrics.elidedText(text(), Qt::ElideRight, innerWidth));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_contact.isOnline ? phoneColor(AppColors::kAccent) : phoneColor(colors.disabledText));
    painter.drawEllipse(QPointF(card.center().x(), nameBox.bottom() + 6 + 4), 4, 4);
}

PhoneRadarScanner::PhoneRadarScanner(QWidget* parent) : QWidget(parent) {
    setObjectName("radarScanner");
    m_sweep.setDuration(static_cast<int>(kPeriod.count()));
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    // Loops until paused. Values 0 and 1 stand for the same angle, so the jump back at the end of
    // a turn does not show.
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_painter.progress = value.toReal();
        update();
    });
    for (int index = 0; index < PhoneRadarGeometry::kMaxMarkers; ++index) {
        auto* marker = new PhoneDeviceMarker(this);
        marker->hide();
        // The contact is read at the click, so a reused marker reports the device it was last
        // given.
        connect(marker, &QAbstractButton::clicked, this, [this, marker] { Q_EMIT deviceTapped(marker->contact()); });
        m_markers.push_back(marker);
    }
}

void PhoneRadarScanner::present(bool scanning, const std::vector<Contact>& contacts, Brightness brightness) {
    // Acts only on a change, so repeated calls during a scan do not throw the sweep back to its
    // start.
    if (scanning && !isSweeping()) {
        if (m_sweep.state() == QAbstractAnimation::Paused) {
            m_sweep.resume();
        } else {
            m_sweep.start();
        }
    } else if (!scanning && isSweeping()) {
        m_sweep.pause();
    }
    // Carries the current progress over, so the comparison differs only when scanning or the theme
    // has changed.
    const PhoneRadarPainter painter{m_painter.progress, scanning, brightness == Brightness::dark};
    if (!(painter == m_painter)) {
        m_painter = painter;
        update();
    }
    m_brightness = brightness;
    // Contacts beyond the third get no marker: five contacts give a count of 3. The minimum is
    // taken before the cast to int.
    m_markerCount = static_cast<int>(std::min<std::size_t>(contacts.size(), PhoneRadarGeometry::kMaxMarkers));
    for (int index = 0; index < PhoneRadarGeometry::kMaxMarkers; ++index) {
        PhoneDeviceMarker* marker = m_markers.at(static_cast<std::size_t>(index));
        if (index < m_markerCount) {
            marker->present(contacts.at(static_cast<std::size_t>(index)), PhoneRadarGeometry::markerOpacity(index),
                            brightness);
        }
        marker->setVisible(index < m_markerCount);
    }
}

qreal PhoneRadarScanner::side() const { return PhoneRadarGeometry::sideFor(width(), height() - kTopReach); }

QRectF PhoneRadarScanner::square() const {
    // A widget of 360 by 400 leaves a height of 372, so the side is min(309.6, 305.04) = 305.04
    // and the square starts at x = 27.48, y = 28.
    const qreal s = side();
    return {(width() - s) / 2, static_cast<qreal>(kTopReach), s, s};
}

std::vector<PhoneDeviceMarker*> PhoneRadarScanner::visibleMarkers() const {
    // The shown markers are always the first ones in the list. The scanner keeps owning them.
    return {m_markers.begin(), m_markers.begin() + m_markerCount};
}

void PhoneRadarScanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void PhoneRadarScanner::arrange() {
    const QRectF box = square();
    // The width comes from the whole window, not from this widget.
    const qreal markerWidth = PhoneRadarGeometry::markerWidth(window()->width());
    for (int index = 0; index < PhoneRadarGeometry::kMaxMarkers; ++index) {
        // At the smallest side, 224, the second marker's centre lies 35.84 below the square's top,
        // so its card of height 92 starts 10.16 above the square. kTopReach keeps room for that.
        const QPointF centre = box.center() + PhoneRadarGeometry::markerOffset(index, box.width());
        // The widget keeps room around the card for its shadow.
        const QRectF card(centre.x() - markerWidth / 2 - kPhoneCardShadowSide,
                          centre.y() - PhoneRadarGeometry::kMarkerHeight / 2 - kPhoneCardShadowTop,
                          markerWidth + 2 * kPhoneCardShadowSide,
                          PhoneRadarGeometry::kMarkerHeight + kPhoneCardShadowTop + kPhoneCardShadowBottom);
        m_markers.at(static_cast<std::size_t>(index))->setGeometry(card.toRect());
    }
}

void PhoneRadarScanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = square();
    m_painter.paint(painter, box);

    // The user's own device: a blue disc with a person, ringed and softly shadowed.
    const QPointF centre = box.center();
    const qreal radius = kCentreDiameter / 2.0;
    const bool dark = m_brightness == Brightness::dark;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(0xFF2F7DFF, 0.18));
    // The shadow's radius is 41 and it sits 6 lower, so it ends level with the disc at the top and
    // shows 12 below it.
    painter.drawEllipse(centre + QPointF(0, 6), radius + 6, radius + 6);
    QLinearGradient disc(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    disc.setColorAt(0, phoneColor(0xFF65B7FF));
    disc.setColorAt(0.5, phoneColor(0xFF2F7DFF));
    disc.setColorAt(1, phoneColor(0xFF1667F2));
    painter.setBrush(disc);
    // The pen is centred on the disc's edge, so half of its width of 3 falls outside the radius of
    // 35.
    painter.setPen(QPen(dark ? withOpacity(AppColors::kAccent, 0.28) : withOpacity(0xFFFFFFFF, 0.8), 3));
    painter.drawEllipse(centre, radius, radius);
    paintMaterialGlyph(painter, QRectF(centre.x() - 15, centre.y() - 15, 30, 30), QStringLiteral("person"), 30,
                       Qt::white);
}

} // namespace vantrel
