#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <string>

#include "localization/app_localizations.h"
#include "models/appearance.h"
#include "screens/desktop/chats/desktop_chats_row_content.h"
#include "screens/phone/phone_grouped_list.h"

class QAction;
class QLabel;
class QMenu;

namespace vantrel {

class AvatarImage;
class AvatarImageCache;
class DesktopShellElidedLabel;

// The row menu's choices, in menu order.
enum class PhoneContactAction { toggleTrust, deleteConversation };

// The 64-px avatar of a conversation, rounded, with the link dot over its bottom-right corner: accent
// while connected, grey otherwise.
class PhoneChatAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChatAvatar)

public:
    static constexpr int kSize = 64;

    explicit PhoneChatAvatar(AvatarImageCache& cache, QWidget* parent = nullptr);

    void present(const Contact& contact, bool connected, Brightness brightness);
    QColor dotColor() const { return m_dotColor; }

private:
    AvatarImage* m_image;
    QWidget* m_dot;
    QColor m_dotColor;
};

// The menu button at a row's end: the unread count on a red box (count below 100, else "99+"), or an
// ellipsis when nothing is unread.
class PhoneChatMenuButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChatMenuButton)

public:
    explicit PhoneChatMenuButton(QWidget* parent = nullptr);

    void setUnreadCount(int count);
    int unreadCount() const { return m_count; }
    bool showsEllipsis() const { return m_count < 1; }
    // The badge's text, "" when it shows the ellipsis.
    QString badgeText() const;
    // The red box the badge is drawn in (empty when the ellipsis shows).
    QSize badgeSize() const;
    // At least the ellipsis's size whichever shows: the badge is the only target of the row's menu, so
    // a finger finds it as easily as the ellipsis.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};

// One conversation of the chat list: the avatar, the name over the last message (or how the link
// stands), the time of the last activity, the link state (cut short: a translation of "connection
// failed" must leave the name its room) and the menu button. The whole card takes taps (a press that
// moves is a scroll of the list); an offline peer's row is drawn faded. The list may show another
// contact in the row while its menu is open: the menu stays with the contact it was opened on.
class PhoneChatRow final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChatRow)

public:
    static constexpr qreal kOfflineOpacity = 0.62;

    explicit PhoneChatRow(AvatarImageCache& avatars, QWidget* parent = nullptr);

    void present(const DesktopChatContactData& data, const AppLocalizations& texts, Brightness brightness);
    const DesktopChatContactData& data() const { return m_data; }
    PhoneChatMenuButton& menuButton() const { return *m_menuButton; }
    QMenu& menu() const { return *m_menu; }
    qreal rowOpacity() const;

Q_SIGNALS:
    void clicked();
    void actionChosen(vantrel::PhoneContactAction action, const std::string& contactId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    void nameMenuChoices();

    DesktopChatContactData m_data;
    AppLocalizations m_texts;
    // The contact the open menu acts on.
    std::string m_menuContact;
    Brightness m_brightness = Brightness::light;
    PhoneChatAvatar* m_avatar;
    DesktopShellElidedLabel* m_name;
    QWidget* m_wifi;
    DesktopShellElidedLabel* m_preview;
    QLabel* m_time;
    DesktopShellElidedLabel* m_linkState;
    PhoneChatMenuButton* m_menuButton;
    QMenu* m_menu;
    QAction* m_toggleTrust;
    QAction* m_delete;
};

} // namespace vantrel
