/*
 * Draws the scan pill and the browser-transfer entry, which share one capsule shape. Each keeps
 * what it was last given in present() and paints from that copy, without asking a facade. The pill
 * paints its dot and text itself and derives its width from the text, while the entry paints only
 * the capsule behind two child buttons and passes their clicks on as signals.
 */
#include "screens/phone/phone_discovery_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "screens/phone/phone_icon_button.h"
#include "widgets/phone_look.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"

namespace vantrel {
namespace {

// sizeHint() and paintEvent() of the pill both build on these two values and on the gap of 8
// between dot and text; a change in one place only would cut the text or leave it off balance.
constexpr int kDot = 7;
constexpr int kPillPadding = 16;

// Leaves its pen, brush and antialiasing set on the painter, so a caller that draws on must set
// its own.
void paintCapsule(QPainter& painter, const QRectF& box, Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(phoneColor(colors.softBorder), 1));
    painter.setBrush(phoneColor(colors.elevatedSurface));
    // A 1 px pen is centred on the outline, so the box shrinks by half a pixel to keep the whole
    // line inside. A height of 44 becomes 43, with a corner radius of 21.5.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

} // namespace

PhoneScanPill::PhoneScanPill(QWidget* parent) : QWidget(parent) {
    setObjectName("scanPill");
    setFixedHeight(44);
}

void PhoneScanPill::present(const QString& text, Brightness brightness) {
    if (text == m_text && brightness == m_brightness) {
        return;
    }
    m_text = text;
    m_brightness = brightness;
    // The width depends on the text, so the layout has to ask for sizeHint() again; update() alone
    // would repaint at the old width.
    updateGeometry();
    update();
}

QSize PhoneScanPill::sizeHint() const {
    // Must measure with the font paintEvent() uses. A text 100 px wide gives 16 + 7 + 8 + 100 + 16
    // = 147.
    const int textWidth = QFontMetrics(phoneFont(14, QFont::DemiBold)).horizontalAdvance(m_text);
    return {kPillPadding + kDot + 8 + textWidth + kPillPadding, 44};
}

void PhoneScanPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCapsule(painter, QRectF(rect()), m_brightness);
    painter.setPen(Qt::NoPen);
    painter.setBrush(phoneColor(AppColors::kAccent));
    painter.drawEllipse(QRectF(kPillPadding, (height() - kDot) / 2.0, kDot, kDot));
    painter.setFont(phoneFont(14, QFont::DemiBold));
    painter.setPen(phoneColor(AppColors::colorSet(m_brightness).text));
    const int left = kPillPadding + kDot + 8;
    // Only half the right padding is taken off. At the hinted width the text has 8 px more than
    // was measured, so a small rounding difference does not clip it.
    painter.drawText(QRect(left, 0, width() - left - kPillPadding / 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_text);
}

PhoneWebTransferEntry::PhoneWebTransferEntry(QWidget* parent)
    : QWidget(parent), m_stop(new QPushButton), m_globe(new PhoneIconButton(40, 22)) {
    setObjectName("webTransferEntry");
    setFixedHeight(44);
    m_stop->setObjectName("stopWebTransfer");
    m_stop->setFlat(true);
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                                         "font-size: 14px; font-weight: 700; padding: 0 4px 0 14px; }")
                              .arg(cssColor(phoneColor(AppColors::kAlertRed))));
    m_globe->setObjectName("webTransferButton");
    connect(m_stop, &QPushButton::clicked, this, &PhoneWebTransferEntry::stopRequested);
    connect(m_globe, &QAbstractButton::clicked, this, &PhoneWebTransferEntry::openRequested);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 2, 2);
    row->setSpacing(0);
    row->addWidget(m_stop);
    row->addWidget(m_globe);
    // Agrees with m_active = false until the first present().
    m_stop->hide();
}

void PhoneWebTransferEntry::present(bool active, const QString& activeLabel, const QString& tooltip,
                                    Brightness brightness) {
    m_active = active;
    m_brightness = brightness;
    m_stop->setText(activeLabel);
    m_stop->setVisible(active);
    m_globe->setToolTip(tooltip);
    m_globe->present(QStringLiteral("language"), phoneColor(AppColors::kAccent));
    // The capsule is drawn only while a session is active, so a change has to repaint to add or
    // remove it.
    update();
}

void PhoneWebTransferEntry::paintEvent(QPaintEvent*) {
    if (m_active) {
        QPainter painter(this);
        paintCapsule(painter, QRectF(rect()), m_brightness);
    }
}

} // namespace vantrel
