/*
 * Supplies the preview colours and a fixed-size rounded frame painted in one of them. The frame
 * keeps one content widget stretched over its whole area, so the tint shows wherever that content
 * leaves pixels unpainted.
 */
#include "screens/desktop/conversation/desktop_message_image_frame.h"

#include <QPainter>

#include "theme/app_colors.h"

namespace vantrel {

QColor DesktopMediaColors::tint(bool outgoing, Brightness brightness) {
    if (outgoing) {
        // Alpha 46 of 255 is about 18 % white, so the bubble's own colour shows through and
        // brightness needs no part in it.
        return QColor(255, 255, 255, 46);
    }
    return brightness == Brightness::dark ? QColor(0x2A, 0x36, 0x4B) : QColor(0xE6, 0xED, 0xF6);
}

QColor DesktopMediaColors::mark(bool outgoing) {
    return outgoing ? QColor(Qt::white) : QColor::fromRgba(AppColors::kAccent);
}

DesktopImageFrame::DesktopImageFrame(bool outgoing, QSize size, QWidget* parent)
    : QWidget(parent), m_outgoing(outgoing) {
    setObjectName(QStringLiteral("desktopImageFrame"));
    setFixedSize(size);
}

void DesktopImageFrame::setContent(QWidget* content) {
    m_content = content;
    // Reparenting makes the frame the owner and also hides the widget, so show() has to come after
    // it. The content must not be null.
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void DesktopImageFrame::setBrightness(Brightness brightness) {
    // Repeated calls with the same look cost no repaint.
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
}

void DesktopImageFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesktopMediaColors::tint(m_outgoing, m_brightness));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void DesktopImageFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before any content has been set.
    if (m_content) {
        m_content->setGeometry(rect());
    }
}

} // namespace vantrel
