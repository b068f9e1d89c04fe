#pragma once

#include <optional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "screens/desktop/chats/desktop_chats_row_content.h"
#include "models/appearance.h"

class QAction;
class QLabel;
class QMenu;

namespace vantrel {

class AppLocalizations;
class AvatarImageCache;
class DesktopShellElidedLabel;
class DesktopSmallAvatar;
class UnreadBadge;

// The choices of a row's menu, in menu order.
enum class DesktopContactAction { toggleTrust, deleteConversation };

// The face of a row's menu: the unread badge while there are unread messages, else three dots.
class DesktopChatsMenuButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopChatsMenuButton)

public:
    explicit DesktopChatsMenuButton(QWidget* parent = nullptr);

    void setUnreadCount(int count);
    void setDotsColor(const QColor& color);
    const UnreadBadge& badge() const { return *m_badge; }
    bool showsDots() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UnreadBadge* m_badge;
    QColor m_dotsColor;
};

// One conversation of the list: avatar, name over the last message, the activity time over the link
// state, and the menu (trust switch, delete). A click anywhere but the menu opens the conversation.
class DesktopChatContact final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopChatContact)

public:
    static constexpr int kAvatarSize = 48;

    DesktopChatContact(AvatarImageCache& avatars, QWidget* parent = nullptr);

    // Cheap when nothing the row shows changed; an open menu stays open.
    void present(const DesktopChatContactData& data, const AppLocalizations& texts, Brightness brightness);

    const DesktopChatContactData& data() const { return m_data; }
    const std::string& contactId() const { return m_data.contact.id; }
    QMenu& menu() const { return *m_menu; }
    DesktopChatsMenuButton& menuButton() const { return *m_menuButton; }

Q_SIGNALS:
    void clicked();
    void actionChosen(vantrel::DesktopContactAction action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    DesktopChatContactData m_data;
    std::string m_languageCode;
    std::optional<Brightness> m_brightness;

    DesktopSmallAvatar* m_avatar;
    DesktopShellElidedLabel* m_name;
    DesktopShellElidedLabel* m_preview;
    QLabel* m_time;
    QLabel* m_linkState;
    DesktopChatsMenuButton* m_menuButton;
    QMenu* m_menu;
    QAction* m_toggleTrust;
    QAction* m_delete;
};

} // namespace vantrel
