#pragma once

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
