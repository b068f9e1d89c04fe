#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QString>

#include "screens/desktop/chats/desktop_chats_contact_row.h"
#include "screens/desktop/chats/desktop_chats_row_content.h"

class QLabel;
class QVBoxLayout;

namespace vantrel {

// The scrolling list of conversations: the "History" heading, then one row per contact (12 px apart),
// or the "cannot find anyone" text when there is none. Rows are kept per contact and rebuilt only when
// their content changes, so an open row menu survives a presentation.
class DesktopConversationList final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationList)

public:
    static constexpr int kRowSpacing = 12;

    explicit DesktopConversationList(AvatarImageCache& avatars, QWidget* parent = nullptr);

    void present(const std::vector<DesktopChatContactData>& rows, const AppLocalizations& texts,
                 Brightness brightness);

    // The rows in display order.
    const std::vector<DesktopChatContact*>& rows() const { return m_rows; }
    DesktopChatContact* rowFor(const std::string& contactId) const;

Q_SIGNALS:
    void rowClicked(const QString& contactId);
    void rowActionChosen(const QString& contactId, vantrel::DesktopContactAction action);

private:
    DesktopChatContact* makeRow();

    AvatarImageCache& m_avatars;
    QLabel* m_heading;
    QLabel* m_empty;
    QVBoxLayout* m_rowsLayout;
    std::vector<DesktopChatContact*> m_rows;
    std::optional<Brightness> m_brightness;
};

} // namespace vantrel
