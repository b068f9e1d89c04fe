/*
 * Runs a cloud folder browser as coroutines over one shared state: the folder stack, the listed
 * items, the selection, and the busy, loading and error fields. `start` loads the account and its
 * sign-in, then `reload` lists the folder on top of the stack; entering, leaving, retrying and
 * creating a folder lead to that same `reload`. Longer commands mark the browser busy, and the
 * commands that test the flag return at once while it is set. Views learn of changes by signals,
 * and a completed upload seen in the transfer queue leads back to `reload`.
 */
#include "app/facades/cloud_browser_model.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>

#include <QFileInfo>
#include <QStringList>

#include "app/cloud_drives.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/google_drive_provider.h"
#include "utils/text_and_path.h"

namespace vantrel {
namespace {

// Whether a drive's own error text means the account has to sign in again (the drives' signed-out
// failures say so by their kind).
bool isSignInError(const QString& text) {
    return text.contains(QStringLiteral("Not signed in")) || text.contains(QStringLiteral("sign in")) ||
           text.contains(QStringLiteral("Sign in"));
}

// Fetches an item's thumbnail into the run's cache; the answer is kept also when the browser that asked
// is gone meanwhile.
QCoro::Task<> fetchThumbnailInto(CloudDrives& cloud, std::string accountId, CloudDriveItem item, std::string key) {
    // Stays empty when the account gives no provider. That empty answer is stored too, so the
    // cache then knows the item as one without a thumbnail, not as one still to be asked for.
    std::optional<QByteArray> bytes;
    if (const auto provider = co_await cloud.drives().providerForAccount(std::move(accountId))) {
        bytes = co_await provider->fetchThumbnailBytes(std::move(item));
    }
    cloud.thumbnails().store(key, std::move(bytes));
}

} // namespace

CloudBrowserModel::CloudBrowserModel(CloudBrowserServices services, CloudBrowserOptions options, QObject* parent)
    : QObject(parent), m_cloud(services.cloud), m_pickLocalFiles(std::move(services.pickLocalFiles)),
      m_texts(std::move(services.texts)), m_options(std::move(options)) {
    // The stack holds the start folder from here on and `goUp` keeps the last entry, so
    // `m_stack.back()` is valid in every method.
    m_stack.push_back(CloudFolderNav{CloudDriveService::normalizeListFolderId(m_options.initialFolderId),
                                     m_options.initialFolderName.value_or(m_texts(TextKey::cloudRootFolder).toStdString())});
    // Connected after the stack is filled, because the handler reads its top. With `this` as the
    // context object, Qt drops the connection when the browser is destroyed.
    connect(&m_cloud.queue(), &CloudTransferQueueService::changed, this, &CloudBrowserModel::onTransferQueueChanged);
}

bool CloudBrowserModel::isGoogleDriveAccount() const {
    return m_account && m_account->type == CloudProviderType::googleDrive;
}

// Sets text and flag together, so a failure of another kind after a lost sign-in also clears the
// flag. It emits nothing: the caller sends `changed` once its other fields are set.
void CloudBrowserModel::showError(const CloudError& error) {
    m_error = m_texts.error(error);
    m_signInNeeded = error.kind == CloudFailure::signedOut;
}

// The flag covers failures known by their kind; the text test catches an error that says so only
// in its wording.
bool CloudBrowserModel::errorAsksToReconnect() const {
    return m_signInNeeded || (m_error && isSignInError(*m_error));
}

std::string CloudBrowserModel::providerTypeName() const {
    return m_account ? std::string(enumName(m_account->type)) : std::string("webdav");
}

bool CloudBrowserModel::wantsThumbnail(const CloudDriveItem& item) {
    return CloudThumbnailCache::wants(item);
}

std::string CloudBrowserModel::thumbnailKey(const CloudDriveItem& item) const {
    return CloudThumbnailCache::key(m_options.accountId, item);
}

const std::optional<QByteArray>* CloudBrowserModel::cachedThumbnail(const std::string& key) const {
    return m_cloud.thumbnails().find(key);
}

// Does not look in the cache first: a caller that skips `cachedThumbnail` starts another fetch for
// the same key.
void CloudBrowserModel::requestThumbnail(const CloudDriveItem& item, const std::string& key) {
    m_tasks.start(fetchThumbnail(item, key));
}

// Takes its arguments by value, since the caller's references may be gone when the coroutine
// resumes. `key` is copied into the helper, not moved, because the signal still needs it.
OwnedTask<> CloudBrowserModel::fetchThumbnail(CloudDriveItem item, std::string key) {
    co_await fetchThumbnailInto(m_cloud, m_options.accountId, std::move(item), key);
    Q_EMIT thumbnailArrived(key);
}

// Leaving the busy state drops the status text, so the last step of one command does not linger
// into the next.
void CloudBrowserModel::setBusy(bool busy, QString status) {
    m_busy = busy;
    m_busyStatus = busy ? std::move(status) : QString();
    Q_EMIT changed();
}

void CloudBrowserModel::setBusyStatus(QString status) {
    m_busyStatus = std::move(status);
    Q_EMIT changed();
}

void CloudBrowserModel::start() {
    m_tasks.start(bootstrap());
}

// Each early return sets `m_loading` back to false and emits `changed`, or the view would stay in
// its loading state; on the full path `reload` does both. The start folder is recorded as recent
// even when its listing failed, as the result is not looked at.
OwnedTask<> CloudBrowserModel::bootstrap() {
    m_loading = true;
    m_error.reset();
    m_signInNeeded = false;
    Q_EMIT changed();
    co_await m_cloud.drives().ensureLoaded();
    co_await m_cloud.queue().ensureLoaded();
    // Uploads completed before the browser opened count as seen. Without this, the next change of
    // the queue would take an old upload into the shown folder for a new one and list the folder
    // again.
    for (const auto& task : m_cloud.queue().tasks()) {
        if (task->direction == CloudTransferDirection::localToCloud && task->status == CloudTransferStatus::completed) {
            m_seenUploads.insert(task->id);
        }
    }
    for (const CloudAccount& account : m_cloud.drives().accounts()) {
        if (account.id == m_options.accountId) {
            m_account = account;
            break;
        }
    }
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened = co_await m_cloud.drives().openProvider(m_options.accountId);
    if (!opened) {
        // The account missing, or a keyring that cannot be read now: each says what it is.
        showError(opened.error());
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    const std::shared_ptr<CloudDriveProvider> provider = opened.take();
    if (!provider->isSignedIn()) {
        CloudResult<bool> restored = co_await provider->signInSilently();
        // An unreadable keyring is told apart from a lost sign-in: it keeps its own text and
        // offers no reconnect. Any other failure, like a plain false, is shown as signed out
        // below.
        if (!restored && restored.error().kind == CloudFailure::keyringUnreadable) {
            showError(restored.error());
            m_loading = false;
            Q_EMIT changed();
            co_return;
        }
        if (!restored || !restored.value()) {
            m_error = m_texts(TextKey::cloudSignedOut, {{"{provider}", toQString(provider->displayName())}});
            m_signInNeeded = true;
            m_loading = false;
            Q_EMIT changed();
            co_return;
        }
    }
    co_await reload(false);
    co_await recordRecent();
}

// On failure the earlier items, the offline mark and the selection stay as they were and only the
// error is new, so they are replaced only once a listing has arrived.
OwnedTask<> CloudBrowserModel::reload(bool forceRefresh) {
    m_loading = true;
    m_error.reset();
    m_signInNeeded = false;
    Q_EMIT changed();
    // Copied before the wait, because the stack may grow or shrink while the listing runs and a
    // reference into it could dangle.
    const std::optional<std::string> folderId = m_stack.back().folderId;
    CloudResult<CloudFolderListing> listing =
        co_await m_cloud.drives().listFolderCached(m_options.accountId, folderId, forceRefresh);
    m_loading = false;
    if (!listing) {
        showError(listing.error());
        Q_EMIT changed();
        co_return;
    }
    std::vector<CloudDriveItem> items = std::move(listing.value().items);
    sortCloudItems(items);
    m_items = std::move(items);
    m_offline = listing.value().fromCache;
    // Ids chosen in the earlier listing may not occur in this one, so each successful listing
    // starts with nothing selected.
    m_selection.clear();
    Q_EMIT itemsChanged();
    Q_EMIT changed();
}

OwnedTask<> CloudBrowserModel::recordRecent() {
    QStringList names;
    for (const CloudFolderNav& entry : m_stack) {
        names << toQString(entry.name);
    }
    // This reference into the stack is used only before the wait; what the call needs is copied
    // out of it first.
    const CloudFolderNav& current = m_stack.back();
    const std::optional<std::string> normalized = CloudDriveService::normalizeListFolderId(current.folderId);
    std::string accountId = m_options.accountId;
    // Where normalizing leaves no id, "root" is recorded in its place. The label joins the whole
    // stack: entries Drive, Music and Live give "Drive / Music / Live".
    std::string folderId = normalized.value_or("root");
    std::string folderName = current.name;
    std::optional<std::string> pathLabel = names.join(QStringLiteral(" / ")).toStdString();
    co_await m_cloud.drives().recordRecent(std::move(accountId), std::move(folderId), std::move(folderName),
                                           std::move(pathLabel));
}

// The folder is pushed before it is listed, so a failed listing leaves the browser inside it with
// the error shown, and a retry lists that same folder.
OwnedTask<> CloudBrowserModel::openFolder(CloudDriveItem folder) {
    m_stack.push_back(CloudFolderNav{folder.id, folder.name});
    co_await reload(false);
    co_await recordRecent();
}

// Keeping the last entry is what keeps the stack from running empty. Going up records no recent
// folder, and the answer is false even when the parent could not be listed, since the browser has
// moved anyway.
OwnedTask<bool> CloudBrowserModel::goUp() {
    if (m_stack.size() < 2) {
        co_return true;
    }
    m_stack.pop_back();
    co_await reload(false);
    co_return false;
}

void CloudBrowserModel::toggleSelected(const std::string& id) {
    // `erase` returns how many ids it removed: zero means the id was not selected, so it is added.
    if (!m_selection.erase(id)) {
        m_selection.insert(id);
    }
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

// Runs on every change of the queue, so `m_seenUploads` has to tell new completions from known
// ones. Pick mode leaves early; a reload there would also clear the user's selection. An upload
// into another folder is not marked as seen: once that folder is shown, the next queue change
// lists it afresh.
void CloudBrowserModel::onTransferQueueChanged() {
    if (m_options.mode == CloudBrowserMode::pickDownload) {
        return;
    }
    // Both sides of the comparison are normalized, because `openFolder` pushes ids just as the
    // items carry them.
    const std::optional<std::string> key = CloudDriveService::normalizeListFolderId(m_stack.back().folderId);
    bool counted = false;
    for (const auto& task : m_cloud.queue().tasks()) {
        if (task->direction == CloudTransferDirection::localToCloud && task->accountId == m_options.accountId &&
            task->status == CloudTransferStatus::completed && !m_seenUploads.contains(task->id) &&
            CloudDriveService::normalizeListFolderId(task->remoteFolderId) == key) {
            m_seenUploads.insert(task->id);
            counted = true;
        }
    }
    if (counted) {
        // One reload covers all uploads found in this pass: three files found completed together
        // cause one listing. It is forced, as a cached listing may lack them.
        m_tasks.start(reload(true));
    }
}

OwnedTask<> CloudBrowserModel::retryOrReconnect() {
    if (errorAsksToReconnect()) {
        CloudDriveService& drives = m_cloud.drives();
        const auto provider = co_await drives.providerForAccount(m_options.accountId);
        // The null test matters: with no provider and no Google Drive, two empty pointers would
        // compare equal and the branch would call through a null pointer.
        if (const std::shared_ptr<GoogleDriveProvider> google = drives.googleDrive(); provider && provider == google) {
            m_loading = true;
            m_error.reset();
            m_signInNeeded = false;
            Q_EMIT changed();
            const bool reconnected = co_await google->reconnectInteractively();
            if (!reconnected) {
                m_error = m_texts(TextKey::cloudReconnectFailed);
                m_loading = false;
                Q_EMIT changed();
                co_return;
            }
        } else if (provider) {
            // The shown error is left alone until this sign-in succeeds; when it fails, the method
            // ends without listing and the same error stays on view.
            CloudResult<bool> signedIn = co_await provider->signIn();
            if (!signedIn || !signedIn.value()) {
                co_return;
            }
        }
    }
    // Also reached directly for errors that are no lost sign-in, and when no provider was found.
    // Forced, so a retry does not settle for the cached listing.
    co_await reload(true);
}

// The browser is busy until `show` has finished, so a second item cannot be opened meanwhile. A
// failure is only a notice: the listing and its error state are not touched.
OwnedTask<> CloudBrowserModel::openItem(CloudDriveItem item, ShowOpened show) {
    if (item.isFolder || m_busy) {
        co_return;
    }
    setBusy(true, m_texts(item.isPlayable() ? TextKey::cloudOpening : TextKey::cloudPreparingToOpen));
    std::vector<CloudDriveItem> playlist;
    // Only an audio item gets a playlist: all audio entries of the listing, in the order shown.
    // For every other kind the list stays empty.
    if (item.kind() == CloudItemKind::audio) {
        std::ranges::copy_if(m_items, std::back_inserter(playlist),
                             [](const CloudDriveItem& entry) { return entry.kind() == CloudItemKind::audio; });
    }
    // Called by the playback helper, which may still work when the browser is gone.
    CloudOpenStatusCallback onStatus = [this, alive = m_tasks.guard()](const CloudOpenStatus& status) {
        // Tested before anything of `this` is touched, since the callback may outlive the browser.
        if (alive) {
            setBusyStatus(cloudOpenStatusText(m_texts, status));
        }
    };
    std::string accountId = m_options.accountId;
    CloudResult<CloudOpenOutcome> opened =
        co_await m_cloud.playback().open(std::move(accountId), std::move(playlist), item, std::move(onStatus));
    if (!opened) {
        Q_EMIT notice(m_texts(TextKey::cloudOpenFailed, {{"{reason}", m_texts.error(opened.error())}}));
    } else if (show) {
        co_await show(std::move(opened.value()));
    }
    setBusy(false);
}

// `item.name` is copied, not moved, because the notice reads it after the wait. An item of unknown
// size is queued without a total.
OwnedTask<> CloudBrowserModel::enqueueDownload(CloudDriveItem item) {
    std::string accountId = m_options.accountId;
    std::string displayName = item.name;
    std::optional<std::string> mimeType = item.mimeType;
    std::string providerType = providerTypeName();
    std::string remoteId = item.id;
    std::optional<std::string> remotePath = item.path;
    std::string saveDirectory = m_cloud.downloadDirectory();
    std::optional<std::int64_t> total = item.sizeBytes;
    co_await m_cloud.queue().enqueueDownload(std::move(accountId), std::move(displayName), std::move(mimeType),
                                             std::move(providerType), std::move(remoteId), std::move(remotePath),
                                             std::move(saveDirectory), total);
    Q_EMIT transferNotice(m_texts(TextKey::cloudQueuedDownload, {{"{name}", toQString(item.name)}}));
}

OwnedTask<> CloudBrowserModel::downloadSelected() {
    if (m_busy || m_selection.empty()) {
        co_return;
    }
    std::vector<CloudDriveItem> files;
    // Taken from the listing, so the files come in the order shown and folders fall out. The copy
    // also keeps the batch fixed if the selection changes while downloads run. When only folders
    // are selected, nothing happens.
    std::ranges::copy_if(m_items, std::back_inserter(files), [this](const CloudDriveItem& item) {
        return !item.isFolder && m_selection.contains(item.id);
    });
    if (files.empty()) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudDownloading));
    const auto provider = co_await m_cloud.drives().providerForAccount(m_options.accountId);
    if (provider == nullptr) {
        Q_EMIT notice(m_texts(TextKey::cloudDownloadFailed, {{"{reason}", m_texts(TextKey::cloudAccountUnavailable)}}));
        setBusy(false);
        co_return;
    }
    const std::string folder = m_cloud.pickDirectory();
    std::vector<CloudPickedFile> picked;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const CloudDriveItem& file = files[i];
        setBusyStatus(m_texts(TextKey::cloudDownloadingStep, {{"{index}", QString::number(i + 1)},
                                                              {"{count}", QString::number(files.size())},
                                                              {"{name}", toQString(file.name)}}));
        std::string id = file.id;
        std::string name = file.name;
        std::optional<std::string> mimeType = file.mimeType;
        std::string target = folder;
        CloudResult<std::string> local = co_await provider->downloadFile(
            CloudConflictStrategy::rename, std::move(id), std::move(name), std::move(mimeType), std::move(target), {});
        // The first failure ends the batch without `finished`: the browser stays open with its
        // selection, ready for another try.
        if (!local) {
            Q_EMIT notice(m_texts(TextKey::cloudDownloadFailed, {{"{reason}", m_texts.error(local.error())}}));
            setBusy(false);
            co_return;
        }
        // Under the rename strategy the local file may be named differently from the drive's, so
        // both are kept: the path as returned, and the drive's name for display.
        picked.push_back(CloudPickedFile{local.value(), file.name});
    }
    // The busy flag is left set, so the commands that test it stay blocked once the result is out.
    Q_EMIT finished(std::move(picked));
}

