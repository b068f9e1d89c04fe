#pragma once

#include <memory>

#include <QPoint>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/facades/cloud_browser_model.h"
#include "app/facades/cloud_browser_texts.h"
#include "cloud/cloud_drive_item.h"
#include "utils/owned_task.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vantrel {

class CloudFacade;
class DesktopShellElidedLabel;
class CloudItemListView;
class CloudItemModel;
class CloudPageBar;
class CloudUploadButton;
class IconButton;
class PullToRefresh;

// The folder browser of one account on the screen: it renders its CloudBrowserModel (the folder's name
// as the title, the account and offline banners, the busy line, the listing or its loading, error or
// empty view) and forwards the user's actions to it. What only a view can do stays here: the file
// menu, the name of a new folder, the notices, and showing an opened file. Escape, a phone's back key
// and the mouse's back button ask to go back as a system back does.
class CloudBrowserScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudBrowserScreen)

public:
    CloudBrowserScreen(CloudFacade& cloud, CloudBrowserOptions options, QWidget* parent = nullptr);
    // Tells `closed` with nothing when the browser goes without having closed.
    ~CloudBrowserScreen() override;

    CloudBrowserModel& model() const { return *m_browser; }
    CloudItemListView& listView() const { return *m_list; }
    PullToRefresh& pullToRefresh() const { return *m_pull; }
    // The model's, for whoever drives the browser as a user would.
    const CloudBrowserOptions& options() const { return m_browser->options(); }
    const std::vector<CloudDriveItem>& items() const { return m_browser->items(); }
    bool isLoading() const { return m_browser->isLoading(); }
    void toggleSelected(const std::string& id) { m_browser->toggleSelected(id); }

    // A system back: closes at the start folder, goes up one folder elsewhere, does nothing while
    // busy. True when the page closed.
    bool requestBack();

    // The actions of the screen's controls that ask the user first.
    void showFileMenu(const CloudDriveItem& item, QPoint globalPosition);
    OwnedTask<> createFolder();

    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    // What the browser closed with, once.
    void closed(const CloudBrowserResult& result);

private:
    void buildBars();
    QWidget* buildBody();
    void refresh();
    void closeWith(CloudBrowserResult result);
    void activateItem(const CloudDriveItem& item, bool trailing, QPoint globalPosition);
    void openItem(const CloudDriveItem& item);
    QCoro::Task<> showOpened(CloudOpenOutcome opened);
    void showTransferNotice(const QString& text);

    CloudFacade& m_cloud;
    std::unique_ptr<CloudBrowserModel> m_browser;
    const CloudTexts& m_texts;
    bool m_closed = false;

    CloudPageBar* m_bar;
    IconButton* m_newFolder = nullptr;
    IconButton* m_transfers = nullptr;
    IconButton* m_googlePick = nullptr;
    IconButton* m_refresh = nullptr;
    DesktopShellElidedLabel* m_accountTitle = nullptr;
    // A sentence in some languages: elided to the banner's one line in a narrow window.
    DesktopShellElidedLabel* m_accountHint = nullptr;
    QWidget* m_accountBanner = nullptr;
    QWidget* m_offlineBanner = nullptr;
    QProgressBar* m_busyBar = nullptr;
    DesktopShellElidedLabel* m_busyLabel = nullptr;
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
    PullToRefresh* m_pull = nullptr;
    QPushButton* m_bottomButton = nullptr;
    CloudUploadButton* m_uploadButton = nullptr;
    // Last, so it ends first: the screen's coroutines stop with it.
    TaskLifetime m_tasks;
};

// Opens the browser on the cloud page stack over the scope (else the window) that holds `from`; its
// `closed` tells what it closed with.
CloudBrowserScreen* openCloudBrowser(QWidget* from, CloudFacade& cloud, CloudBrowserOptions options);
// Opens the browser and completes with what it closed with.
QCoro::Task<CloudBrowserResult> runCloudBrowser(QWidget* from, CloudFacade& cloud, CloudBrowserOptions options);

} // namespace vantrel
