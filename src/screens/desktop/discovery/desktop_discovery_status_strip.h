#pragma once

#include <QString>
#include <QWidget>

#include "models/appearance.h"

namespace vantrel {

// The rounded strip under the radar: a green dot with the discovery label, the transport in use
// ("UDP Broadcast") and the number of devices found. It is drawn at its natural size and scaled down
// as a whole when its parent gives it less width.
class DesktopDiscoveryStatusStrip final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopDiscoveryStatusStrip)

public:
    static constexpr int kHeight = 42;

    explicit DesktopDiscoveryStatusStrip(QWidget* parent = nullptr);

    // `discoverText`: the label after the green dot; `countText`: the devices label with the count.
    void setContent(const QString& discoverText, const QString& countText, Brightness brightness);

    const QString& countText() const { return m_countText; }
    // The size at scale 1.
    QSize sizeHint() const override;
    // The geometry within `available` width: the natural size, shrunk as a whole to fit.
    QSize sizeFor(int availableWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal naturalWidth() const;

    QString m_discoverText;
    QString m_countText;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
