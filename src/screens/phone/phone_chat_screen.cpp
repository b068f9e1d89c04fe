/*
 * Shows one conversation, fixed by its contact id, as a page with a header, the messages, a banner
 * while files are prepared and the composer. `refresh` is the single place that reads the facades
 * and fills the child widgets; `present`, the panel toggle, a change of the preparing state and a
 * sent text all lead to it. The first `present` also marks the contact as being viewed, and the
 * destructor ends that. Sending and the message actions run as tasks started on `m_tasks`.
 */
#include "screens/phone/phone_chat_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/phone/phone_composer.h"
#include "widgets/phone_look.h"
#include "screens/phone/phone_message_list.h"
#include "screens/phone/phone_message_menu.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_received_folder_screen.h"
#include "screens/phone/phone_spinner.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_colors.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

PhoneChatScreen::PhoneChatScreen(std::string contactId, QWidget* parent)
    : PhonePage(parent), m_contactId(std::move(contactId)),
      m_header(new PhonePageHeader(PhonePageHeader::Buttons::backAndAction)), m_list(new PhoneMessageList),
      m_preparingBanner(new QWidget), m_preparingText(new PlainTextLabel),
      m_composer(new PhoneComposer) {
    setObjectName("phoneChatScreen");
    m_preparingBanner->setObjectName("preparingBanner");
    m_preparingText->setObjectName("preparingText");
    // The English text alone is nearly a 360-px screen wide: it wraps rather than widen the page.
    m_preparingText->setWordWrap(true);
    m_preparingText->setAlignment(Qt::AlignCenter);
    auto* bannerRow = new QHBoxLayout(m_preparingBanner);
    bannerRow->setContentsMargins(12, 6, 12, 6);
    bannerRow->setSpacing(8);
    bannerRow->addStretch(1);
    // No member is kept, because nothing changes the spinner later: its accent colour does not
    // depend on the brightness. The stretches on both sides keep it and the text centred.
    auto* spinner = new PhoneSpinner(14, 2, phoneColor(AppColors::kAccent));
    spinner->setObjectName("preparingSpinner");
    bannerRow->addWidget(spinner);
    bannerRow->addWidget(m_preparingText);
    bannerRow->addStretch(1);
    m_preparingBanner->hide();
    connect(m_header, &PhonePageHeader::backRequested, this, &PhoneChatScreen::closeChat);
    connect(m_header, &PhonePageHeader::actionRequested, this, &PhoneChatScreen::openReceivedFolder);
    connect(m_composer, &PhoneComposer::panelToggleRequested, this, &PhoneChatScreen::togglePanel);
    // A slot has no caller that could await the coroutine, so it is started on `m_tasks`.
    connect(m_composer, &PhoneComposer::sendRequested, this, [this] { m_tasks.start(send()); });
    connect(&m_composer->panel(), &PhoneAttachmentPanel::preparingChanged, this, &PhoneChatScreen::setPreparing);
    connect(&m_composer->panel(), &PhoneAttachmentPanel::focusReleaseRequested, this, &PhoneChatScreen::dismissKeyboard);
    connect(m_list, &PhoneMessageList::pressed, this, &PhoneChatScreen::dismissKeyboard);
    connect(m_list, &PhoneMessageList::actionsRequested, this,
            [this](const TransferMessage& message, QPoint globalPosition) {
                if (m_conversations) {
                    m_tasks.start(
                        showPhoneMessageActions(AppScope::facadesOf(this), m_list, message, globalPosition));
                }
            });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // The list alone stretches, so when the banner appears it takes its height from the list and
    // the composer stays at the bottom.
    column->addWidget(m_list, 1);
    column->addWidget(m_preparingBanner);
    column->addWidget(m_composer);
}

PhoneChatScreen::~PhoneChatScreen() {
    // A page that was never presented has not begun viewing, so there is nothing to end.
    if (m_viewing) {
        m_viewing->endViewingContact(m_contactId);
    }
}

void PhoneChatScreen::present(const AppFacades& facades) {
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    // The guard keeps begin and end paired however often the page is presented. `m_viewing` is set
    // before the facade is called, so a `present` coming back in from those calls would not select
    // again.
    if (!m_viewing) {
        // Selecting clears the unread count; viewing keeps new messages from raising it.
        m_viewing = &facades.conversations;
        facades.conversations.selectContact(m_contactId);
        facades.conversations.beginViewingContact(m_contactId);
    }
    refresh();
}

