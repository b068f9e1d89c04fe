/*
 * Builds the rows, headings and groups that the phone's list pages are made of. The tappable base
 * row turns a press, move and release into one `tapped` signal, and the settings row and list tile
 * add their texts, a trailing widget or chevron, and their own painting. Constructors fix the
 * layout once; present() then fills in texts and colours and may be called again at each change.
 * The switch tile wraps a list tile and reports through its switch, while a grouped section stacks
 * whatever rows it is given under a header.
 */
#include "screens/phone/phone_grouped_list.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSubtitleExtraHeight = 18;
constexpr int kSideInset = 20;
constexpr int kValueGap = 12;
constexpr int kChevronGap = 8;

// Owned by `row` from the start: a text the row's layout never takes (the value beside a trailing
// widget) is still freed with the row.
ElidedText* elidedText(QWidget* row, const char* name, int maxLines, int pixelSize, QFont::Weight weight) {
    auto* text = new ElidedText(maxLines, row);
    text->setObjectName(QString::fromLatin1(name));
    text->setTextStyle(pixelSize, weight);
    return text;
}

QColor pressedTint(Brightness brightness) {
    return brightness == Brightness::dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12);
}

} // namespace

PhoneTappableRow::PhoneTappableRow(QWidget* parent) : QWidget(parent) {}

void PhoneTappableRow::setTappable(bool tappable) {
    m_tappable = tappable;
    setCursor(m_tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Checks the flag again because it is also called from outside, and because a row can stop being
// tappable between press and release.
void PhoneTappableRow::tap() {
    if (m_tappable) {
        Q_EMIT tapped();
    }
}

void PhoneTappableRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_tappable) {
        // An ignored press goes on to the parent widget, so whatever lies around the row can still
        // use it.
        event->ignore();
        return;
    }
    m_pressed = true;
    // Kept in global coordinates: when the list scrolls along with the pointer, the position
    // within the row hardly changes, and the movement would go unnoticed.
    m_pressedAt = event->globalPosition();
    update();
}

void PhoneTappableRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // Once the pointer has gone too far the press is over for good: moving back does not revive
    // it, and the release that follows is ignored.
    if (movedBeyondTap(m_pressedAt, event->globalPosition())) {
        m_pressed = false;
        update();
    }
}

void PhoneTappableRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // The press is cleared before tap() runs the listeners, so they find the row at rest, and
    // nothing here touches the row after them.
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint())) {
        tap();
    }
}

PhoneChevronSlot::PhoneChevronSlot(QWidget* parent) : QWidget(parent) {
    setObjectName("chevronSlot");
    setFixedSize(kWidth, 24);
    // Presses on the chevron go to the row underneath, so the end of the row can be tapped like
    // the rest.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PhoneChevronSlot::setBrightness(Brightness brightness) {
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
}

void PhoneChevronSlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = phoneColor(m_brightness == Brightness::dark ? 0xFF7A8BA3 : 0xFFC5CAD6);
    // The glyph's square starts at 26 - 24 = 2, which puts it against the right edge of the slot.
    paintMaterialGlyph(painter, QRectF(width() - 24, 0, 24, 24), QStringLiteral("chevron_right"), 24, color);
}

// The value text is made even when `trailing` replaces it, so present() and value() need no
// special case. `m_valuePart` is whichever of the two is laid out; it reads `m_value`, so it must
// stay declared after it.
PhoneSettingsRow::PhoneSettingsRow(int minimumHeight, QWidget* trailing, QWidget* parent)
    : PhoneTappableRow(parent), m_minimumHeight(minimumHeight),
      m_title(elidedText(this, "rowTitle", 1, 17, QFont::Normal)),
      m_subtitle(elidedText(this, "rowSubtitle", 2, 13, QFont::Normal)),
      m_value(elidedText(this, "rowValue", 1, 15, QFont::Normal)),
      m_valuePart(trailing != nullptr ? trailing : m_value) {
    setObjectName("settingsRow");
    m_value->setAlignment(Qt::AlignRight);
    // Beside a trailing widget the value is in no layout, and unless hidden it would show in the
    // row's top left corner.
    m_value->setVisible(trailing == nullptr);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSideInset, 0, kSideInset, 0);
    // No automatic spacing: fitValue() counts the margins and gaps added here one by one, so a
    // change to them has to be made there too.
    row->setSpacing(0);
    row->addLayout(texts, 4);
    row->addSpacing(kValueGap);
    row->addWidget(m_valuePart, 5, Qt::AlignVCenter);
    if (trailing == nullptr) {
        m_chevron = new PhoneChevronSlot;
        row->addSpacing(kChevronGap);
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(minimumHeight);
}