OwnedTask<> CloudBrowserModel::uploadHere() {
    if (m_busy || !m_options.uploadLocalPath || !m_options.uploadFileName) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudQueueingUpload));
    const QFileInfo file(toQString(*m_options.uploadLocalPath));
    // Checked before queueing, so an unreadable file is reported at once and the browser stays
    // open instead of closing over a transfer that cannot start.
    if (!file.isFile() || !file.isReadable()) {
        Q_EMIT notice(
            m_texts(TextKey::cloudUploadQueueFailed, {{"{reason}", m_texts(TextKey::cloudLocalFileUnreadable)}}));
        setBusy(false);
        co_return;
    }
    std::string accountId = m_options.accountId;
    std::string displayName = *m_options.uploadFileName;
    std::string localPath = *m_options.uploadLocalPath;
    std::string providerType = providerTypeName();
    std::optional<std::string> folderId = m_stack.back().folderId;
    co_await m_cloud.queue().enqueueUpload(std::move(accountId), std::move(displayName), std::move(localPath),
                                           std::move(providerType), std::move(folderId), file.size());
    Q_EMIT transferNotice(m_texts(TextKey::cloudQueuedUpload, {{"{name}", toQString(*m_options.uploadFileName)}}));
    Q_EMIT finished(std::vector<CloudPickedFile>{});
}

