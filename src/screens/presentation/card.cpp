/*
 * Paints the rounded card frame and builds the icon, action and switch cards on it. A change of
 * look goes through setBrightness(), which calls the virtual applyBrightness(); each override
 * first calls its base and then colours the parts it added. User input leaves as signals: clicked
 * from an action card, toggled from a switch card.
 */
#include "screens/presentation/card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/presentation/click_tracker.h"
#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr QRgb kDarkCardFill = 0xFF1C2639;
constexpr int kIconSquare = 42;
constexpr qreal kIconRadius = 10;
constexpr int kIconGap = 16;
constexpr QMargins kIconCardInset{22, 16, 22, 16};

} // namespace

Card::Card(QMargins inset, QWidget* parent) : QWidget(parent), m_body(new QVBoxLayout(this)) {
    m_body->setContentsMargins(inset);
    m_body->setSpacing(0);
}

void Card::setBrightness(Brightness brightness) {
    // An unchanged look is skipped, so a new card set to its initial light look gets no styling
    // from here. The constructors below therefore style their own parts.
    if (brightness == m_brightness) {
        return;
    }
    m_brightness = brightness;
    applyBrightness();
    update();
}

void Card::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edge by half a pixel centres the 1 px outline on whole pixels and keeps it inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(colors.softBorder), 1));
    painter.setBrush(m_brightness == Brightness::dark ? QColor::fromRgba(kDarkCardFill) : QColor(Qt::white));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    // An invalid colour means no overlay. The overlay is painted with the frame and so lies
    // beneath the card's child widgets.
    if (const QColor overlay = overlayColor(); overlay.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    }
}

// `trailing` may come without a parent: adding the row to the card's body makes the card its
// parent and owner.
IconCard::IconCard(const QString& glyph, QWidget* trailing, QWidget* parent)
    : Card(kIconCardInset, parent), m_icon(new CardGlyph(glyph, kIconSquare, 24, this)),
      m_heading(new SectionHeading(this)) {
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
    body().addLayout(row);
    // During construction a virtual call does not reach a subclass, so the class is named
    // outright. Subclasses call their own version once their members are set.
    IconCard::applyBrightness();
}

void IconCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    m_icon->setTile(accentTint(brightness()), kIconRadius);
    m_heading->titleText().setColor(QColor::fromRgba(colors.text));
    m_heading->subtitleText().setColor(QColor::fromRgba(colors.secondaryText));
}

// Delegates so that the new chevron can be handed to the base as the trailing part and also kept
// in `m_chevron`.
ActionCard::ActionCard(const QString& glyph, QWidget* parent)
    : ActionCard(glyph, new CardGlyph(QStringLiteral("chevron_right"), 24, 24), parent) {}

ActionCard::ActionCard(const QString& glyph, CardGlyph* chevron, QWidget* parent)
    : IconCard(glyph, chevron, parent), m_chevron(chevron), m_click(new ClickTracker(this)) {
    connect(m_click, &ClickTracker::clicked, this, &ActionCard::clicked);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the card when the pointer enters or leaves, which asks overlayColor()
    // again.
    setAttribute(Qt::WA_Hover);
    ActionCard::applyBrightness();
}

void ActionCard::applyBrightness() {
    IconCard::applyBrightness();
    m_chevron->setColor(QColor::fromRgba(AppColors::colorSet(brightness()).chevron));
}

QColor ActionCard::overlayColor() const {
    return m_click->highlight(0.05F, 0.10F);
}

void ActionCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        // Returning here keeps a handled key from going on to the parent; other keys take the
        // default path.
        return;
    }
    IconCard::keyPressEvent(event);
}

SwitchCard::SwitchCard(const QString& glyph, QWidget* parent)
    : SwitchCard(glyph, new ToggleSwitch, parent) {}

SwitchCard::SwitchCard(const QString& glyph, ToggleSwitch* toggle, QWidget* parent)
    : IconCard(glyph, toggle, parent), m_switch(toggle) {
    m_switch->setObjectName("cardSwitch");
    // `clicked` comes from the user's action and not from setChecked. The switch has already
    // flipped by then, so an owner that refuses the new value has to set the old one with
    // setValue().
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool checked) { Q_EMIT toggled(checked); });
    SwitchCard::applyBrightness();
}

bool SwitchCard::value() const {
    return m_switch->isChecked();
}

void SwitchCard::setValue(bool value) {
    if (value != m_switch->isChecked()) {
        // Silences the switch's own signals while the state is written into it; the repaint still
        // happens.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(value);
    }
}

void SwitchCard::applyBrightness() {
    IconCard::applyBrightness();
    m_switch->setBrightness(brightness());
}

} // namespace vantrel