// Text and value share the width 4 : 5, but a value narrower than its share gives the rest to the
// title, so a short value leaves a long title whole.
void PhoneSettingsRow::resizeEvent(QResizeEvent* event) {
    PhoneTappableRow::resizeEvent(event);
    fitValue();
}

void PhoneSettingsRow::fitValue() {
    const int chevron = m_chevron != nullptr ? kChevronGap + PhoneChevronSlot::kWidth : 0;
    // For a row 360 wide with a chevron: 360 - 40 - 12 - 34 = 274, and 274 * 5 / 9 gives a share
    // of 152. A value needing 62 is then capped at 62 and the title gets the other 212; one
    // needing 200 is capped at 152 and elided. The lower bound of 0 covers a row not yet given its
    // real width.
    const int share = std::max(0, (width() - 2 * kSideInset - kValueGap - chevron) * 5 / 9);
    // A couple of pixels beyond the text's advance: rounding must not cut the last character.
    const int needed = m_valuePart->sizeHint().width() + 2;
    m_valuePart->setMaximumWidth(std::min(share, needed));
}

void PhoneSettingsRow::present(const QString& title, const QString& value, const QString& subtitle,
                               Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_brightness = brightness;
    m_title->setText(title);
    m_title->setColor(phoneColor(colors.text));
    m_value->setText(value);
    m_value->setColor(phoneColor(colors.secondaryText));
    m_subtitle->setText(subtitle);
    m_subtitle->setColor(phoneColor(colors.secondaryText));
    m_subtitle->setVisible(!subtitle.isEmpty());
    // Starts from the height given to the constructor, not the current one, so repeated calls do
    // not add up: 56 becomes 74 with a subtitle and goes back to 56 without.
    setMinimumHeight(m_minimumHeight + (subtitle.isEmpty() ? 0 : kSubtitleExtraHeight));
    // The new value text can need another width while the row keeps its size, and then no resize
    // event would come to refit it.
    fitValue();
    if (m_chevron != nullptr) {
        m_chevron->setBrightness(brightness);
    }
    update();
}

QString PhoneSettingsRow::title() const { return m_title->text(); }
QString PhoneSettingsRow::value() const { return m_value->text(); }
// isHidden() tells whether the subtitle itself was hidden, so the answer is right even before the
// page is on screen, when isVisible() would be false.
QString PhoneSettingsRow::subtitle() const { return m_subtitle->isHidden() ? QString() : m_subtitle->text(); }
bool PhoneSettingsRow::showsChevron() const { return m_chevron != nullptr; }

void PhoneSettingsRow::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QPainter painter(this);
    painter.fillRect(rect(), phoneColor(colors.surface));
    if (isPressed()) {
        painter.fillRect(rect(), pressedTint(m_brightness));
    }
    // Drawn last, so that the pressed tint does not darken the hairline.
    painter.fillRect(QRect(0, height() - 1, width(), 1), phoneColor(colors.hairline));
}

PhoneSectionLabel::PhoneSectionLabel(QWidget* parent) : QWidget(parent), m_label(new PlainTextLabel) {
    setObjectName("sectionLabel");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(20, 24, 20, 8);
    box->addWidget(m_label);
}

void PhoneSectionLabel::present(const QString& text, Brightness brightness) {
    m_label->setText(text);
    stylePhoneLabel(*m_label, phoneColor(AppColors::colorSet(brightness).secondaryText), 13, QFont::Medium);
}

QString PhoneSectionLabel::text() const { return m_label->text(); }

PhoneListTile::PhoneListTile(std::string iconName, bool divider, QWidget* trailing, QWidget* parent)
    : PhoneTappableRow(parent), m_divider(divider),
      m_title(elidedText(this, "tileTitle", 1, 17, QFont::Normal)),
      m_subtitle(elidedText(this, "tileSubtitle", 1, 13, QFont::Normal)) {
    setObjectName("listTile");
    AssetIconStyle iconStyle;
    iconStyle.size = 28;
    iconStyle.tile = true;
    m_icon = new AssetIcon(std::move(iconName), iconStyle);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 18, 0);
    row->setSpacing(0);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    row->addLayout(texts, 1);
    if (trailing != nullptr) {
        // A title cut short ends with its ellipsis clear of the switch.
        row->addSpacing(kTrailingGap);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    } else {
        m_chevron = new PhoneChevronSlot;
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(kMinimumHeight);
}

