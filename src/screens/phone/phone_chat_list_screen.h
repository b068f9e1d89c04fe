#pragma once

#include <string>
#include <vector>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "screens/phone/phone_page.h"
#include "utils/task_lifetime.h"
#include "widgets/avatar_image_cache.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class ConversationsFacade;
class PhoneChatRow;
class SettingsFacade;
class PhoneScanStatusBar;
enum class PhoneContactAction;

// The second tab of the phone layout: the product name, then a list of the scan status, the caption,
// one row per conversation (most recent activity first) and the hint for peers that cannot be found.
// A row opens its conversation at once (connecting first, without waiting, when not connected or
// connecting); its menu switches the peer's receiving mode or deletes the conversation. Rows are kept
// and updated in place, so the list keeps its scroll position.
class PhoneChatListScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChatListScreen)

public:
    explicit PhoneChatListScreen(QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

    // The rows shown, in list order.
    std::vector<PhoneChatRow*> rows() const;
    QScrollArea& scrollArea() const { return *m_scroll; }

Q_SIGNALS:
    // The layout around the list opens the conversation as a page of its own.
    void conversationRequested(const std::string& contactId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openRow(const PhoneChatRow& row);
    // The row's menu acts on the contact it was opened on, whichever contact the row shows now.
    void onAction(const std::string& contactId, PhoneContactAction action);
    QCoro::Task<> confirmDelete(std::string contactId);

    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    AvatarImageCache m_avatars;
    QLabel* m_title;
    QScrollArea* m_scroll;
    PhoneScanStatusBar* m_statusBar;
    QLabel* m_caption;
    QVBoxLayout* m_rowColumn;
    std::vector<PhoneChatRow*> m_rows;
    int m_shownRows = 0;
    QLabel* m_hint;
    TaskLifetime m_tasks;
};

// The capsule at the top of the chat list: the wifi mark, whether a scan runs, and the "realtime"
// mark with its accent dot (shown in both states).
class PhoneScanStatusBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneScanStatusBar)

public:
    explicit PhoneScanStatusBar(QWidget* parent = nullptr);

    void present(const QString& status, const QString& realtime, Brightness brightness);
    const QString& status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_status;
    QString m_realtime;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
