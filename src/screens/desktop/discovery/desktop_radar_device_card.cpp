/*
 * Paints one device card of the radar and turns a left click on it into a signal with the device's
 * id. setDevice stores the record and the brightness, passes the picture to the child avatar and
 * schedules a repaint; paintEvent then draws the box and both text lines from that stored state
 * alone. The mouse handlers work as a pair, the press claiming the left button and the release
 * deciding whether it was a click. The link state drives the border, the colour of the second
 * line, the cursor and whether a click counts.
 */
#include "screens/desktop/discovery/desktop_radar_device_card.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/avatar_image.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr qreal kCornerRadius = 18;
constexpr qreal kPadding = 14;
constexpr qreal kAvatarSize = 44;
constexpr qreal kAvatarRadius = 10;
constexpr qreal kAvatarGap = 12;
constexpr int kNamePixelSize = 18;
constexpr int kDetailPixelSize = 13;
constexpr qreal kConnectedBorder = 1.4;

// There is no default label, so a compiler that checks enum switches can point out a state added
// later; the two neutral states leave the switch and get the secondary text colour.
QColor detailColor(PeerLinkState state, const AppColors& colors) {
    switch (state) {
    case PeerLinkState::failed:
        return QColor::fromRgba(AppColors::kAlertRed);
    case PeerLinkState::connected:
        return QColor::fromRgba(AppColors::kAccent);
    case PeerLinkState::disconnected:
    case PeerLinkState::connecting:
        break;
    }
    return colors.secondaryText();
}

} // namespace

DesktopRadarDeviceCard::DesktopRadarDeviceCard(AvatarImageCache& avatars, QWidget* parent)
    : QWidget(parent), m_avatar(new AvatarImage(avatars, kAvatarSize, this)) {
    setObjectName("radarDeviceCard");
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    m_avatar->setCornerRadius(kAvatarRadius);
    // Centred vertically: (84 - 44) / 2 puts the avatar at (14, 20).
    m_avatar->move(qRound(kPadding), qRound((kHeight - kAvatarSize) / 2));
    // Clicks land on the card, not on the avatar.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DesktopRadarDeviceCard::setDevice(const DesktopRadarDevice& device, Brightness brightness) {
    // Pushing the same data again costs neither an avatar update nor a repaint.
    if (device == m_device && brightness == m_brightness) {
        return;
    }
    m_device = device;
    m_brightness = brightness;
    m_avatar->setSource(
        AvatarSource{device.avatarAsset, QString::fromStdString(device.avatarImageBase64), device.platform});
    // Must follow the assignment of m_device, which acceptsClicks reads.
    setCursor(acceptsClicks() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(plainTextToolTip(QString::fromStdString(device.name)));
    update();
}

QString DesktopRadarDeviceCard::detailText() const {
    return QString::fromStdString(m_device.deviceName) + QStringLiteral(" · ") + m_device.stateText;
}

void DesktopRadarDeviceCard::paintEvent(QPaintEvent*) {
    AppColors colors;
    colors.setBrightness(m_brightness);
    const bool connected = m_device.linkState == PeerLinkState::connected;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so the 1.4 px border reaches 0.7 px outwards; the inset of
    // 1 px keeps it from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(connected ? QPen(QColor::fromRgba(AppColors::kAccent), kConnectedBorder)
                             : QPen(colors.softBorder(), 1));
    painter.setBrush(colors.elevatedSurface());
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);

    // The text starts at 14 + 44 + 12 = 70 and has 198 - 70 - 14 = 114 px, to which both lines are
    // elided.
    const qreal textLeft = kPadding + kAvatarSize + kAvatarGap;
    const qreal textWidth = width() - textLeft - kPadding;

    QFont nameFont = font();
    nameFont.setPixelSize(kNamePixelSize);
    nameFont.setWeight(QFont::ExtraBold);
    const QFontMetricsF nameMetrics(nameFont);
    QFont detailFont = font();
    detailFont.setPixelSize(kDetailPixelSize);
    detailFont.setWeight(QFont::Medium);
    const QFontMetricsF detailMetrics(detailFont);

    constexpr qreal kLineGap = 4;
    // The two lines and their gap are centred as one block, so the card stays balanced whatever
    // heights the font gives.
    const qreal blockHeight = nameMetrics.height() + kLineGap + detailMetrics.height();
    const qreal top = (height() - blockHeight) / 2;

    painter.setFont(nameFont);
    painter.setPen(colors.text());
    painter.drawText(
        QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(QString::fromStdString(m_device.name), Qt::ElideRight, textWidth));
    painter.setFont(detailFont);
    painter.setPen(detailColor(m_device.linkState, colors));
    painter.drawText(
        QRectF(textLeft, top + nameMetrics.height() + kLineGap, textWidth, detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detailText(), Qt::ElideRight, textWidth));
}

void DesktopRadarDeviceCard::mousePressEvent(QMouseEvent* event) {
    // Accepted, so the release comes back here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void DesktopRadarDeviceCard::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the card cancels the click. The link state is read now, not at the press,
    // so a device that began connecting in between emits nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) ||
        !acceptsClicks()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    Q_EMIT clicked(m_device.id);
}

} // namespace vantrel
