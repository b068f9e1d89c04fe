#pragma once

#include <array>
#include <cstddef>

#include <QPointer>

#include "screens/media/history_entries.h"
#include "screens/media/media_stack_page.h"
#include "models/appearance.h"
#include "utils/owned_task.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vantrel {

class ConversationsFacade;
class IconButton;
class HistoryListView;
class MediaFacade;
class MediaPageHeader;
class SettingsFacade;

// The transfer history: every message of every conversation, newest first, in day groups (today,
// yesterday, earlier), with a search box and seven filter chips. The images and videos chips show
// square tiles three to a row; the others show rows. An entry opens its file, opens its menu, and (a
// tile, by a long press) is deleted. The header's menu refreshes the storage figures, clears the
// cache, clears the whole history or explains the page. The search text and the chip last as long as
// the page; every presentation and every keystroke filters the history again.
class HistoryScreen final : public MediaStackPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryScreen)

public:
    explicit HistoryScreen(QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    void setFilter(HistoryFilter filter);
    HistoryFilter filter() const { return m_filter; }
    QLineEdit& searchField() const { return *m_search; }
    HistoryListView& list() const { return *m_list; }
    QLabel& emptyText() const { return *m_emptyText; }
    const HistoryIndex& index() const { return m_index; }
    // The groups shown now.
    const std::vector<HistoryGroup>& groups() const { return m_groups; }

    // The flows behind the header's menu and the entries.
    OwnedTask<> refreshStorage();
    OwnedTask<> clearCache();
    OwnedTask<> clearHistory();
    OwnedTask<> showHelp();
    OwnedTask<> openEntry(TransferMessage message);
    // A text's small menu, or the file action menu of the message's library record.
    OwnedTask<> showEntryMenu(TransferMessage message);
    OwnedTask<> confirmDelete(TransferMessage message);

private:
    void refilter();
    void restyle();
    void openMenu();

    QPointer<MediaFacade> m_media;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    HistoryIndex m_index;
    HistoryFilter m_filter = HistoryFilter::all;
    std::vector<HistoryGroup> m_groups;
    std::string m_languageCode;
    std::optional<Brightness> m_brightness;
    // What the messages shown were read at: a notification that changed none of them (a transfer's
    // progress) and came on the same day reads nothing again.
    std::optional<std::size_t> m_contentHash;
    std::int64_t m_shownDay = 0;
    MediaPageHeader* m_header;
    IconButton* m_menuButton;
    QLineEdit* m_search;
    std::array<QPushButton*, kHistoryFilters.size()> m_chips{};
    QStackedWidget* m_body;
    QLabel* m_emptyText;
    HistoryListView* m_list;
    // Last, so it ends first: the flows stop before anything they touch goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel
