#pragma once

#include <string>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "screens/phone/phone_page.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

class QLabel;

namespace vantrel {

class ConversationsFacade;
class PhoneComposer;
class PhoneMessageList;
class PhonePageHeader;
class SettingsFacade;

// The phone conversation with one peer, pushed as a page of its own: the header with the peer's name
// and how it receives, the messages as bubbles with the newest at the bottom, a banner while picked
// files are prepared, and the composer with its attachment panel. Opening selects the conversation
// and marks it viewed (its unread count stays cleared); closing removes the mark. Sending goes through
// the conversations' send commands.
class PhoneChatScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChatScreen)

public:
    // Bounds the screen's own coroutines: none runs on after the screen is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }
    explicit PhoneChatScreen(std::string contactId, QWidget* parent = nullptr);
    ~PhoneChatScreen() override;

    void present(const AppFacades& facades) override;

    const std::string& contactId() const { return m_contactId; }
    bool isPanelOpen() const { return m_panelOpen; }
    bool isPreparing() const { return m_preparing; }
    PhonePageHeader& header() const { return *m_header; }
    PhoneMessageList& messageList() const { return *m_list; }
    PhoneComposer& composer() const { return *m_composer; }
    // The banner while picked files are prepared: a small spinner and the text filePreparing.
    QWidget& preparingBanner() const { return *m_preparingBanner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void closeChat();
    void openReceivedFolder();
    void dismissKeyboard();
    void togglePanel();
    void setPreparing(bool preparing);
    // Shows the conversation as the facades of the last presentation hold it.
    void refresh();
    OwnedTask<> send();

    std::string m_contactId;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    // The conversations this screen marked as viewing the conversation.
    QPointer<ConversationsFacade> m_viewing;
    bool m_panelOpen = false;
    bool m_preparing = false;
    int m_lastMessageCount = -1;
    PhonePageHeader* m_header;
    PhoneMessageList* m_list;
    QWidget* m_preparingBanner;
    QLabel* m_preparingText;
    PhoneComposer* m_composer;
    TaskLifetime m_tasks;
};

} // namespace vantrel