// Asks the drive before opening the picker, so no files are picked for a drive that takes none. It
// does not set the busy flag; `uploadFiles` tests it again, as another command may have started
// while the picker was open.
OwnedTask<> CloudBrowserModel::pickAndUpload() {
    if (m_busy) {
        co_return;
    }
    const auto provider = co_await m_cloud.drives().providerForAccount(m_options.accountId);
    if (provider == nullptr || !provider->supportsUpload()) {
        Q_EMIT notice(m_texts(TextKey::cloudUploadUnsupported));
        co_return;
    }
    std::vector<SelectedTransferFile> picked;
    try {
        picked = co_await m_pickLocalFiles();
    } catch (const std::exception& error) {
        Q_EMIT notice(m_texts(TextKey::cloudUploadQueueFailed, {{"{reason}", QString::fromUtf8(error.what())}}));
        co_return;
    }
    if (picked.empty()) {
        co_return;
    }
    std::vector<std::pair<std::string, std::int64_t>> files;
    // Folders and entries without a path are dropped silently as long as a file remains: two files
    // and a folder queue the two files. The notice appears only when nothing is left.
    for (const SelectedTransferFile& file : picked) {
        if (!file.isDirectory && !file.path.empty()) {
            files.emplace_back(file.path, file.bytes);
        }
    }
    if (files.empty()) {
        Q_EMIT notice(m_texts(TextKey::cloudChooseFilesNotFolder));
        co_return;
    }
    co_await uploadFiles(std::move(files));
}