void PhoneListTile::present(const QString& title, const QString& subtitle, Brightness brightness,
                            const QColor& subtitleColor) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_brightness = brightness;
    m_title->setText(title);
    m_title->setColor(phoneColor(colors.text));
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_subtitle->setTextStyle(13, subtitleColor.isValid() ? QFont::DemiBold : QFont::Normal);
    m_subtitle->setColor(subtitleColor.isValid() ? subtitleColor : phoneColor(colors.secondaryText));
    // With a trailing widget `m_chevron` is null; the cast then gives null as well and the step is
    // skipped.
    if (auto* chevron = qobject_cast<PhoneChevronSlot*>(m_chevron)) {
        chevron->setBrightness(brightness);
    }
    update();
}

QString PhoneListTile::title() const { return m_title->text(); }
QString PhoneListTile::subtitle() const { return m_subtitle->isHidden() ? QString() : m_subtitle->text(); }

// The divider starts where the texts do, after the icon and its spaces.
void PhoneListTile::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QPainter painter(this);
    painter.fillRect(rect(), phoneColor(colors.surface));
    if (isPressed()) {
        painter.fillRect(rect(), pressedTint(m_brightness));
    }
    if (m_divider) {
        // right() is the last pixel inside the icon, hence the + 1; the 20 repeats the space added
        // after the icon in the constructor. An icon 28 wide at 22 ends at pixel 49, so the line
        // starts at 70.
        const int left = m_icon->geometry().right() + 1 + 20;
        painter.fillRect(QRect(left, height() - 1, width() - left, 1), phoneColor(colors.hairline));
    }
}

// The switch is created before the tile because the tile's constructor takes it as its trailing
// widget; the order of the two members in the class keeps this so.
PhonePreferenceSwitchTile::PhonePreferenceSwitchTile(std::string iconName, bool divider, QWidget* parent)
    : QWidget(parent), m_switch(new ToggleSwitch), m_tile(new PhoneListTile(std::move(iconName), divider, m_switch)) {
    m_switch->setObjectName("preferenceSwitch");
    m_switch->setCheckable(true);
    m_switch->setFixedSize(ToggleSwitch::kWidth + 6, ToggleSwitch::kHeight + 4);
    // `clicked` comes from the user's flip and not from setChecked(), so present() can set the
    // value without it being reported back as a change.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) { Q_EMIT toggled(checked); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_tile);
}

void PhonePreferenceSwitchTile::present(const QString& title, const QString& subtitle, bool value,
                                        Brightness brightness) {
    m_tile->present(title, subtitle, brightness);
    // Replaces the minimum the tile set for itself, and is set each time because the subtitle may
    // come and go.
    m_tile->setMinimumHeight(subtitle.isEmpty() ? 64 : 72);
    m_switch->setBrightness(brightness);
    if (m_switch->isChecked() != value) {
        m_switch->setChecked(value);
    }
}

PhoneGroupedSection::PhoneGroupedSection(QWidget* parent)
    : QWidget(parent), m_header(new PlainTextLabel), m_rows(new QWidget),
      m_rowLayout(new QVBoxLayout(m_rows)) {
    setObjectName("groupedSection");
    m_header->setObjectName("sectionHeader");
    m_header->setContentsMargins(22, 16, 22, 8);
    // Stays hidden until present() brings a text, so a section that is never presented shows its
    // rows without a gap above.
    m_header->hide();
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_header);
    box->addWidget(m_rows);
}

// Rows appear in the order they are added, and the layout makes each a child of `m_rows`, which
// then owns it.
void PhoneGroupedSection::addRow(QWidget* row) { m_rowLayout->addWidget(row); }

void PhoneGroupedSection::present(const QString& header, Brightness brightness) {
    m_header->setText(header);
    m_header->setVisible(!header.isEmpty());
    stylePhoneLabel(*m_header, phoneColor(AppColors::colorSet(brightness).secondaryText), 13, QFont::Medium);
}

} // namespace vantrel
