#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/cloud_playback.h"
#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_records.h"
#include "screens/cloud/cloud_texts.h"
#include "utils/task_lifetime.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

namespace vantrel {

class AppState;
class CloudItemListView;
class CloudItemModel;
class CloudPageBar;
class CloudUploadButton;
class DesktopIconButton;

enum class CloudBrowserMode { browse, pickDownload, upload };

// A file downloaded for the caller of the pick mode; the caller owns it.
struct CloudPickedFile {
    std::string localPath;
    std::string displayName;
};

struct CloudBrowserOptions {
    std::string accountId;
    CloudBrowserMode mode = CloudBrowserMode::browse;
    std::optional<std::string> initialFolderId = {};
    std::optional<std::string> initialFolderName = {};
    std::optional<std::string> uploadLocalPath = {};
    std::optional<std::string> uploadFileName = {};
};

// What the browser closed with: the picked files (pick mode), an empty list (upload mode, once the
// file is queued), nothing when the user went back.
using CloudBrowserResult = std::optional<std::vector<CloudPickedFile>>;

// The folder browser of one account: one folder at a time with a stack of the folders entered (the
// breadcrumb), listed through the drive service's cached listing, with search, refresh, the file
// menu and the actions behind it (open or play, queue a download into the library, upload files,
// new folder, rename, delete). It records every folder it enters among the recent folders and lists
// the shown folder again when an upload into it completes.
class CloudBrowserScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudBrowserScreen)

public:
    using OnClosed = std::function<void(CloudBrowserResult)>;

    struct FolderNav {
        std::optional<std::string> folderId; // nothing: the drive's root
        std::string name;
    };

    CloudBrowserScreen(AppState& state, CloudBrowserOptions options, OnClosed onClosed, QWidget* parent = nullptr);
    ~CloudBrowserScreen() override;

    const CloudBrowserOptions& options() const { return m_options; }
    const std::vector<FolderNav>& folderStack() const { return m_stack; }
    // The listed items, sorted; the list shows those that match the search.
    const std::vector<CloudDriveItem>& items() const { return m_items; }
    std::vector<CloudDriveItem> shownItems() const;
    const std::set<std::string>& selection() const { return m_selection; }
    bool isLoading() const { return m_loading; }
    bool isOffline() const { return m_offline; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const QString& busyStatus() const { return m_busyStatus; }
    CloudItemListView& listView() const { return *m_list; }

    // Folder navigation.
    QCoro::Task<> openFolder(CloudDriveItem folder);
    // Goes up one folder; true when already at the start folder (the page may close).
    QCoro::Task<bool> goUp();
    // Goes up to the stack entry at `depth` (0: the start folder).
    QCoro::Task<> goUpTo(std::size_t depth);
    QCoro::Task<> reload(bool forceRefresh = true);
    void setSearch(const QString& text);
    void toggleSelected(const std::string& id);
    // The close of a back request: true when the page closed.
    bool requestBack();

    // The actions of the screen's controls.
    void showFileMenu(const CloudDriveItem& item, QPoint globalPosition);
    QCoro::Task<> openItem(CloudDriveItem item);
    QCoro::Task<> enqueueDownload(CloudDriveItem item);
    QCoro::Task<> downloadSelected();
    QCoro::Task<> uploadHere();
    QCoro::Task<> pickAndUpload();
    QCoro::Task<> uploadFiles(std::vector<std::pair<std::string, std::int64_t>> files);
    QCoro::Task<> createFolder();
    QCoro::Task<> createFolderNamed(QString name);
    QCoro::Task<> renameItem(CloudDriveItem item);
    QCoro::Task<> renameItemTo(CloudDriveItem item, QString newName);
    QCoro::Task<> deleteItem(CloudDriveItem item);
    QCoro::Task<> deleteItemConfirmed(CloudDriveItem item);
    // Copies files the user picks in Google's picker into the shown folder (Google Drive accounts).
    QCoro::Task<> pickFromGoogleDrive();

    // The status line of opening a file.
    static QString openStatusText(const CloudTexts& texts, const CloudOpenStatus& status);

private:
    void buildBars();
    QWidget* buildBody();
    void refresh();
    void refreshBreadcrumb();
    void setBusy(bool busy, QString status = {});
    void setBusyStatus(QString status);
    void closeWith(CloudBrowserResult result);
    QCoro::Task<> bootstrap();
    QCoro::Task<> recordRecent();
    void onTransferQueueChanged();
    QCoro::Task<> retryOrReconnect();
    void activateRow(int row, bool trailing, QPoint globalPosition);
    void showTransferNotice(const QString& text);
    std::string providerTypeName() const;
    bool isGoogleDriveAccount() const;

    AppState& m_state;
    CloudBrowserOptions m_options;
    OnClosed m_onClosed;
    std::vector<FolderNav> m_stack;
    std::vector<CloudDriveItem> m_items;
    std::set<std::string> m_selection;
    std::set<std::string> m_seenUploads;
    std::optional<CloudAccount> m_account;
    QString m_search;
    bool m_loading = true;
    bool m_offline = false;
    bool m_busy = false;
    QString m_busyStatus;
    std::optional<QString> m_error;
    bool m_signInNeeded = false; // the account's sign-in is gone: the error view offers to reconnect

    CloudPageBar* m_bar;
    CloudTexts m_texts;
    DesktopIconButton* m_newFolder = nullptr;
    DesktopIconButton* m_transfers = nullptr;
    DesktopIconButton* m_googlePick = nullptr;
    DesktopIconButton* m_refresh = nullptr;
    QWidget* m_breadcrumb = nullptr;
    QHBoxLayout* m_breadcrumbLayout = nullptr;
    QLabel* m_accountTitle = nullptr;
    QLabel* m_accountHint = nullptr;
    QWidget* m_accountBanner = nullptr;
    QWidget* m_offlineBanner = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QLabel* m_busyLabel = nullptr;
    QLineEdit* m_searchField = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_errorButton = nullptr;
    QWidget* m_emptyView = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QPushButton* m_emptyGooglePick = nullptr;
    CloudItemModel* m_model = nullptr;
    CloudItemListView* m_list = nullptr;
    QPushButton* m_bottomButton = nullptr;
    CloudUploadButton* m_uploadButton = nullptr;
    TaskLifetime m_tasks;
};

// Opens the browser on the cloud page stack over the scope (else the window) that holds `from`;
// `onClosed` hears what it closed with.
void openCloudBrowser(QWidget* from, AppState& state, CloudBrowserOptions options,
                      CloudBrowserScreen::OnClosed onClosed = {});
// Opens the browser and completes with what it closed with.
QCoro::Task<CloudBrowserResult> runCloudBrowser(QWidget* from, AppState& state, CloudBrowserOptions options);

} // namespace vantrel
