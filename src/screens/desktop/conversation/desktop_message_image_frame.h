#pragma once

#include <QColor>
#include <QWidget>

#include "models/appearance.h"

namespace vantrel {

// The colours of the message previews: on the accent-filled outgoing bubble white marks on
// translucent white, on an incoming bubble accent marks on a blue-grey that follows the look.
struct DesktopMediaColors {
    static QColor tint(bool outgoing, Brightness brightness);
    static QColor mark(bool outgoing);
};

// A tinted rounded box that holds one preview's content, filling it. The content draws its own
// rounded corners (the picture view clips to the same radius).
class DesktopImageFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopImageFrame)

public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 160;
    static constexpr qreal kRadius = 10;

    // `size` defaults to the single-picture frame; tiles pass their own.
    DesktopImageFrame(bool outgoing, QSize size = QSize(kWidth, kHeight), QWidget* parent = nullptr);

    // Fills the frame with `content` (reparented).
    void setContent(QWidget* content);
    void setBrightness(Brightness brightness);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_outgoing;
    Brightness m_brightness = Brightness::light;
    QWidget* m_content = nullptr;
};

} // namespace vantrel
