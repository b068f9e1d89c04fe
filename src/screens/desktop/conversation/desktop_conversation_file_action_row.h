#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace vantrel {

// The file actions under an openable message: "open", "folder", "addToPlaylist" and "more" as outlined
// buttons that wrap onto further lines; white on the accent-filled outgoing bubble, accent on an
// incoming one. Each button emits its own signal.
class DesktopConversationFileActionRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationFileActionRow)

public:
    explicit DesktopConversationFileActionRow(bool outgoing, QWidget* parent = nullptr);

    // The row with each button running its action, for the views that do not connect to the signals
    // yet; a button without an action is hidden.
    struct Actions {
        std::function<void()> open;
        std::function<void()> reveal;
        std::function<void()> addToPlaylist;
        std::function<void()> more;
    };
    DesktopConversationFileActionRow(bool outgoing, Actions actions, QWidget* parent = nullptr);

    void setLabels(const QString& open, const QString& folder, const QString& addToPlaylist = {},
                   const QString& more = {});

Q_SIGNALS:
    void openClicked();
    void revealClicked();
    void addToPlaylistClicked();
    void moreClicked();

private:
    QPushButton* m_open;
    QPushButton* m_folder;
    QPushButton* m_addToPlaylist;
    QPushButton* m_more;
};

} // namespace vantrel