void PhoneChatScreen::refresh() {
    // A toggle or a preparing signal before the first `present` ends here; its flag is already
    // stored and shows once the facades are there.
    if (!m_conversations || !m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    const Brightness brightness = m_settings->effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    const Contact contact = m_conversations->contactFor(m_contactId);
    const std::vector<TransferMessage> messages = m_conversations->messagesFor(m_contactId);

    // Being offline outranks the receiving mode: a trusted contact that is offline gets
    // `offlineCannotSend`, not `autoReceiveStatus`.
    const TextKey status = !contact.isOnline       ? TextKey::offlineCannotSend
                           : contact.isTrusted     ? TextKey::autoReceiveStatus
                                                   : TextKey::confirmBeforeReceive;
    m_header->present(QString::fromStdString(contact.name), phoneText(texts, status), brightness,
                      QStringLiteral("folder_open"), phoneText(texts, TextKey::chatReceivedFolder));
    // The list must hold the new messages before the scroll below, which would otherwise aim at
    // the previous end.
    m_list->present(
        AppScope::facadesOf(this), messages,
        PhoneBubbleLook{std::string(texts.code()), brightness, m_settings->transferDiagnosticsEnabled()});
    // The first build jumps to the newest message; later changes of the count animate there.
    const int count = static_cast<int>(messages.size());
    if (count != m_lastMessageCount) {
        // -1 means that no count has been seen yet, which differs from an empty conversation's 0.
        // Going from -1 to 12 jumps, from 12 to 13 animates, and an unchanged count leaves the
        // scroll position alone.
        const bool first = m_lastMessageCount == -1;
        m_lastMessageCount = count;
        m_list->scrollToBottom(first);
    }
    m_preparingBanner->setVisible(m_preparing);
    m_preparingText->setText(phoneText(texts, TextKey::filePreparing));
    stylePhoneLabel(*m_preparingText, phoneColor(colors.secondaryText), 13, QFont::Medium);
    // The panel and preparing flags belong to this screen. The composer asks for a change by
    // signal and gets the result back through this call.
    m_composer->present(*m_conversations, *m_settings, contact, m_panelOpen, m_preparing, texts, brightness);
    update();
}

void PhoneChatScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSoftBlueBackground(painter, rect(), m_settings ? m_settings->effectiveBrightness() : Brightness::light);
}

void PhoneChatScreen::dismissKeyboard() {
    // The on-screen keyboard follows the focus, so giving up the focus dismisses it. The text
    // field comes first, then whichever other child of the page holds the focus.
    m_composer->textField().clearFocus();
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
}

void PhoneChatScreen::closeChat() {
    dismissKeyboard();
    // The signal goes last, since its receiver may remove the page.
    Q_EMIT closeRequested();
}

void PhoneChatScreen::openReceivedFolder() {
    dismissKeyboard();
    if (PhoneNavigator* navigator = PhoneNavigator::of(this)) {
        // Created only when there is a navigator to hand it to, so the page is not left without an
        // owner.
        navigator->push(new PhoneReceivedFolderScreen(m_contactId));
    }
}

void PhoneChatScreen::togglePanel() {
    // The focus goes before the panel changes, so the keyboard and the panel do not compete for
    // the same space.
    dismissKeyboard();
    m_panelOpen = !m_panelOpen;
    refresh();
}

void PhoneChatScreen::setPreparing(bool preparing) {
    if (preparing != m_preparing) {
        m_preparing = preparing;
        refresh();
    }
}

// The text stays in the field when it could not be sent.
OwnedTask<> PhoneChatScreen::send() {
    // Guarded copies: they turn null if a facade is destroyed during the wait, which the second
    // check relies on.
    const QPointer<ConversationsFacade> conversations = m_conversations;
    const QPointer<SettingsFacade> settings = m_settings;
    if (!conversations || !settings) {
        co_return;
    }
    const QString typed = m_composer->textField().toPlainText();
    // Trimming only decides whether there is anything to send. Three spaces are refused, while a
    // word with spaces around it is sent just as typed.
    if (typed.trimmed().isEmpty()) {
        // With an empty field, the notice tells whether files are still being prepared or nothing
        // was chosen.
        showNotice(this, phoneText(settings->texts(), m_preparing ? TextKey::filePreparing : TextKey::noContentSelected));
        co_return;
    }
    QCoro::Task<bool> sending = conversations->sendText(m_contactId, typed.toStdString());
    const bool sent = co_await sending;
    if (!conversations || !settings) {
        co_return;
    }
    if (!sent) {
        showNotice(this, phoneText(settings->texts(), TextKey::peerOfflineCannotSendMessage));
        co_return;
    }
    DesktopComposerTextField& field = m_composer->textField();
    field.clear();
    // Closed before `refresh`, so the composer is presented once, with the field empty and the
    // panel shut.
    m_panelOpen = false;
    refresh();
    // `refresh` scrolls only when the count changed. If a `present` during the wait already
    // counted the new message, this call is what brings the list to its end.
    m_list->scrollToBottom(false);
    if (!field.hasFocus()) {
        field.setFocus();
    }
}

} // namespace vantrel
