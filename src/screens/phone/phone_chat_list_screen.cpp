/*
 * Keeps a column of conversation rows in step with the facades and carries out what is chosen on
 * them. `present` reads the contacts and fills a pool of row widgets that grows but does not
 * shrink; the first `m_shownRows` of them are visible. Taps and menu choices come back through
 * `openRow` and `onAction`, which use the facade pointers stored by `present` and do nothing once
 * the conversations facade is gone. Opening and deleting run as tasks started on `m_tasks`, the
 * deletion after a confirmation.
 */
#include "screens/phone/phone_chat_list_screen.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/desktop/chats/desktop_chats_row_content.h"
#include "screens/phone/phone_chat_list_row.h"
#include "widgets/phone_look.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"
#include "widgets/asset_icon.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

PhoneScanStatusBar::PhoneScanStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName("scanStatusBar");
    setFixedHeight(48);
}

// The screen calls this on each of its own `present` calls; comparing with the stored values first
// limits repaints to real changes.
void PhoneScanStatusBar::present(const QString& status, const QString& realtime, Brightness brightness) {
    if (status != m_status || realtime != m_realtime || brightness != m_brightness) {
        m_status = status;
        m_realtime = realtime;
        m_brightness = brightness;
        update();
    }
}

void PhoneScanStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    painter.setPen(QPen(phoneColor(colors.softBorder), 1));
    painter.setBrush(phoneColor(colors.elevatedSurface));
    // The 1 px pen is centred on the outline, so half a pixel of inset makes the border fill the
    // outermost pixels instead of being cut off at the edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    AssetIconStyle icon;
    icon.size = 22;
    icon.tile = true;
    paintAssetIcon(painter, QPointF(14, (height() - 22) / 2.0), "symbol.wifi", icon);

    // The text at the right end is measured first, because the dot and the room for the status are
    // placed from its left edge. On a 300 px wide bar with a 60 px wide text, that edge is 300 -
    // 16 - 60 = 224.
    const QFont realtimeFont = phoneFont(12, QFont::DemiBold);
    const int realtimeWidth = QFontMetrics(realtimeFont).horizontalAdvance(m_realtime);
    const int realtimeLeft = width() - 16 - realtimeWidth;
    painter.setFont(realtimeFont);
    painter.setPen(phoneColor(AppColors::kAccent));
    painter.drawText(QRect(realtimeLeft, 0, realtimeWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_realtime);
    painter.setPen(Qt::NoPen);
    painter.setBrush(phoneColor(AppColors::kAccent));
    // The dot is 9 px wide and ends 6 px before the text: with the text at 224 it runs from 209 to
    // 218.
    painter.drawEllipse(QRectF(realtimeLeft - 6 - 9, (height() - 9) / 2.0, 9, 9));

    const int statusLeft = 14 + 22 + 10;
    const QFont statusFont = phoneFont(13, QFont::Normal);
    painter.setFont(statusFont);
    painter.setPen(phoneColor(colors.secondaryText));
    // The status ends 8 px before the dot. With `realtimeLeft` at 224 and `statusLeft` at 46, this
    // leaves 224 - 23 - 46 = 155 px, and longer text is elided. A very narrow bar would give a
    // negative width, hence the lower bound of 0.
    const int statusWidth = std::max(0, realtimeLeft - 6 - 9 - 8 - statusLeft);
    painter.drawText(QRect(statusLeft, 0, statusWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(statusFont).elidedText(m_status, Qt::ElideRight, statusWidth));
}

PhoneChatListScreen::PhoneChatListScreen(QWidget* parent)
    : PhonePage(parent),
      m_title(new PlainTextLabel(QStringLiteral("Vantrel"))), m_scroll(new QScrollArea),
      m_statusBar(new PhoneScanStatusBar), m_caption(new PlainTextLabel), m_rowColumn(new QVBoxLayout),
      m_hint(new PlainTextLabel) {
    setObjectName("phoneChatListScreen");
    m_title->setObjectName("chatListTitle");
    stylePhoneLabel(*m_title, phoneColor(AppColors::kAccent), 26, QFont::Bold);
    m_caption->setObjectName("connectionStatusCaption");
    m_hint->setObjectName("cannotFindAnyone");
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);

    auto* content = new QWidget;
    content->setObjectName("chatListContent");
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    // The bottom inset leaves room for the floating tab bar.
    column->setContentsMargins(16, 8, 16, 112);
    column->setSpacing(0);
    column->addWidget(m_statusBar);
    column->addSpacing(18);
    column->addWidget(m_caption);
    column->addSpacing(10);
    // The rows have a layout of their own, so a row appended later still lands between the caption
    // and the hint.
    m_rowColumn->setSpacing(8);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_rowColumn);
    column->addSpacing(22);
    column->addWidget(m_hint);
    // The content is stretched to the height of the viewport, and this takes up the surplus so
    // that a short list stays at the top.
    column->addStretch(1);

    m_scroll->setObjectName("chatListScroll");
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list has to be see-through, or it would hide the background that the screen's own
    // `paintEvent` draws.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(content);
    enableKineticScrolling(*m_scroll);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(16, 14, 16, 6);
    titleBar->addWidget(m_title);
    titleBar->addStretch(1);
    page->addLayout(titleBar);
    page->addWidget(m_scroll, 1);
}

