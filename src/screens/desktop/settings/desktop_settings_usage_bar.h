#pragma once

#include <QWidget>

#include "models/appearance.h"

namespace vantrel {

// The storage usage bar: 9 pixels high with round ends, filled to a ratio held between 0 and 1.
class DesktopSettingsUsageBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsUsageBar)

public:
    static constexpr int kHeight = 9;

    explicit DesktopSettingsUsageBar(QWidget* parent = nullptr);

    double ratio() const { return m_ratio; }
    void setRatio(double ratio);
    void setBrightness(Brightness brightness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_ratio = 0;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
