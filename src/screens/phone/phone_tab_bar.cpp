/*
 * Builds, lays out and paints a floating row of tabs with a sliding highlight, a count badge and a
 * blurred backdrop. State enters through the bar's present(), which starts the slide, hands each
 * item its label and selection, sets the badge's count and then calls arrange() to place the
 * children. A tap just emits a signal, so the selection moves when the owner calls present()
 * again. The bar paints backdrop, fill and highlight itself, and its child items and badge paint
 * on top of that.
 */
#include "screens/phone/phone_tab_bar.h"

#include <algorithm>
#include <vector>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "screens/desktop/shell/unread_badge.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

// Shared by the items' rise and the bar's highlight, so both movements end together.
constexpr std::chrono::milliseconds kSlide{220};
// Half of the bar's height, 52 + 2 * 8 = 68, which makes its ends half circles.
constexpr qreal kBarRadius = 34;
constexpr qreal kHighlightRadius = 28;
constexpr int kLabelGap = 2;
constexpr int kLabelSize = 11;
constexpr QRgb kBadgeRed = 0xFFFF3B30;
constexpr int kBadgeSide = 18;
constexpr int kBadgePadding = 5;
constexpr int kBadgeAbove = 8;
constexpr int kBadgeBeyond = 11;

QFont labelFont(bool selected) {
    QFont font;
    font.setPixelSize(kLabelSize);
    font.setWeight(selected ? QFont::Bold : QFont::Medium);
    return font;
}

// One pass of a box filter of `radius` along the rows (`horizontal`) or the columns of a premultiplied
// picture; the edges repeat their last pixel.
void boxBlur(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // The results go back into the same image, while the window still needs the old values of
    // pixels already overwritten. Each line is therefore copied first and sampled from the copy.
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        // Pixel `i` of line `l`. scanLine takes the y coordinate, which is `l` when blurring rows
        // and `i` when blurring columns. The cast needs a format with 32 bits per pixel.
        const auto at = [&](int i) -> QRgb& {
            return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
        };
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = at(i);
        }
        // Indices outside the line read its nearest end: with 10 pixels, -3 reads pixel 0 and 12
        // reads pixel 9.
        const auto sample = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        int a = 0, r = 0, g = 0, b = 0;
        // Fills the sums with the window around pixel 0, so the loop below starts from a complete
        // window.
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = sample(i);
            a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            // Here the sums cover the window centred on `i`; after the write they move one pixel
            // on. With radius 1 at i = 5 they hold pixels 4 to 6, then pixel 7 comes in and 4 goes
            // out. The cost per pixel thus does not grow with the radius. Dividing colour and
            // alpha sums by the same window keeps every colour at or below its alpha, as
            // premultiplied pixels require.
            at(i) = qRgba(r / window, g / window, b / window, a / window);
            const QRgb in = sample(i + radius + 1);
            const QRgb out = sample(i - radius);
            a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
        }
    }
}

// Used both to measure the pill and to draw its text; the two must agree or the text will not fit.
QFont badgeFont() {
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    return font;
}

} // namespace