void PhoneChatListScreen::present(const AppFacades& facades) {
    // Stored for the handlers that run after this call. A QPointer turns null by itself when its
    // object is destroyed.
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    const AppLocalizations texts = facades.settings.texts();
    const Brightness brightness = facades.settings.effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);

    m_statusBar->present(phoneText(texts, facades.conversations.scanning() ? TextKey::scanningNearby : TextKey::scanningPaused),
                         phoneText(texts, TextKey::realtime), brightness);
    m_caption->setText(phoneText(texts, TextKey::connectionStatus));
    stylePhoneLabel(*m_caption, phoneColor(colors.secondaryText), 12, QFont::Bold);
    m_hint->setText(phoneText(texts, TextKey::cannotFindAnyone));
    stylePhoneLabel(*m_hint, phoneColor(colors.secondaryText), 13, QFont::Normal);

    const std::vector<Contact> contacts = facades.conversations.conversationContacts();
    // Creates only the rows that are lacking: with 3 rows and 5 contacts, 2 are added. If 2
    // contacts remain later, all 5 rows stay and 3 of them are hidden below.
    while (m_rows.size() < contacts.size()) {
        auto* row = new PhoneChatRow(m_avatars);
        // Captures the row and not a contact, because the contact it shows can change; `openRow`
        // asks the row at the time of the tap.
        connect(row, &PhoneChatRow::clicked, this, [this, row] { openRow(*row); });
        connect(row, &PhoneChatRow::actionChosen, this,
                [this](PhoneContactAction action, const std::string& contactId) { onAction(contactId, action); });
        m_rowColumn->addWidget(row);
        m_rows.push_back(row);
    }
    m_shownRows = static_cast<int>(contacts.size());
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        PhoneChatRow* row = m_rows[index];
        // Rows are matched to contacts by position. When the third contact moves to the top, the
        // widgets stay where they are and the first three get new data.
        if (index < contacts.size()) {
            row->present(desktopChatContactFor(AppScope::facadesOf(this).conversations, texts,
                                               contacts[index], std::nullopt),
                         texts, brightness);
        }
        // A hidden widget takes no room in the layout, so surplus rows leave no gap before the
        // hint.
        row->setVisible(index < contacts.size());
    }
}

std::vector<PhoneChatRow*> PhoneChatListScreen::rows() const {
    // The range is valid because `present` grows the pool to at least the number of contacts
    // before it sets `m_shownRows`.
    return {m_rows.begin(), m_rows.begin() + m_shownRows};
}

void PhoneChatListScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Light is the fallback while there are no settings to ask, as before the first `present`.
    paintSoftBlueBackground(painter, rect(), m_settings ? m_settings->effectiveBrightness() : Brightness::light);
}

// The conversation opens at once, also while the connection is still being made; its outcome reaches
// the row through the contact's link state.
void PhoneChatListScreen::openRow(const PhoneChatRow& row) {
    if (!m_conversations) {
        return;
    }
    // A copy and not a reference into the row: a `present` during the next two calls would
    // overwrite the row's data.
    const std::string id = row.data().contact.id;
    m_tasks.start(m_conversations->openConversation(id));
    Q_EMIT conversationRequested(id);
}

void PhoneChatListScreen::onAction(const std::string& contactId, PhoneContactAction action) {
    if (!m_conversations) {
        return;
    }
    // Switching the mode is a plain call without a question; deleting needs a coroutine, because
    // it waits for the user's answer.
    switch (action) {
    case PhoneContactAction::toggleTrust:
        m_conversations->toggleTrust(contactId);
        break;
    case PhoneContactAction::deleteConversation:
        m_tasks.start(confirmDelete(contactId));
        break;
    }
}

// The id is taken by value, since the coroutine goes on after the signal's argument is gone.
QCoro::Task<> PhoneChatListScreen::confirmDelete(std::string contactId) {
    // The screen can be destroyed while the dialog or the deletion is pending, so after each wait
    // its members are reached through this pointer only.
    const QPointer<PhoneChatListScreen> self(this);
    // Copied into the coroutine, so the failure notice can be worded later without the settings.
    const AppLocalizations texts = m_settings->texts();
    const bool confirmed = co_await confirmAction(
        this, phoneText(texts, TextKey::deleteConversation), phoneText(texts, TextKey::deleteConversationWarning),
        phoneText(texts, TextKey::cancel), phoneText(texts, TextKey::delete_), true);
    // The wait may have ended with a refusal, without the screen or without the facade; in each
    // case nothing is deleted.
    if (!confirmed || !self || !self->m_conversations) {
        co_return;
    }
    QCoro::Task<bool> deletion = self->m_conversations->deleteConversation(contactId);
    const bool deleted = co_await deletion;
    // Only a failure is reported, and only while there is still a screen to show the notice on.
    if (!deleted && self) {
        showNotice(self, phoneText(texts, TextKey::deleteLocalFileFailed));
    }
}

} // namespace vantrel
