#pragma once

#include <string>

#include <QString>
#include <QWidget>

#include "models/peer_records.h"
#include "models/appearance.h"

namespace vantrel {

class AvatarImage;
class AvatarImageCache;

// What a device card shows: the contact's fields it reads and the state of its link.
struct DesktopRadarDevice {
    std::string id;
    std::string name;
    std::string avatarAsset;
    std::string avatarImageBase64;
    std::string deviceName;
    DevicePlatform platform = DevicePlatform::windows;
    PeerLinkState linkState = PeerLinkState::disconnected;
    QString stateText; // the localised text of linkState

    bool operator==(const DesktopRadarDevice&) const = default;
};

// One nearby device on the radar: avatar, name, and the device name with the link state (red when
// failed, blue when connected, where the card also gets a blue border). A click emits `clicked` with
// the device's id, except while it is connecting.
class DesktopRadarDeviceCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopRadarDeviceCard)

public:
    static constexpr int kWidth = 198;
    static constexpr int kHeight = 84;

    explicit DesktopRadarDeviceCard(AvatarImageCache& avatars, QWidget* parent = nullptr);

    void setDevice(const DesktopRadarDevice& device, Brightness brightness);

    const DesktopRadarDevice& device() const { return m_device; }
    // The second line: the device name, " · " and the state text.
    QString detailText() const;
    bool acceptsClicks() const { return m_device.linkState != PeerLinkState::connecting; }

Q_SIGNALS:
    void clicked(const std::string& peerId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DesktopRadarDevice m_device;
    Brightness m_brightness = Brightness::light;
    AvatarImage* m_avatar;
};

} // namespace vantrel
