/*
 * Joins the conversation list and the open conversation on one page and keeps both in step with
 * the application state. present() is the one path from state to screen: it stores its arguments,
 * picks the open contact, builds the rows, decides which panes are visible and hands each child
 * its part. Clicks and menu choices go to the conversations facade, with longer work held in
 * m_tasks. scheduleRefresh() repeats present() with the stored arguments, so it has an effect only
 * after a first presentation.
 */
#include "screens/desktop/chats/desktop_chats_page.h"

#include <vector>

#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/chats/desktop_chats_row_content.h"
#include "screens/desktop/conversation/desktop_conversation.h"
#include "screens/desktop/chats/desktop_conversation_list.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"

namespace vantrel {

// The list is given m_avatars, so the cache must stay declared before m_list in the class to be
// constructed first.
DesktopChatsPage::DesktopChatsPage(QWidget* parent)
    : QWidget(parent), m_column(new QVBoxLayout(this)), m_list(new DesktopConversationList(m_avatars)),
      m_divider(new QFrame), m_conversation(new DesktopConversation) {
    setObjectName("desktopChatsPage");
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_divider->setObjectName("chatsDivider");
    m_divider->setProperty(kThemeRoleProperty, "divider");
    m_divider->setFixedWidth(1);

    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    panes->addWidget(m_list);
    panes->addWidget(m_divider);
    panes->addWidget(m_conversation, 1);
    // The panes are the column's only entry until the first present() inserts the top bar above
    // them.
    m_column->addLayout(panes, 1);

    connect(m_list, &DesktopConversationList::rowClicked, this, &DesktopChatsPage::onRowClicked);
    connect(m_list, &DesktopConversationList::rowActionChosen, this, &DesktopChatsPage::onRowAction);
    connect(m_conversation, &DesktopConversation::backRequested, this, &DesktopChatsPage::showConversationList);
}

void DesktopChatsPage::present(const AppFacades& facades, bool isActive, DesktopDensity density) {
    m_facades.reset(facades);
    m_isActive = isActive;
    // Must run before m_density is overwritten, as it compares the old density with the new. A
    // user who went back to the list, widened the window and narrowed it again sees the
    // conversation, not the list.
    if (m_density == DesktopDensity::narrow && density != DesktopDensity::narrow) {
        m_showConversation = true;
    }
    m_density = density;

    const AppLocalizations texts = desktopShellTexts(facades.settings);
    const Brightness brightness = facades.settings.effectiveBrightness();

    const QString hint = desktopShellText(texts, TextKey::searchFilesOrDevices);
    // The bar takes its hint only in the constructor, so a changed hint, as after a language
    // switch, needs a new bar. Deleting the old widget also removes it from the column, which
    // leaves index 0 right for the new one.
    if (m_topBar == nullptr || hint != m_topBarHint) {
        delete m_topBar;
        m_topBarHint = hint;
        m_topBar = new DesktopTopBar(hint, std::nullopt);
        m_column->insertWidget(0, m_topBar);
    }
    m_topBar->present(facades);

    ConversationsFacade& conversations = facades.conversations;
    const std::vector<Contact> contacts = conversations.conversationContacts();
    // An explicit selection wins over the list order. Without one the first row counts as open,
    // but this is not written back as a selection.
    if (const std::optional<std::string>& selected = conversations.selectedContactId()) {
        m_openContact = conversations.contactFor(*selected);
    } else if (!contacts.empty()) {
        m_openContact = contacts.front();
    } else {
        m_openContact.reset();
    }
    const std::optional<std::string> openId =
        m_openContact ? std::optional<std::string>(m_openContact->id) : std::nullopt;

    std::vector<DesktopChatContactData> rows;
    rows.reserve(contacts.size());
    for (const Contact& contact : contacts) {
        rows.push_back(desktopChatContactFor(conversations, texts, contact, openId));
    }
    m_list->present(rows, texts, brightness);

    const bool narrow = density == DesktopDensity::narrow;
    // Wide layouts show the conversation even when none is open. A narrow one needs both the flag
    // and an open contact: with no contacts the list is shown although m_showConversation starts
    // as true.
    const bool conversationShown = !narrow || (m_showConversation && m_openContact.has_value());
    applyLayout(density, conversationShown);

    // In the one-pane list nothing of the conversation is on screen, so none is viewed.
    const std::optional<Contact> shown = conversationShown ? m_openContact : std::nullopt;
    m_conversation->present(facades, shown, isActive, narrow);
}

void DesktopChatsPage::showConversationList() {
    m_showConversation = false;
    scheduleRefresh();
}

void DesktopChatsPage::applyLayout(DesktopDensity density, bool conversationShown) {
    if (density == DesktopDensity::narrow) {
        // Undoes setFixedWidth(), which sets both the minimum and the maximum; otherwise the list
        // would stay 320 or 260 px wide when it has the page to itself.
        m_list->setMinimumWidth(0);
        m_list->setMaximumWidth(QWIDGETSIZE_MAX);
        m_list->setVisible(!conversationShown);
        m_divider->setVisible(false);
        m_conversation->setVisible(conversationShown);
        return;
    }
    m_list->setFixedWidth(density == DesktopDensity::expanded ? kExpandedListWidth : kRailListWidth);
    m_list->setVisible(true);
    m_divider->setVisible(true);
    m_conversation->setVisible(true);
}

void DesktopChatsPage::onRowClicked(const QString& contactId) {
    if (!m_facades) {
        return;
    }
    // A connect it starts shows its outcome in the row through the contact's link state.
    m_tasks.start(m_facades->conversations.openConversation(contactId.toStdString()));
    // Wide layouts show both panes anyway, so the flag is changed only where it decides something.
    if (m_density == DesktopDensity::narrow) {
        m_showConversation = true;
    }
    scheduleRefresh();
}

void DesktopChatsPage::onRowAction(const QString& contactId, DesktopContactAction action) {
    if (!m_facades) {
        return;
    }
    switch (action) {
    case DesktopContactAction::toggleTrust:
        m_facades->conversations.toggleTrust(contactId.toStdString());
        break;
    case DesktopContactAction::deleteConversation:
        m_tasks.start(confirmDelete(contactId.toStdString()));
        break;
    }
}

// The id is taken by value so that the coroutine owns it: a reference to the caller's temporary
// would dangle once the dialog suspends it. The page can be destroyed during either wait, so after
// each one it is reached only through `self`, never through `this`.
QCoro::Task<> DesktopChatsPage::confirmDelete(std::string contactId) {
    QPointer<DesktopChatsPage> self(this);
    // All texts come from one copy fetched before the first wait, so the failure notice needs no
    // facades later.
    const AppLocalizations texts = desktopShellTexts(m_facades->settings);
    const QString title = desktopShellText(texts, TextKey::deleteConversation);
    const QString warning = desktopShellText(texts, TextKey::deleteConversationWarning);
    const QString cancel = desktopShellText(texts, TextKey::cancel);
    const QString confirm = desktopShellText(texts, TextKey::delete_);
    const bool confirmed = co_await confirmAction(this, title, warning, cancel, confirm, true);
    // Everything is checked again, because the page or its facades may be gone by the time the
    // dialog is answered.
    if (!confirmed || !self || !self->m_facades) {
        co_return;
    }
    QCoro::Task<bool> deletion = self->m_facades->conversations.deleteConversation(contactId);
    const bool deleted = co_await deletion;
    if (!deleted && self) {
        showNotice(self, desktopShellText(texts, TextKey::deleteLocalFileFailed));
    }
}

// Calls made in the same turn of the loop collapse into one presentation.
void DesktopChatsPage::scheduleRefresh() {
    if (m_refreshScheduled) {
        return;
    }
    m_refreshScheduled = true;
    // With the page as context object, Qt drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before presenting, so that a refresh requested during present() is scheduled for
        // the next turn instead of being lost.
        m_refreshScheduled = false;
        if (m_facades && m_density) {
            // A copy: presenting holds the facades again.
            const AppFacades facades = *m_facades;
            present(facades, m_isActive, *m_density);
        }
    });
}

} // namespace vantrel
