#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace vantrel {

// The file actions under an openable message: "open", "folder", "addToPlaylist" and "more" as outlined
// buttons that wrap onto further lines; white on the accent-filled outgoing bubble, accent on an
// incoming one.
class DesktopConversationFileActionRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationFileActionRow)

public:
    struct Actions {
        std::function<void()> open;
        std::function<void()> reveal;
        std::function<void()> addToPlaylist;
        std::function<void()> more;
    };

    // A button without an action is hidden.
    DesktopConversationFileActionRow(bool outgoing, Actions actions, QWidget* parent = nullptr);
    // Only "open" and "folder".
    DesktopConversationFileActionRow(bool outgoing, std::function<void()> onOpen, std::function<void()> onReveal,
                                     QWidget* parent = nullptr);

    void setLabels(const QString& open, const QString& folder, const QString& addToPlaylist = {},
                   const QString& more = {});

private:
    QPushButton* m_open;
    QPushButton* m_folder;
    QPushButton* m_addToPlaylist;
    QPushButton* m_more;
};

} // namespace vantrel
