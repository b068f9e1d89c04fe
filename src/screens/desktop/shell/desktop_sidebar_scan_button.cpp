#include "screens/desktop/shell/desktop_sidebar_scan_button.h"

#include <QPainter>

#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr qreal kIconSize = 20;
constexpr int kIconLabelGap = 8;
constexpr int kLabelPixelSize = 14;
constexpr qreal kCornerRadius = 12;
constexpr int kSidePadding = 12;

} // namespace

DesktopSidebarScanButton::DesktopSidebarScanButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("scanButton");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DesktopSidebarScanButton::setScanning(bool scanning, const QString& label) {
    if (scanning == m_scanning && label == m_label) {
        return;
    }
    m_scanning = scanning;
    m_label = label;
    setAccessibleName(label);
    setToolTip(m_compact ? label : QString());
    update();
}

void DesktopSidebarScanButton::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    setToolTip(compact ? m_label : QString());
    updateGeometry();
    update();
}

QSize DesktopSidebarScanButton::sizeHint() const { return {m_compact ? kHeight : 200, kHeight}; }

void DesktopSidebarScanButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(m_scanning ? AppColors::kAlertRed : AppColors::kAccent);
    if (isDown()) {
        fill = fill.darker(115);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);

    const QString glyph = m_scanning ? QStringLiteral("stop") : QStringLiteral("navigation");
    if (m_compact) {
        paintMaterialGlyph(painter, rect(), glyph, kIconSize, Qt::white);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(kLabelPixelSize);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int room = std::max(0, width() - int(kIconSize) - kIconLabelGap - 2 * kSidePadding);
    const QString shown = metrics.elidedText(m_label, Qt::ElideRight, room);
    const int labelWidth = std::min(metrics.horizontalAdvance(shown), room);
    const qreal left = (width() - (kIconSize + kIconLabelGap + labelWidth)) / 2;
    paintMaterialGlyph(painter, QRectF(left, (height() - kIconSize) / 2, kIconSize, kIconSize), glyph, kIconSize,
                       Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The label's box is the whole room, so rounding in the measured width never cuts it.
    painter.drawText(QRectF(left + kIconSize + kIconLabelGap, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     shown);
}

} // namespace vantrel