OwnedTask<> CloudBrowserModel::uploadFiles(std::vector<std::pair<std::string, std::int64_t>> files) {
    if (m_busy || files.empty()) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudQueueingUpload));
    // Steps count from one: with three files the first pass shows 1 of 3. The display name is the
    // last part of the path, so "/music/a.flac" is queued as "a.flac". The size is the caller's
    // and is not read again.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(toQString(files[i].first)).fileName();
        setBusyStatus(m_texts(TextKey::cloudQueueingStep, {{"{index}", QString::number(i + 1)},
                                                           {"{count}", QString::number(files.size())},
                                                           {"{name}", name}}));
        std::string accountId = m_options.accountId;
        std::string displayName = name.toStdString();
        std::string localPath = files[i].first;
        std::string providerType = providerTypeName();
        std::optional<std::string> folderId = m_stack.back().folderId;
        co_await m_cloud.queue().enqueueUpload(std::move(accountId), std::move(displayName), std::move(localPath),
                                               std::move(providerType), std::move(folderId), files[i].second);
    }
    // Counts files queued, not uploaded. Their completion arrives later through
    // `onTransferQueueChanged`, which then lists the folder again.
    Q_EMIT transferNotice(m_texts(TextKey::cloudQueuedUploads, {{"{count}", QString::number(files.size())}}));
    setBusy(false);
}

