#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/facades/cloud_browser_texts.h"
#include "app/cloud_playback.h"
#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_records.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class CloudDrives;

enum class CloudBrowserMode { browse, pickDownload, upload };

// A file downloaded for the caller of the pick mode; the caller owns it.
struct CloudPickedFile {
    std::string localPath;
    std::string displayName;

    bool operator==(const CloudPickedFile&) const = default;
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

// One folder of the browser's path.
struct CloudFolderNav {
    std::optional<std::string> folderId; // nothing: the drive's root
    std::string name;
};

// What the browser works with: the application's cloud drives, the platform's file picker (it
// throws when the host fails) and the texts in the chosen language.
struct CloudBrowserServices {
    using PickLocalFiles = std::function<QCoro::Task<std::vector<SelectedTransferFile>>()>;

    CloudDrives& cloud;
    PickLocalFiles pickLocalFiles;
    AppLocalizations texts;
};

// The folder browser of one account without its widgets: one folder at a time with the stack of the
// folders entered, listed through the drive service's cached listing, with selection (pick mode) and
// the drive commands (open or play, queue a download, upload files, new folder, the Google Drive pick,
// reconnect). It records every folder it enters among the recent folders and lists the shown folder
// again when an upload into it completes.
//
// Every change of what it shows is announced by `changed` (a new list of items by `itemsChanged`
// first); what the user is told comes as `notice` (`transferNotice` for a queued transfer, which
// offers to show the queue). Questions (a folder's name) are the view's: the commands here act on
// the answer.
class CloudBrowserModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudBrowserModel)

public:
    // Shows what was opened (the player or a viewer); the browser stays busy until it has.
    using ShowOpened = std::function<QCoro::Task<>(CloudOpenOutcome)>;

    CloudBrowserModel(CloudBrowserServices services, CloudBrowserOptions options, QObject* parent = nullptr);

    // ---- What the browser shows
    const CloudBrowserOptions& options() const { return m_options; }
    CloudBrowserMode mode() const { return m_options.mode; }
    const CloudTexts& texts() const { return m_texts; }
    const std::vector<CloudFolderNav>& folderStack() const { return m_stack; }
    // The listed items, sorted.
    const std::vector<CloudDriveItem>& items() const { return m_items; }
    const std::set<std::string>& selection() const { return m_selection; }
    // The account once loaded (nothing before, or when it is not stored).
    const std::optional<CloudAccount>& account() const { return m_account; }
    bool isGoogleDriveAccount() const;
    bool isLoading() const { return m_loading; }
    bool isOffline() const { return m_offline; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const QString& busyStatus() const { return m_busyStatus; }
    // Whether the error is a lost sign-in, so retrying means signing in again.
    bool errorAsksToReconnect() const;
    // Whether going back leaves the browser (it shows its start folder).
    bool isAtStartFolder() const { return m_stack.size() < 2; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // ---- Thumbnails of the listed items, from the run's cache
    static bool wantsThumbnail(const CloudDriveItem& item);
    std::string thumbnailKey(const CloudDriveItem& item) const;
    // Nothing: not cached yet; a cached value (nothing inside: the item has none).
    const std::optional<QByteArray>* cachedThumbnail(const std::string& key) const;
    // Fetches the item's thumbnail into the cache; `thumbnailArrived` follows.
    void requestThumbnail(const CloudDriveItem& item, const std::string& key);

    // ---- Commands
    // Loads the account, restores its sign-in and lists the start folder.
    void start();
    OwnedTask<> openFolder(CloudDriveItem folder);
    // Goes up one folder; true when already at the start folder (the browser may close).
    OwnedTask<bool> goUp();
    OwnedTask<> reload(bool forceRefresh = true);
    void toggleSelected(const std::string& id);
    // The error view's button: signs in again when the sign-in is gone, then lists again.
    OwnedTask<> retryOrReconnect();

    OwnedTask<> openItem(CloudDriveItem item, ShowOpened show);
    OwnedTask<> enqueueDownload(CloudDriveItem item);
    // Pick mode: downloads the selected files, then closes with them.
    OwnedTask<> downloadSelected();
    // Upload mode: queues the given file into the shown folder, then closes.
    OwnedTask<> uploadHere();
    // Lets the user pick local files and queues them into the shown folder.
    OwnedTask<> pickAndUpload();
    OwnedTask<> uploadFiles(std::vector<std::pair<std::string, std::int64_t>> files);
    OwnedTask<> createFolderNamed(QString name);
    // Copies files the user picks in Google's picker into the shown folder (Google Drive accounts).
    OwnedTask<> pickFromGoogleDrive();

Q_SIGNALS:
    void changed();
    // The listed items are others (a new listing); `changed` follows.
    void itemsChanged();
    void selectionChanged();
    void notice(const QString& text);
    void transferNotice(const QString& text);
    void thumbnailArrived(const std::string& key);
    // The browser has done its job (pick and upload modes) and closes with `result`.
    void finished(const CloudBrowserResult& result);

private:
    OwnedTask<> bootstrap();
    OwnedTask<> recordRecent();
    OwnedTask<> fetchThumbnail(CloudDriveItem item, std::string key);
    void onTransferQueueChanged();
    void setBusy(bool busy, QString status = {});
    void setBusyStatus(QString status);
    // Shows a failure of opening or listing; a signed-out account is offered a reconnect.
    void showError(const CloudError& error);
    std::string providerTypeName() const;

    CloudDrives& m_cloud;
    CloudBrowserServices::PickLocalFiles m_pickLocalFiles;
    CloudTexts m_texts;
    CloudBrowserOptions m_options;
    std::vector<CloudFolderNav> m_stack;
    std::vector<CloudDriveItem> m_items;
    std::set<std::string> m_selection;
    std::set<std::string> m_seenUploads;
    std::optional<CloudAccount> m_account;
    bool m_loading = true;
    bool m_offline = false;
    bool m_busy = false;
    QString m_busyStatus;
    std::optional<QString> m_error;
    bool m_signInNeeded = false; // the account's sign-in is gone: the error view offers to reconnect
    // Last, so it ends first: every coroutine of the browser stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
