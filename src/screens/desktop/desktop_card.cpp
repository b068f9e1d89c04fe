#include "screens/desktop/desktop_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/desktop/desktop_card_parts.h"
#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr QRgb kDarkCardFill = 0xFF1C2639;
constexpr int kIconSquare = 42;
constexpr qreal kIconRadius = 10;
constexpr int kIconGap = 16;
constexpr QMargins kIconCardInset{22, 16, 22, 16};

} // namespace

DesktopCard::DesktopCard(QMargins inset, QWidget* parent) : QWidget(parent), m_body(new QVBoxLayout(this)) {
    m_body->setContentsMargins(inset);
    m_body->setSpacing(0);
}

void DesktopCard::setBrightness(Brightness brightness) {
    if (brightness == m_brightness) {
        return;
    }
    m_brightness = brightness;
    applyBrightness();
    update();
}

void DesktopCard::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(colors.softBorder), 1));
    painter.setBrush(m_brightness == Brightness::dark ? QColor::fromRgba(kDarkCardFill) : QColor(Qt::white));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    if (const QColor overlay = overlayColor(); overlay.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    }
}

DesktopIconCard::DesktopIconCard(const QString& glyph, QWidget* trailing, QWidget* parent)
    : DesktopCard(kIconCardInset, parent), m_icon(new DesktopGlyph(glyph, kIconSquare, 24, this)),
      m_title(new DesktopElidedText(1, this)), m_subtitle(new DesktopElidedText(1, this)) {
    setFixedHeight(kHeight);
    m_title->setObjectName("cardTitle");
    m_subtitle->setObjectName("cardSubtitle");
    m_title->setTextStyle(16, QFont::Bold);
    m_subtitle->setTextStyle(13, QFont::Normal);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(kIconGap);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    body().addLayout(row);
    DesktopIconCard::applyBrightness();
}

QString DesktopIconCard::title() const {
    return m_title->text();
}

QString DesktopIconCard::subtitle() const {
    return m_subtitle->text();
}

void DesktopIconCard::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void DesktopIconCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    m_icon->setTile(desktopAccentTint(brightness()), kIconRadius);
    m_title->setColor(QColor::fromRgba(colors.text));
    m_subtitle->setColor(QColor::fromRgba(colors.secondaryText));
}

DesktopActionCard::DesktopActionCard(const QString& glyph, QWidget* parent)
    : DesktopActionCard(glyph, new DesktopGlyph(QStringLiteral("chevron_right"), 24, 24), parent) {}

DesktopActionCard::DesktopActionCard(const QString& glyph, DesktopGlyph* chevron, QWidget* parent)
    : DesktopIconCard(glyph, chevron, parent), m_chevron(chevron) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    DesktopActionCard::applyBrightness();
}

void DesktopActionCard::applyBrightness() {
    DesktopIconCard::applyBrightness();
    m_chevron->setColor(QColor::fromRgba(AppColors::colorSet(brightness()).chevron));
}

QColor DesktopActionCard::overlayColor() const {
    if (!underMouse() && !m_pressed) {
        return {};
    }
    QColor highlight = QColor::fromRgba(AppColors::kAccent);
    highlight.setAlphaF(m_pressed ? 0.10F : 0.05F);
    return highlight;
}

void DesktopActionCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void DesktopActionCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (click) {
        Q_EMIT clicked();
    }
}

void DesktopActionCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    DesktopIconCard::keyPressEvent(event);
}

DesktopSwitchCard::DesktopSwitchCard(const QString& glyph, QWidget* parent)
    : DesktopSwitchCard(glyph, new DesktopSwitch, parent) {}

DesktopSwitchCard::DesktopSwitchCard(const QString& glyph, DesktopSwitch* toggle, QWidget* parent)
    : DesktopIconCard(glyph, toggle, parent), m_switch(toggle) {
    m_switch->setObjectName("cardSwitch");
    connect(m_switch, &DesktopSwitch::clicked, this, [this](bool checked) { Q_EMIT toggled(checked); });
    DesktopSwitchCard::applyBrightness();
}

bool DesktopSwitchCard::value() const {
    return m_switch->isChecked();
}

void DesktopSwitchCard::setValue(bool value) {
    if (value != m_switch->isChecked()) {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(value);
    }
}

void DesktopSwitchCard::applyBrightness() {
    DesktopIconCard::applyBrightness();
    m_switch->setBrightness(brightness());
}

} // namespace vantrel
