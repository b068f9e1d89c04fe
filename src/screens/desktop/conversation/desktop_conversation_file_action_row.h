#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace vantrel {

// The file actions under an openable message: "open" and "folder" as outlined buttons that wrap onto
// further lines; white on the accent-filled outgoing bubble, accent on an incoming one.
class DesktopConversationFileActionRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationFileActionRow)

public:
    DesktopConversationFileActionRow(bool outgoing, std::function<void()> onOpen,
                                     std::function<void()> onReveal, QWidget* parent = nullptr);

    void setLabels(const QString& open, const QString& folder);

    QPushButton* openButton() const { return m_open; }
    QPushButton* folderButton() const { return m_folder; }

private:
    QPushButton* m_open;
    QPushButton* m_folder;
};

} // namespace vantrel
