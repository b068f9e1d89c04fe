#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/media_records.h"
#include "models/transfer_records.h"
#include "screens/phone/phone_page.h"
#include "screens/phone/phone_received_entries.h"
#include "utils/task_lifetime.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class PhonePageHeader;
class PhoneReceivedRow;

// What one conversation's peer has sent and the user received, as a page over the conversation: a
// search field, kind chips (all, images, videos, audio, files, texts), three orders in the title
// bar's menu, and the entries (or `noTransferRecords`). A file row opens its file, and its menu
// button the file's menu, once the file is a library record. The search, the chip and the order
// live as long as the page.
class PhoneReceivedFolderScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneReceivedFolderScreen)

public:
    PhoneReceivedFolderScreen(std::string contactId, std::function<void()> onClose, QWidget* parent = nullptr);

    void present(AppState& state) override;

    const std::string& contactId() const { return m_contactId; }
    const ReceivedFolderQuery& query() const { return m_query; }
    void setSort(PhoneFolderSort sort);
    void setFilter(std::optional<TransferKind> filter);
    QLineEdit& searchField() const { return *m_search; }
    const std::vector<PhoneReceivedRow*>& rows() const { return m_rows; }
    QLabel& emptyLabel() const { return *m_empty; }

    // What a file row's tap and its menu button do.
    QCoro::Task<std::optional<MediaFileRef>> libraryFileOf(TransferMessage message);
    QCoro::Task<> openEntry(TransferMessage message);
    QCoro::Task<> showEntryMenu(TransferMessage message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showSortMenu();
    void presentChips(const AppLocalizations& texts, Brightness brightness);

    std::string m_contactId;
    QPointer<AppState> m_state;
    ReceivedFolderQuery m_query;
    PhonePageHeader* m_header;
    QLineEdit* m_search;
    QAction* m_searchGlyph;
    std::vector<std::pair<std::optional<TransferKind>, QPushButton*>> m_chips;
    QScrollArea* m_list;
    QVBoxLayout* m_rowLayout;
    std::vector<PhoneReceivedRow*> m_rows;
    QLabel* m_empty;
    TaskLifetime m_tasks;
};

} // namespace vantrel
