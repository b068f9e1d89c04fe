#include "screens/desktop/shell/unread_badge.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/app_colors.h"

namespace vantrel {
namespace {

struct BadgeMetrics {
    int height;
    int textPixelSize;
    qreal borderWidth;
    int sidePadding;
};

constexpr BadgeMetrics kSmallMetrics{16, 9, 1.0, 4};
constexpr BadgeMetrics kNormalMetrics{22, 11, 1.5, 6};
constexpr int kMaxShownCount = 99;

const BadgeMetrics& metricsFor(bool small) { return small ? kSmallMetrics : kNormalMetrics; }

QFont badgeFont(const QFont& base, const BadgeMetrics& metrics) {
    QFont font = base;
    font.setPixelSize(metrics.textPixelSize);
    font.setBold(true);
    return font;
}

} // namespace

UnreadBadge::UnreadBadge(QWidget* parent) : QWidget(parent) {
    setObjectName("unreadBadge");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

QString UnreadBadge::textForCount(int count) {
    if (count < 1) {
        return {};
    }
    return count > kMaxShownCount ? QStringLiteral("99+") : QString::number(count);
}

QString UnreadBadge::text() const { return textForCount(m_count); }

void UnreadBadge::setCount(int count) {
    if (count == m_count) {
        return;
    }
    m_count = count;
    refresh();
}

void UnreadBadge::setSmall(bool small) {
    if (small == m_small) {
        return;
    }
    m_small = small;
    refresh();
}

QSize UnreadBadge::sizeHint() const {
    const BadgeMetrics& metrics = metricsFor(m_small);
    const QString shown = text();
    if (shown.size() <= 1) {
        return {metrics.height, metrics.height};
    }
    const int textWidth = QFontMetrics(badgeFont(font(), metrics)).horizontalAdvance(shown);
    return {std::max(metrics.height, textWidth + 2 * metrics.sidePadding), metrics.height};
}

void UnreadBadge::refresh() {
    // A badge without a parent would open as a window of its own: it only shows inside a view.
    if (m_count < 1) {
        hide();
    } else if (parentWidget() != nullptr) {
        show();
    }
    setFixedSize(sizeHint());
    update();
}

void UnreadBadge::paintEvent(QPaintEvent*) {
    const BadgeMetrics& metrics = metricsFor(m_small);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = metrics.borderWidth / 2;
    const QRectF pill = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(Qt::white, metrics.borderWidth));
    painter.setBrush(QColor::fromRgba(AppColors::kAlertRed));
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(Qt::white);
    painter.setFont(badgeFont(font(), metrics));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace vantrel