OwnedTask<> CloudBrowserModel::createFolderNamed(QString name) {
    if (m_busy || name.trimmed().isEmpty()) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudCreatingFolder));
    const auto provider = co_await m_cloud.drives().providerForAccount(m_options.accountId);
    if (provider == nullptr) {
        Q_EMIT notice(m_texts(TextKey::cloudCreateFailed, {{"{reason}", m_texts(TextKey::cloudAccountUnavailable)}}));
        setBusy(false);
        co_return;
    }
    std::string folderName = name.trimmed().toStdString();
    std::optional<std::string> parent = m_stack.back().folderId;
    CloudResult<CloudDriveItem> made = co_await provider->createFolder(std::move(folderName), std::move(parent));
    // Cleared before the result is examined, so success and failure both leave the browser free.
    setBusy(false);
    if (!made) {
        Q_EMIT notice(m_texts(TextKey::cloudCreateFailed, {{"{reason}", m_texts.error(made.error())}}));
        co_return;
    }
    // The drive's own name for it: cleaned of characters it does not take, or numbered when taken.
    Q_EMIT notice(m_texts(TextKey::cloudFolderCreated, {{"{name}", toQString(made.value().name)}}));
    // Forced, since a cached listing may date from before the folder existed.
    co_await reload(true);
}

