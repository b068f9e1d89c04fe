#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "models/peer_records.h"
#include "screens/desktop/desktop_facades.h"

class QLabel;
class QStackedWidget;

namespace vantrel {

class DesktopComposer;
class DesktopConversationHeader;
class DesktopConversationMessageList;

// The right-hand pane of the chats page: the open conversation's header, its messages as bubbles and
// the composer. While it shows a conversation on the current page it reports that conversation as
// viewed (its unread count stays at zero); the report ends when the page, the conversation or the
// view goes away.
class DesktopConversation final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversation)

public:
    explicit DesktopConversation(QWidget* parent = nullptr);
    ~DesktopConversation() override;

    // `contact`: the open conversation (none: an empty view); `isActive`: the chats page is visible;
    // `showsBack`: the narrow layout's back button, which emits `backRequested`.
    void present(const AppFacades& facades, const std::optional<Contact>& contact, bool isActive,
                 bool showsBack);

    // The conversation reported to the state as viewed now.
    const std::optional<std::string>& viewedContactId() const { return m_viewedContactId; }
    DesktopConversationHeader* header() const { return m_header; }
    DesktopConversationMessageList* messageList() const { return m_list; }
    DesktopComposer* composer() const { return m_composer; }

Q_SIGNALS:
    void backRequested();

private:
    void syncVisibleContact(ConversationsFacade& conversations, const std::optional<std::string>& target);

    DesktopFacades m_facades;
    std::optional<std::string> m_viewedContactId;
    std::optional<std::string> m_shownContactId;
    int m_lastMessageCount = -1;
    QLabel* m_noConversation;
    QWidget* m_pane;
    DesktopConversationHeader* m_header;
    QStackedWidget* m_messageArea;
    DesktopConversationMessageList* m_list;
    QLabel* m_noMessages;
    DesktopComposer* m_composer;
};

} // namespace vantrel