PhoneTabItem::PhoneTabItem(PhoneTab tab, QWidget* parent) : QAbstractButton(parent), m_tab(std::move(tab)) {
    setObjectName(m_tab.objectName);
    setCursor(Qt::PointingHandCursor);
    m_rise.setDuration(static_cast<int>(kSlide.count()));
    m_rise.setEasingCurve(QEasingCurve::OutCubic);
    // Equal start and end values give the animation a current value of 0 before it first runs, so
    // a new item paints as not selected.
    m_rise.setStartValue(0.0);
    m_rise.setEndValue(0.0);
    connect(&m_rise, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QColor PhoneTabItem::labelColor() const {
    const qreal t = std::clamp(m_rise.currentValue().toReal(), 0.0, 1.0);
    const QColor from = QColor::fromRgba(AppColors::colorSet(m_brightness).secondaryText);
    const QColor to = QColor::fromRgba(AppColors::kAccent);
    // The ends return the theme's colours untouched; between them each channel is blended in
    // proportion, so t = 0.5 gives the mean of the two.
    if (t <= 0 || t >= 1) {
        return t <= 0 ? from : to;
    }
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

int PhoneTabItem::labelWeight() const {
    const qreal t = std::clamp(m_rise.currentValue().toReal(), 0.0, 1.0);
    constexpr int from = QFont::Medium;
    constexpr int to = QFont::Bold;
    return qRound(from + (to - from) * t);
}

void PhoneTabItem::present(const QString& label, bool selected, Brightness brightness) {
    if (selected != m_selected) {
        m_rise.stop();
        // Starts from the value on screen, so a change in mid-flight does not jump: an item
        // deselected at 0.6 runs from 0.6 down to 0.
        m_rise.setStartValue(m_rise.currentValue().isValid() ? m_rise.currentValue() : QVariant(0.0));
        m_rise.setEndValue(selected ? 1.0 : 0.0);
        m_rise.start();
    }
    // Must come before the members and the text are overwritten, since it compares against the old
    // values.
    const bool changed = label != text() || selected != m_selected || brightness != m_brightness;
    m_selected = selected;
    m_brightness = brightness;
    setText(label);
    setToolTip(label);
    if (changed) {
        update();
    }
}

QRect PhoneTabItem::iconRect() const {
    // Measured with the bold font whatever the selection, so the icon's place does not depend on
    // it. In a 52 px row with a label 13 px high the icon starts at (52 - 24 - 2 - 13) / 2 = 6.
    const int labelHeight = QFontMetrics(labelFont(true)).height();
    const int top = (height() - kIconSize - kLabelGap - labelHeight) / 2;
    return {(width() - kIconSize) / 2, top, kIconSize, kIconSize};
}

void PhoneTabItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect icon = iconRect();
    const qreal rise = kRise * m_rise.currentValue().toReal();
    AssetIconStyle style;
    style.size = kIconSize;
    // The picture switches at once with the selection, while rise, colour and weight follow the
    // animation.
    style.selected = m_selected;
    // The rise is applied to the drawing alone. iconRect() leaves it out, so the label and the
    // badge stay still while the icon moves.
    paintAssetIcon(painter, QPointF(icon.left(), icon.top() - rise), m_selected ? m_tab.selectedIcon : m_tab.icon,
                   style);

    QFont font = labelFont(m_selected);
    font.setWeight(static_cast<QFont::Weight>(labelWeight()));
    painter.setFont(font);
    painter.setPen(labelColor());
    const QFontMetrics metrics(font);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get below the icon.
    const QRect labelBox(0, icon.bottom() + 1 + kLabelGap, width(), metrics.height());
    painter.drawText(labelBox, Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, width() - 2));
}

PhoneTabBadge::PhoneTabBadge(QWidget* parent) : QWidget(parent) {
    setObjectName("chatsBadge");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void PhoneTabBadge::setCount(int count) {
    // The initial count of 0 matches the hidden state set by the constructor, so setting 0 on a
    // new badge rightly does nothing.
    if (count == m_count) {
        return;
    }
    m_count = count;
    setVisible(count >= 1);
    // The width depends on the text. Resizing keeps the left edge, so the bar calls arrange()
    // afterwards to put the right edge back.
    resize(sizeHint());
    update();
}

QString PhoneTabBadge::text() const { return UnreadBadge::textForCount(m_count); }

QSize PhoneTabBadge::sizeHint() const {
    const int textWidth = QFontMetrics(badgeFont()).horizontalAdvance(text());
    // Texts up to 8 px wide give an 18 px circle; a wider one stretches it to a pill, for example
    // 15 + 2 * 5 = 25 px.
    return {std::max(kBadgeSide, textWidth + 2 * kBadgePadding), kBadgeSide};
}

void PhoneTabBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 1.5 px outline, which would otherwise be cut off at the widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor::fromRgba(kBadgeRed));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PhoneTabBar::PhoneTabBar(std::vector<PhoneTab> tabs, QWidget* parent) : QWidget(parent), m_badge(nullptr) {
    setObjectName("phoneTabBar");
    setAttribute(Qt::WA_TranslucentBackground);
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        // The bar is the parent and so owns the items; `m_items` just points at them in tab order.
        // The index is captured by value below because the loop variable is gone when a tap
        // arrives.
        auto* item = new PhoneTabItem(std::move(tabs[index]), this);
        connect(item, &QAbstractButton::clicked, this, [this, index] { Q_EMIT tabTapped(static_cast<int>(index)); });
        m_items.push_back(item);
    }
    m_badge = new PhoneTabBadge(this);
    m_highlight.setDuration(static_cast<int>(kSlide.count()));
    m_highlight.setEasingCurve(QEasingCurve::OutCubic);
    m_highlight.setStartValue(0.0);
    m_highlight.setEndValue(0.0);
    connect(&m_highlight, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setFixedHeight(kHeight);
}

void PhoneTabBar::present(int selectedIndex, const QStringList& labels, int unreadCount, Brightness brightness) {
    if (selectedIndex != m_selected) {
        // On the first call there is no earlier tab, so the slide runs from the index to itself
        // and the highlight appears in place. Later calls start from where the highlight is now,
        // even between two tabs: a slide stopped at 1.3 goes on from 1.3.
        const QVariant from = m_selected < 0 ? QVariant(static_cast<qreal>(selectedIndex)) : m_highlight.currentValue();
        m_highlight.stop();
        m_highlight.setStartValue(from);
        m_highlight.setEndValue(static_cast<qreal>(selectedIndex));
        m_highlight.start();
        m_selected = selectedIndex;
    }
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
    for (int index = 0; index < count(); ++index) {
        // value() yields an empty label when the list is shorter than the row of tabs.
        item(index)->present(labels.value(index), index == selectedIndex, brightness);
    }
    m_badge->setCount(unreadCount);
    // Comes after setCount because the badge's width may have changed.
    arrange();
}

void PhoneTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void PhoneTabBar::arrange() {
    // An empty bar has no share to divide and no chats item. A bar with tabs needs at least two,
    // since item(kChatsIndex) reads index 1 with a checked at().
    if (m_items.empty()) {
        return;
    }
    const QRect row = rect().adjusted(kInset, kInset, -kInset, -kInset);
    const qreal share = static_cast<qreal>(row.width()) / count();
    for (int index = 0; index < count(); ++index) {
        // Both edges are rounded from the exact share, so neighbours meet without gaps or overlap.
        // A row of 359 px with four tabs has a share of 89.75 and edges at 0, 90, 180, 269 and
        // 359, making one item 89 px wide and the others 90.
        const int left = row.left() + qRound(index * share);
        const int right = row.left() + qRound((index + 1) * share);
        item(index)->setGeometry(left, row.top(), right - left, row.height());
    }
    // The badge stands 8 px above the chats icon's top and 11 px beyond its right edge, outside the
    // icon's bounds.
    const PhoneTabItem* chats = item(kChatsIndex);
    // iconRect() is in the item's coordinates; the badge is a child of the bar and needs the
    // bar's.
    const QRect icon = chats->iconRect().translated(chats->pos());
    m_badge->resize(m_badge->sizeHint());
    // The right edge is fixed and a longer text grows to the left. For an icon spanning 100 to 123
    // that edge is at 124 + 11 = 135, so an 18 px badge starts at 117 and a 25 px one at 110.
    m_badge->move(icon.right() + 1 + kBadgeBeyond - m_badge->width(), icon.top() - kBadgeAbove);
    m_badge->raise();
}

QImage PhoneTabBar::blurred(const QImage& source, int radius) {
    // A null picture passes straight through, which paintEvent relies on when contentBehind() has
    // nothing to show.
    if (source.isNull() || radius < 1) {
        return source;
    }
    // Shrunk so the radius becomes about 3 pixels, smoothed by two box passes each way (close to a
    // Gaussian), and scaled back smoothly.
    const int factor = std::max(1, radius / 3);
    // For radius 28 the factor is 9, so a picture of 360 x 68 pixels is blurred as 40 x 7. The
    // format conversion is needed because boxBlur reads 32-bit premultiplied pixels.
    QImage small = source
                       .scaled(std::max(1, source.width() / factor), std::max(1, source.height() / factor),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 28 with factor 9 gives 28 / 9 / 2 = 1 in whole numbers, a window of three pixels.
    const int smallRadius = std::max(1, radius / factor / 2);
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(small, smallRadius, true);
        boxBlur(small, smallRadius, false);
    }
    QImage result = small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Makes the result cover the same logical size as the source when drawn.
    result.setDevicePixelRatio(source.devicePixelRatio());
    return result;
}

QImage PhoneTabBar::contentBehind() const {
    const QWidget* parent = parentWidget();
    if (parent == nullptr || size().isEmpty()) {
        return {};
    }
    const qreal ratio = devicePixelRatioF();
    // The size is in device pixels; with the ratio set on the image, painting into it uses the
    // widget's logical coordinates.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // The parent's children paint in their order: those before the bar lie under it.
    for (QObject* child : parent->children()) {
        if (child == this) {
            break;
        }
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling == nullptr || !sibling->isVisible()) {
            continue;
        }
        // The overlap is in the parent's coordinates. Below, subtracting the bar's position gives
        // the target point and subtracting the sibling's gives the source region. With the bar at
        // (8, 700) and a sibling at (0, 100) overlapping from (8, 700), the sibling's part from
        // (8, 600) lands at (0, 0).
        const QRect overlap = sibling->geometry() & geometry();
        if (!overlap.isEmpty()) {
            sibling->render(&image, overlap.topLeft() - pos(), QRegion(overlap.translated(-sibling->pos())));
        }
    }
    return image;
}

void PhoneTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_brightness == Brightness::dark;
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bar, kBarRadius, kBarRadius);
    painter.save();
    // Keeps the square backdrop out of the rounded corners. The clip is removed again before the
    // outline is drawn, so it cannot trim the border's soft edge.
    painter.setClipPath(outline);
    painter.drawImage(QPointF(0, 0), blurred(contentBehind(), kBackdropBlur));
    painter.restore();
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    // The fill colours are translucent, which lets the blurred backdrop show through.
    fill.setColorAt(0, QColor::fromRgba(dark ? 0xC8253147 : 0xC8FFFFFF));
    fill.setColorAt(1, QColor::fromRgba(dark ? 0xC8161F30 : 0xBEF2F6FD));
    painter.setPen(QPen(QColor::fromRgba(dark ? 0x33FFFFFF : 0x1F1F2A44), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, kBarRadius, kBarRadius);

    if (m_items.empty()) {
        return;
    }
    const QRectF row = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const qreal share = row.width() / count();
    // The position counts in item widths: halfway between tabs 1 and 2 it is 1.5, which is 135 px
    // into the row for a share of 90.
    const QRectF tile(row.left() + highlightPosition() * share, row.top(), share, row.height());
    QColor highlight = QColor::fromRgba(AppColors::kAccent);
    highlight.setAlphaF(dark ? 0.22 : 0.11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawRoundedRect(tile, kHighlightRadius, kHighlightRadius);
}

} // namespace vantrel
