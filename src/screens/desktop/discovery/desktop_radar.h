#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "screens/desktop/discovery/desktop_radar_device_card.h"
#include "screens/desktop/discovery/desktop_radar_geometry.h"
#include "models/appearance.h"

class QLabel;
class QPushButton;

namespace vantrel {

class AvatarImageCache;

// Everything the radar shows, in the current language and look.
struct DesktopRadarContent {
    bool scanning = false;
    Brightness brightness = Brightness::light;
    QString title;
    QString subtitle;
    QString scanLabel;
    QString webSiteLabel;
    std::vector<DesktopRadarDevice> devices; // the first three discoverable contacts

    bool operator==(const DesktopRadarContent&) const = default;
};

// The radar of the discovery page. It lays out a square of side S (see DesktopRadarGeometry) centred
// in its area above a band kept free at the bottom, paints the rings and the sweep there, and places
// the centre disc, title, subtitle, scan button, web-site button and up to three device cards.
//
// The sweep turns once every five seconds. Its timer runs only while the radar is visible and
// scanning, so a hidden page or a stopped scan costs nothing; the angle continues where it stopped.
// A frame repaints only the box of the sweep's wedge before and after it, 25 times a second (the
// sweep is a soft gradient that moves 3 degrees a frame), over the rings, the disc and its glyph,
// which are drawn once into a picture; the sweep too is drawn once and turned for each frame.
class DesktopRadar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopRadar)

public:
    static constexpr std::chrono::milliseconds kTurnDuration{5000};
    static constexpr std::chrono::milliseconds kFrameInterval{40};
    // Kept free under the radar for the status strip.
    static constexpr int kBottomBand = 78;
    static constexpr int kWebButtonBand = 42;

    // Without `offersWebSite` there is no web-site button.
    DesktopRadar(AvatarImageCache& avatars, bool offersWebSite, QWidget* parent = nullptr);

    // Cheap when the content is the one shown.
    void setContent(const DesktopRadarContent& content);
    const DesktopRadarContent& content() const { return m_content; }

    const DesktopRadarGeometry& radarGeometry() const { return m_geometry; }
    // The S x S square within the widget.
    const QRectF& square() const { return m_square; }
    // The blue disc at the top of the centre column.
    const QRectF& disc() const { return m_disc; }
    bool isAnimating() const { return m_frameTimer.isActive(); }
    // The sweep's turn, 0 to 1.
    double progress() const { return m_progress; }

Q_SIGNALS:
    void scanToggleRequested();
    void webSiteRequested();
    void deviceRequested(const std::string& peerId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyStyles();
    void arrange();
    void updateAnimation(bool visible);
    void advance();
    // The square of the rings and the sweep.
    QRectF ringsSquare() const;
    // The rings, the disc and its glyph, for the current size and look.
    const QPixmap& staticLayer();
    // The sweep at the start of its turn, over the square of the rings.
    const QImage& sweepPicture();

    DesktopRadarContent m_content;
    DesktopRadarGeometry m_geometry;
    QRectF m_square;
    QRectF m_disc;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_scanButton;
    QPushButton* m_webSiteButton;
    std::vector<DesktopRadarDeviceCard*> m_cards;
    QPixmap m_staticLayer; // null when it has to be drawn again
    QRect m_staticLayerRect;
    QImage m_sweepPicture; // null when it has to be drawn again
    QTimer m_frameTimer;
    QElapsedTimer m_frameClock;
    double m_progress = 0;
};

} // namespace vantrel
