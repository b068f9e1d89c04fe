/*
 * Paints a rounded action button whose icon and bold label are centred as one group, and keeps a
 * drop shadow in step with its state. present() stores the label, glyph, look and brightness, then
 * refreshes the shadow and asks for a repaint. Enabling or disabling the button reaches the shadow
 * through changeEvent() instead. paintEvent() works from the stored values and the button's own
 * enabled and down flags.
 */
#include "screens/phone/phone_gradient_button.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

#include "widgets/phone_look.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

// More than half the height of the 48-px box that paintEvent() fills (50 less 1 at each edge), so
// Qt limits it to 24 and the ends are half circles.
constexpr qreal kRadius = 25;
constexpr qreal kIconSize = 21;
constexpr int kIconGap = 8;

} // namespace

PhoneGradientButton::PhoneGradientButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateShadow();
}

void PhoneGradientButton::present(const QString& label, const QString& glyph, Look look, Brightness brightness) {
    if (label == text() && glyph == m_glyph && look == m_look && brightness == m_brightness) {
        return;
    }
    setText(label);
    m_glyph = glyph;
    m_look = look;
    m_brightness = brightness;
    updateShadow();
    update();
}

void PhoneGradientButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Qt sends this once the flag has changed, also when a parent is enabled or disabled, so
    // updateShadow() already reads the new state.
    if (event->type() == QEvent::EnabledChange) {
        updateShadow();
    }
}

// Blue 0x403B82F6, or for danger the red at 28 %; the outlined and the disabled looks have none. The
// effect draws the button into a picture of its own, which is redrawn only when the button changes.
void PhoneGradientButton::updateShadow() {
    // The constructor's call makes the effect and setGraphicsEffect() gives it to the widget;
    // later calls find it here and only change its colour and whether it is on.
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (shadow == nullptr) {
        shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, kShadowOffset);
        shadow->setBlurRadius(kShadowBlur);
        setGraphicsEffect(shadow);
    }
    QColor color = QColor::fromRgba(0x403B82F6);
    if (m_look == Look::danger) {
        color = phoneColor(AppColors::kAlertRed);
        color.setAlphaF(0.28F);
    }
    shadow->setColor(color);
    shadow->setEnabled(isEnabled() && m_look != Look::outlined);
}

QSize PhoneGradientButton::sizeHint() const { return {240, kHeight}; }

void PhoneGradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_brightness == Brightness::dark;
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor accent = phoneColor(AppColors::kAccent);
    QColor foreground = Qt::white;

    if (m_look == Look::outlined) {
        painter.setPen(QPen(isEnabled() ? accent : phoneColor(dark ? 0x405B9FFF : 0x337DB6F8), 1.4));
        painter.setBrush(phoneColor(dark ? 0xFF243147 : 0xF7FFFFFF));
        // The 1.4-px pen straddles its path, so the path moves in by half of that to keep the
        // stroke inside `box`.
        painter.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), kRadius, kRadius);
        foreground = isEnabled() ? accent : phoneColor(colors.disabledText);
    } else if (!isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(phoneColor(colors.disabledText));
        painter.drawRoundedRect(box, kRadius, kRadius);
        foreground.setAlphaF(0.72F);
    } else {
        painter.setPen(Qt::NoPen);
        if (m_look == Look::danger) {
            painter.setBrush(phoneColor(AppColors::kAlertRed));
        } else {
            QLinearGradient fill(box.topLeft(), box.bottomRight());
            fill.setColorAt(0, phoneColor(0xFF65B7FF));
            fill.setColorAt(0.5, phoneColor(0xFF2F7DFF));
            fill.setColorAt(1, phoneColor(0xFF1667F2));
            painter.setBrush(fill);
        }
        painter.drawRoundedRect(box, kRadius, kRadius);
    }
    // The veil lies over whichever fill was drawn but under the icon and label, which keep their
    // colour.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 24));
        painter.drawRoundedRect(box, kRadius, kRadius);
    }

    const QFont font = phoneFont(16, QFont::Bold);
    const int labelWidth = QFontMetrics(font).horizontalAdvance(text());
    const int contentWidth = static_cast<int>(kIconSize) + kIconGap + labelWidth;
    // At a width of 240 a 100-px label makes the content 21 + 8 + 100 = 129 wide: the icon starts
    // at (240 - 129) / 2 = 55 and the label at 84. Content wider than the button starts at 0, so
    // the icon stays in view.
    const int left = std::max(0, (width() - contentWidth) / 2);
    paintMaterialGlyph(painter, QRectF(left, (height() - kIconSize) / 2, kIconSize, kIconSize), m_glyph, kIconSize,
                       foreground);
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRect(left + static_cast<int>(kIconSize) + kIconGap, 0, width() - left, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vantrel
