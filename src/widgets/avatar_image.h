#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "models/peer_records.h"

class QPainter;

namespace vantrel {

class AvatarImageCache;

// The preset tile of one avatar name: what it shows and its colours.
struct AvatarSpec {
    QString glyph;
    QColor gradientStart;
    QColor gradientMiddle;
    QColor gradientEnd;
    QColor dot;

    // The tile of a preset name (legacy image paths are mapped first); names without a tile of their
    // own draw the server tile.
    static AvatarSpec forAsset(std::string_view name);
};

// Draws the preset tile of `presetName` filling `square`; the corner radius, when not given, is
// 0.28 of the side.
void paintAvatarTile(QPainter& painter, const QRectF& square, std::string_view presetName,
                     std::optional<qreal> cornerRadius);

// What an avatar shows: the stored preset name (may be absent), the user's own picture as base64
// (may be empty), the device platform for the fallback preset.
struct AvatarSource {
    std::optional<std::string> name;
    QString imageBase64;
    std::optional<DevicePlatform> platform;
};

// A user's avatar: their own picture, scaled to cover the square, or else the preset tile. Pictures
// are decoded once through the engine's AvatarImageCache. Round avatars pass half the size as the
// corner radius; without a radius a picture is drawn unclipped.
class AvatarImage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarImage)

public:
    AvatarImage(AvatarImageCache& cache, qreal size, QWidget* parent = nullptr);

    void setSource(AvatarSource source);
    void setCornerRadius(std::optional<qreal> radius);
    void setAvatarSize(qreal size);

    // The preset shown when there is no picture.
    const std::string& presetName() const { return m_presetName; }
    // True when the user's picture is drawn instead of the preset tile.
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applySize();

    AvatarImageCache& m_cache;
    qreal m_size;
    std::optional<qreal> m_cornerRadius;
    std::string m_presetName;
    QImage m_picture;
};

} // namespace vantrel
