#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "screens/desktop/chats/desktop_chats_contact_row.h"
#include "screens/desktop/desktop_density.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"
#include "widgets/avatar_image_cache.h"

class QFrame;
class QVBoxLayout;

namespace vantrel {

class DesktopConversation;
class DesktopConversationList;
class DesktopTopBar;

// The chats page: every conversation, newest activity first, beside the open one. The open
// conversation is the selected contact, else the first of the list. Expanded and rail windows show
// the list (320 or 260 px) and the conversation side by side; a narrow window shows one pane, the
// conversation (with a back action) until the user goes back to the list. A row click selects the
// contact and connects to it when there is no link; the row menu switches the peer's trust or deletes
// the conversation after a confirmation.
class DesktopChatsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopChatsPage)

public:
    static constexpr int kExpandedListWidth = 320;
    static constexpr int kRailListWidth = 260;

    explicit DesktopChatsPage(QWidget* parent = nullptr);

    // `isActive`: the chats page is the shell's visible page. Called at most once per frame.
    void present(const AppFacades& facades, bool isActive, DesktopDensity density);

    DesktopConversationList& list() const { return *m_list; }
    DesktopConversation& conversation() const { return *m_conversation; }
    // The open conversation of the last presentation.
    const std::optional<Contact>& openContact() const { return m_openContact; }
    // Narrow layout: whether the conversation is shown in place of the list.
    bool showsConversation() const { return m_showConversation; }
    // The conversation's back action in the narrow layout: the list takes the page again.
    void showConversationList();

private:
    void onRowClicked(const QString& contactId);
    void onRowAction(const QString& contactId, DesktopContactAction action);
    QCoro::Task<> confirmDelete(std::string contactId);
    void applyLayout(DesktopDensity density, bool conversationShown);
    // A presentation with the last arguments on the next turn of the loop: after the back action,
    // which changes no state, and never from inside the row whose click started it.
    void scheduleRefresh();

    DesktopFacades m_facades;
    bool m_isActive = false;
    std::optional<DesktopDensity> m_density;
    bool m_showConversation = true;
    bool m_refreshScheduled = false;
    std::optional<Contact> m_openContact;
    // Decoded avatar pictures of the rows: the page lives as long as the shell.
    AvatarImageCache m_avatars;

    QVBoxLayout* m_column;
    DesktopTopBar* m_topBar = nullptr;
    QString m_topBarHint;
    DesktopConversationList* m_list;
    QFrame* m_divider;
    DesktopConversation* m_conversation;
    TaskLifetime m_tasks;
};

} // namespace vantrel
