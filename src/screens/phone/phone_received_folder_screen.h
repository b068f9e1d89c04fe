#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/media_records.h"
#include "localization/app_localizations.h"
#include "models/transfer_records.h"
#include "screens/phone/phone_page.h"
#include "screens/phone/phone_received_entries.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace vantrel {

class ConversationsFacade;
class MediaFacade;
class SettingsFacade;

class PhonePageHeader;
class PhoneReceivedRow;

// What one conversation's peer has sent and the user received, as a page over the conversation: a
// search field, kind chips (all, images, videos, audio, files, texts), three orders in the title
// bar's menu, and the entries (or `noTransferRecords`). A file row opens its file, and its menu
// button the file's menu, once the file is a library record. The search, the chip and the order
// live as long as the page. Rows are built only for the entries in view (and a few around them) and
// reused as the list scrolls, so thousands of received files open and scroll at once.
class PhoneReceivedFolderScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneReceivedFolderScreen)

public:
    // Bounds the screen's own coroutines: none runs on after the screen is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }
    static constexpr int kRowHeight = 64;
    // Rows built above and below the ones in view, so a scroll step rarely waits for a new row.
    static constexpr int kExtraRows = 4;
    static constexpr int kListBottomMargin = 16;

    explicit PhoneReceivedFolderScreen(std::string contactId, QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

    const std::string& contactId() const { return m_contactId; }
    const ReceivedFolderQuery& query() const { return m_query; }
    void setSort(PhoneFolderSort sort);
    void setFilter(std::optional<TransferKind> filter);
    QLineEdit& searchField() const { return *m_search; }
    // The rows built now, in list order: the entries in view and a few around them.
    const std::vector<PhoneReceivedRow*>& rows() const { return m_rows; }
    // The index among the entries of the first built row.
    std::size_t firstRowIndex() const { return m_firstRow; }
    std::size_t entryCount() const { return m_entries.size(); }
    QScrollArea& entryList() const { return *m_list; }
    QLabel& emptyLabel() const { return *m_empty; }

    // What a file row's tap and its menu button do.
    OwnedTask<std::optional<MediaFileRef>> libraryFileOf(TransferMessage message);
    OwnedTask<> openEntry(TransferMessage message);
    OwnedTask<> showEntryMenu(TransferMessage message);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Builds, reuses and places the rows of the entries in view; a row that keeps its entry is shown
    // anew only with `presentAll` (the state or the query changed), not for a scroll.
    void placeRows(bool presentAll = false);
    PhoneReceivedRow* makeRow();
    void presentRow(PhoneReceivedRow& row, const TransferMessage& entry);
    void showSortMenu();
    void presentChips(const AppLocalizations& texts, Brightness brightness);

    std::string m_contactId;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<MediaFacade> m_media;
    QPointer<SettingsFacade> m_settings;
    ReceivedFolderQuery m_query;
    PhonePageHeader* m_header;
    QLineEdit* m_search;
    QAction* m_searchGlyph;
    std::vector<std::pair<std::optional<TransferKind>, QPushButton*>> m_chips;
    QScrollArea* m_list;
    QWidget* m_rowsBox;
    std::vector<TransferMessage> m_entries;
    std::optional<AppLocalizations> m_texts;
    QString m_contactName;
    Brightness m_brightness = Brightness::light;
    std::size_t m_firstRow = 0;
    std::vector<PhoneReceivedRow*> m_rows;
    QLabel* m_empty;
    TaskLifetime m_tasks;
};

} // namespace vantrel
