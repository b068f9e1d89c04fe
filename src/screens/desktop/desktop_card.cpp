/*
 * Paints and lays out cards in three layers: a frame with outline and fill, an icon row with
 * heading and trailing part, and the clickable and switch variants. A change of look enters
 * through setBrightness(), which stores the value, calls the virtual applyBrightness() and
 * schedules a repaint. The variants restyle the shared row first and then their own part.
 */
#include "screens/desktop/desktop_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/desktop/desktop_card_parts.h"
#include "screens/desktop/desktop_click_tracker.h"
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
    // The look starts as light, so a first call with light does nothing here; the constructors
    // have to colour their parts themselves.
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
    // Half a pixel of inset keeps the 1 pixel pen inside the widget: on a card 106 pixels high the
    // path runs from 0.5 to 105.5 and the stroke reaches from 0 to 106.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(colors.softBorder), 1));
    painter.setBrush(m_brightness == Brightness::dark ? QColor::fromRgba(kDarkCardFill) : QColor(Qt::white));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    // An invalid colour means no overlay; a valid one covers the finished card but lies under the
    // child widgets, which paint later.
    if (const QColor overlay = overlayColor(); overlay.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    }
}

DesktopIconCard::DesktopIconCard(const QString& glyph, QWidget* trailing, QWidget* parent)
    : DesktopCard(kIconCardInset, parent), m_icon(new DesktopGlyph(glyph, kIconSquare, 24, this)),
      m_heading(new DesktopHeading(this)) {
    setFixedHeight(kHeight);
    m_heading->titleText().setObjectName("cardTitle");
    m_heading->subtitleText().setObjectName("cardSubtitle");
    m_heading->titleText().setTextStyle(16, QFont::Bold);
    m_heading->subtitleText().setTextStyle(13, QFont::Normal);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(kIconGap);
    row->addWidget(m_heading, 1);
    row->addSpacing(12);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    // This makes the card the parent of a trailing part that came without one.
    body().addLayout(row);
    // A virtual call would not reach a subclass from here, so each subclass repeats the step once
    // its own pointers are set.
    DesktopIconCard::applyBrightness();
}

void DesktopIconCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    m_icon->setTile(desktopAccentTint(brightness()), kIconRadius);
    m_heading->titleText().setColor(QColor::fromRgba(colors.text));
    m_heading->subtitleText().setColor(QColor::fromRgba(colors.secondaryText));
}

// The chevron is made first and passed on, so the base can lay it out while this class keeps a
// typed pointer to it.
DesktopActionCard::DesktopActionCard(const QString& glyph, QWidget* parent)
    : DesktopActionCard(glyph, new DesktopGlyph(QStringLiteral("chevron_right"), 24, 24), parent) {}

DesktopActionCard::DesktopActionCard(const QString& glyph, DesktopGlyph* chevron, QWidget* parent)
    : DesktopIconCard(glyph, chevron, parent), m_chevron(chevron), m_click(new DesktopClickTracker(this)) {
    connect(m_click, &DesktopClickTracker::clicked, this, &DesktopActionCard::clicked);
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
    return m_click->highlight(0.05F, 0.10F);
}

void DesktopActionCard::keyPressEvent(QKeyEvent* event) {
    // These keys emit the signal directly, without the click tracker; other keys go on to the base
    // class.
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
        // Silences the switch while it changes, so a value set by the program is not reported as a
        // request from the user.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(value);
    }
}

void DesktopSwitchCard::applyBrightness() {
    DesktopIconCard::applyBrightness();
    m_switch->setBrightness(brightness());
}

} // namespace vantrel
