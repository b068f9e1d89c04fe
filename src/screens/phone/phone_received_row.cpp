/*
 * Lays out an entry as a thumbnail, two lines of text and a menu button, and fills it through
 * present(). The same widget is filled again for other entries as the list scrolls, so present()
 * sets the texts, thumbnail, button and colours afresh. The folder screen reads message() back
 * when the row is tapped or its menu is asked for.
 */
#include "screens/phone/phone_received_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_received_thumbnail.h"
#include "theme/app_colors.h"
#include "widgets/phone_look.h"

namespace vantrel {

PhoneReceivedRow::PhoneReceivedRow(ConversationsFacade& conversations, QWidget* parent)
    : PhoneTappableRow(parent), m_thumbnail(new PhoneReceivedThumbnail(conversations)),
      m_title(new ElidedText(1)), m_subtitle(new ElidedText(1)), m_menu(new PhoneIconButton(40, 22)) {
    setObjectName("receivedRow");
    // Presses on the thumbnail go through to the row beneath, so the row can be tapped there as
    // well.
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setObjectName("entryTitle");
    m_title->setTextStyle(16, QFont::Medium);
    m_subtitle->setObjectName("entrySubtitle");
    m_subtitle->setTextStyle(13, QFont::Normal);
    m_menu->setObjectName("entryMenuButton");
    connect(m_menu, &QAbstractButton::clicked, this, &PhoneReceivedRow::menuRequested);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(m_thumbnail, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    setMinimumHeight(64);
}

void PhoneReceivedRow::present(const TransferMessage& message, const TransferMessage& shown, const QString& title,
                               const QString& subtitle, bool text, Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    // The original message is kept for message(); shown goes only to the thumbnail.
    m_message = message;
    m_brightness = brightness;
    m_thumbnail->setMessage(shown, brightness);
    m_title->setText(title);
    m_title->setColor(phoneColor(colors.text));
    m_subtitle->setText(subtitle);
    m_subtitle->setColor(phoneColor(colors.secondaryText));
    // A hidden button takes no room in the layout, so the lines of a text entry reach further
    // right.
    m_menu->setVisible(!text);
    m_menu->present(QStringLiteral("more_horiz"), phoneColor(colors.secondaryText));
    update();
}

QString PhoneReceivedRow::title() const { return m_title->text(); }
QString PhoneReceivedRow::subtitle() const { return m_subtitle->text(); }

void PhoneReceivedRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isPressed()) {
        // The tints are nearly clear: an alpha of 18 out of 255 is about 7 percent, 12 about 5.
        painter.fillRect(rect(), m_brightness == Brightness::dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12));
    }
}

} // namespace vantrel