OwnedTask<> CloudBrowserModel::pickFromGoogleDrive() {
    if (m_busy) {
        co_return;
    }
    CloudDriveService& drives = m_cloud.drives();
    const auto provider = co_await drives.providerForAccount(m_options.accountId);
    const std::shared_ptr<GoogleDriveProvider> google = drives.googleDrive();
    // Busy is tested a second time because another command may have started during the wait.
    // Comparing the pointers lets only the account served by the Google Drive provider through.
    if (m_busy || provider == nullptr || provider != google) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudOpeningGooglePicker));
    // Kept from before the picker opens: the closing notice must describe the folder the import
    // was given, even if the stack has changed since.
    const std::optional<std::string> folderId = m_stack.back().folderId;
    CloudResult<std::vector<CloudDriveItem>> imported = co_await google->pickAndImportExistingFiles(folderId);
    if (!imported) {
        Q_EMIT notice(m_texts(TextKey::cloudImportFailed, {{"{reason}", m_texts.error(imported.error())}}));
        setBusy(false);
        co_return;
    }
    if (imported.value().empty()) {
        Q_EMIT notice(m_texts(TextKey::cloudNothingPicked));
        setBusy(false);
        co_return;
    }
    co_await reload(true);
    const QString count = QString::number(imported.value().size());
    // No id, an empty id and "root" all count as the drive's root and choose the app folder text;
    // an id such as "abc" chooses the other.
    const bool intoShownFolder = folderId && !folderId->empty() && *folderId != "root";
    Q_EMIT notice(m_texts(intoShownFolder ? TextKey::importMediaResult : TextKey::cloudImportedToAppFolder,
                          {{"{count}", count}}));
    setBusy(false);
}

} // namespace vantrel
