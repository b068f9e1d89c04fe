/*
 * Puts a contact's picture and a status dot together as two overlapping children. setContact()
 * treats them separately: the online state touches only the dot, while the image gets a new source
 * only when the asset, picture or platform differs from the stored copy.
 */
#include "screens/desktop/chats/desktop_chats_small_avatar.h"

#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/avatar_image.h"

namespace vantrel {

// The status dot drawn over the avatar's corner.
class DesktopChatsStatusDot final : public QWidget {
public:
    static constexpr qreal kRingWidth = 2;
    static constexpr QRgb kOfflineGrey = 0xFF9AA3AF;

    explicit DesktopChatsStatusDot(QWidget* parent) : QWidget(parent) {
        setObjectName("statusDot");
        setAttribute(Qt::WA_TranslucentBackground);
        // Mouse events pass through the dot to what lies beneath, so it does not swallow clicks on
        // the avatar's corner.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(DesktopSmallAvatar::kStatusDotSize, DesktopSmallAvatar::kStatusDotSize);
    }

    void setOnline(bool online) {
        m_online = online;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, kRingWidth));
        painter.setBrush(QColor::fromRgba(m_online ? AppColors::kOnlineDot : kOfflineGrey));
        // The pen is centred on the ellipse's edge; an inset of 1 keeps the 2 px ring inside the
        // 13 px widget, around an 11 px ellipse.
        const qreal inset = kRingWidth / 2;
        painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    bool m_online = false;
};

DesktopSmallAvatar::DesktopSmallAvatar(AvatarImageCache& cache, int size, QWidget* parent)
    : QWidget(parent), m_image(new AvatarImage(cache, size, this)), m_dot(new DesktopChatsStatusDot(this)) {
    setObjectName("smallAvatar");
    setFixedSize(size, size);
    // Half the side as radius turns the square picture into a circle.
    m_image->setCornerRadius(size / 2.0);
    // For a 48 px avatar the dot's top left corner is at 35, 35. It is then raised, as siblings
    // overlap in stacking order.
    m_dot->move(size - kStatusDotSize, size - kStatusDotSize);
    m_dot->raise();
}

void DesktopSmallAvatar::setContact(const Contact& contact) {
    // Both flags start as false, so a first contact that is offline needs no call.
    if (m_online != contact.isOnline) {
        m_online = contact.isOnline;
        m_dot->setOnline(m_online);
    }
    // m_hasContact forces the first call through: a contact with no asset, no picture and the
    // windows platform would otherwise equal the defaults and never get a source.
    if (m_hasContact && m_avatarAsset == contact.avatarAsset && m_avatarImageBase64 == contact.avatarImageBase64 &&
        m_platform == contact.platform) {
        return;
    }
    m_hasContact = true;
    m_avatarAsset = contact.avatarAsset;
    m_avatarImageBase64 = contact.avatarImageBase64;
    m_platform = contact.platform;
    m_image->setSource(AvatarSource{
        .name = m_avatarAsset.empty() ? std::nullopt : std::optional<std::string>(m_avatarAsset),
        .imageBase64 = QString::fromStdString(m_avatarImageBase64),
        .platform = m_platform,
    });
}

} // namespace vantrel
