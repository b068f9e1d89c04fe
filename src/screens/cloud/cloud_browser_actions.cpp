// The actions behind the browser's controls: the file menu, opening and playing, queueing downloads
// and uploads, the pick mode's downloads, new folder, rename and delete, and the Google Drive pick.
#include "screens/cloud/cloud_browser_screen.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QPushButton>

#include "app/app_state.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/google_drive_provider.h"
#include "platform/file_selection_service.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "utils/text_and_path.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

// Asks for a name in a dialog with one field: the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString title, QString hint, QString initial,
                                            QString cancel, QString confirm, QString objectName) {
    auto* dialog = new AppDialog(parent, title);
    dialog->setObjectName(objectName);
    auto* field = new QLineEdit(initial, dialog);
    field->setObjectName(QStringLiteral("cloudNameField"));
    field->setPlaceholderText(hint);
    dialog->contentLayout().addWidget(field);
    dialog->addClosingAction(cancel, QStringLiteral("cloudNameCancel"), QDialog::Rejected);
    dialog->addClosingAction(confirm, QStringLiteral("cloudNameConfirm"), QDialog::Accepted, AppDialog::ActionRole::primary);
    QString typed;
    QObject::connect(field, &QLineEdit::textChanged, dialog, [&typed](const QString& text) { typed = text; });
    typed = initial;
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    const int result = co_await dialog->run();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return typed.trimmed();
}

} // namespace

QString CloudBrowserScreen::openStatusText(const CloudTexts& texts, const CloudOpenStatus& status) {
    switch (status.step) {
    case CloudOpenStatus::Step::opening:
        return texts(TextKey::cloudOpening);
    case CloudOpenStatus::Step::connecting:
        return texts(TextKey::cloudConnecting);
    case CloudOpenStatus::Step::downloading:
        return texts(TextKey::cloudDownloadingName, {{"{name}", toQString(status.name)}});
    case CloudOpenStatus::Step::progress:
        return cloudDownloadProgressText(texts, status.received, status.total);
    case CloudOpenStatus::Step::streamRefused:
        return texts(TextKey::cloudPlayAfterDownload);
    }
    return {};
}

void CloudBrowserScreen::showTransferNotice(const QString& text) {
    QPointer<QWidget> window = this->window();
    QPointer<AppState> state(&m_state);
    NoticeOptions options;
    options.duration.reset();
    options.actionLabel = m_texts(TextKey::cloudView);
    options.onAction = [window, state] {
        // Over whatever is shown then, also when the browser has closed meanwhile.
        if (window && state) {
            QWidget* anchor = window->findChild<QWidget*>(QStringLiteral("rootView"));
            CloudTransferPage::open(anchor != nullptr ? anchor : window.data(), *state);
        }
    };
    showNotice(this, text, options);
}

void CloudBrowserScreen::showFileMenu(const CloudDriveItem& item, QPoint globalPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cloudFileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(item.isPlayable() ? m_texts(TextKey::cloudPlayOrOpen) : m_texts(TextKey::open), this,
                    [this, item] { m_tasks.start(openItem(item)); })
        ->setObjectName(QStringLiteral("open"));
    menu->addAction(m_texts(TextKey::cloudDownloadToDevice), this, [this, item] { m_tasks.start(enqueueDownload(item)); })
        ->setObjectName(QStringLiteral("download"));
    if (m_options.mode == CloudBrowserMode::pickDownload) {
        menu->addAction(m_texts(TextKey::select), this, [this, id = item.id] { toggleSelected(id); })
            ->setObjectName(QStringLiteral("select"));
    }
    if (m_options.mode == CloudBrowserMode::browse) {
        menu->addSeparator();
        menu->addAction(m_texts(TextKey::cloudRename), this, [this, item] { m_tasks.start(renameItem(item)); })
            ->setObjectName(QStringLiteral("rename"));
        menu->addAction(m_texts(TextKey::delete_), this, [this, item] { m_tasks.start(deleteItem(item)); })
            ->setObjectName(QStringLiteral("delete"));
    }
    menu->popup(globalPosition);
}

QCoro::Task<> CloudBrowserScreen::openItem(CloudDriveItem item) {
    if (item.isFolder || m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(item.isPlayable() ? TextKey::cloudOpening : TextKey::cloudPreparingToOpen));
    std::vector<CloudDriveItem> playlist;
    if (item.kind() == CloudItemKind::audio) {
        std::ranges::copy_if(m_items, std::back_inserter(playlist),
                             [](const CloudDriveItem& entry) { return entry.kind() == CloudItemKind::audio; });
    }
    QPointer<CloudBrowserScreen> self(this);
    CloudOpenStatusCallback onStatus = [self](const CloudOpenStatus& status) {
        if (self) {
            self->setBusyStatus(openStatusText(self->m_texts, status));
        }
    };
    std::string accountId = m_options.accountId;
    CloudResult<CloudOpenOutcome> opened =
        co_await m_state.cloud().playback().open(std::move(accountId), std::move(playlist), item, std::move(onStatus));
    if (!alive) {
        co_return;
    }
    if (!opened) {
        showNotice(this, m_texts(TextKey::cloudOpenFailed, {{"{reason}", m_texts.error(opened.error())}}));
    } else if (opened.value().forPlayer) {
        // The player shows it with itself as the start of its queue, after the content gate.
        MediaFileRef file = opened.value().file;
        std::vector<MediaFileRef> queue{file};
        QCoro::Task<> showing = MediaFileOperations::showMediaPlayer(this, m_state, std::move(file), std::move(queue));
        co_await std::move(showing);
    } else {
        // The library's viewers: the preview for pictures and text, the system's application otherwise.
        QCoro::Task<> showing = MediaFileOperations::openMediaFile(this, m_state, opened.value().file);
        co_await std::move(showing);
    }
    if (alive) {
        setBusy(false);
    }
}

QCoro::Task<> CloudBrowserScreen::enqueueDownload(CloudDriveItem item) {
    const TaskLifetime::Guard alive = m_tasks.guard();
    std::string accountId = m_options.accountId;
    std::string displayName = item.name;
    std::optional<std::string> mimeType = item.mimeType;
    std::string providerType = providerTypeName();
    std::string remoteId = item.id;
    std::optional<std::string> remotePath = item.path;
    std::string saveDirectory = m_state.cloud().downloadDirectory();
    std::optional<std::int64_t> total = item.sizeBytes;
    co_await m_state.cloud().queue().enqueueDownload(std::move(accountId), std::move(displayName), std::move(mimeType),
                                                     std::move(providerType), std::move(remoteId),
                                                     std::move(remotePath), std::move(saveDirectory), total);
    if (alive) {
        showTransferNotice(m_texts(TextKey::cloudQueuedDownload, {{"{name}", toQString(item.name)}}));
    }
}

QCoro::Task<> CloudBrowserScreen::downloadSelected() {
    if (m_busy || m_selection.empty()) {
        co_return;
    }
    std::vector<CloudDriveItem> files;
    std::ranges::copy_if(m_items, std::back_inserter(files), [this](const CloudDriveItem& item) {
        return !item.isFolder && m_selection.contains(item.id);
    });
    if (files.empty()) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudDownloading));
    const auto provider = co_await m_state.cloud().drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    if (provider == nullptr) {
        showNotice(this, m_texts(TextKey::cloudDownloadFailed, {{"{reason}", m_texts(TextKey::cloudAccountUnavailable)}}));
        setBusy(false);
        co_return;
    }
    const std::string folder = m_state.cloud().pickDirectory();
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
        if (!alive) {
            co_return;
        }
        if (!local) {
            showNotice(this, m_texts(TextKey::cloudDownloadFailed, {{"{reason}", m_texts.error(local.error())}}));
            setBusy(false);
            co_return;
        }
        picked.push_back(CloudPickedFile{local.value(), file.name});
    }
    closeWith(std::move(picked));
}

QCoro::Task<> CloudBrowserScreen::uploadHere() {
    if (m_busy || !m_options.uploadLocalPath || !m_options.uploadFileName) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudQueueingUpload));
    const QFileInfo file(toQString(*m_options.uploadLocalPath));
    if (!file.isFile() || !file.isReadable()) {
        showNotice(this, m_texts(TextKey::cloudUploadQueueFailed, {{"{reason}", m_texts(TextKey::cloudLocalFileUnreadable)}}));
        setBusy(false);
        co_return;
    }
    std::string accountId = m_options.accountId;
    std::string displayName = *m_options.uploadFileName;
    std::string localPath = *m_options.uploadLocalPath;
    std::string providerType = providerTypeName();
    std::optional<std::string> folderId = m_stack.back().folderId;
    co_await m_state.cloud().queue().enqueueUpload(std::move(accountId), std::move(displayName), std::move(localPath),
                                                   std::move(providerType), std::move(folderId), file.size());
    if (!alive) {
        co_return;
    }
    showTransferNotice(
        m_texts(TextKey::cloudQueuedUpload, {{"{name}", toQString(*m_options.uploadFileName)}}));
    closeWith(std::vector<CloudPickedFile>{});
}

QCoro::Task<> CloudBrowserScreen::pickAndUpload() {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    const auto provider = co_await m_state.cloud().drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    if (provider == nullptr || !provider->supportsUpload()) {
        showNotice(this, m_texts(TextKey::cloudUploadUnsupported));
        co_return;
    }
    const FileSelectionService selection(m_state.services().messenger);
    std::vector<SelectedTransferFile> picked;
    try {
        picked = co_await selection.pickFiles(FileSelectionKind::file);
    } catch (const std::exception& error) {
        if (alive) {
            showNotice(this, m_texts(TextKey::cloudUploadQueueFailed, {{"{reason}", QString::fromUtf8(error.what())}}));
        }
        co_return;
    }
    if (!alive || picked.empty()) {
        co_return;
    }
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (const SelectedTransferFile& file : picked) {
        if (!file.isDirectory && !file.path.empty()) {
            files.emplace_back(file.path, file.bytes);
        }
    }
    if (files.empty()) {
        showNotice(this, m_texts(TextKey::cloudChooseFilesNotFolder));
        co_return;
    }
    co_await uploadFiles(std::move(files));
}

QCoro::Task<> CloudBrowserScreen::uploadFiles(std::vector<std::pair<std::string, std::int64_t>> files) {
    if (m_busy || files.empty()) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudQueueingUpload));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(toQString(files[i].first)).fileName();
        setBusyStatus(m_texts(TextKey::cloudQueueingStep, {{"{index}", QString::number(i + 1)},
                                                           {"{count}", QString::number(files.size())},
                                                           {"{name}", name}}));
        std::string accountId = m_options.accountId;
        std::string displayName = name.toStdString();
        std::string localPath = files[i].first;
        std::string providerType = m_account ? providerTypeName() : std::string("webdav");
        std::optional<std::string> folderId = m_stack.back().folderId;
        co_await m_state.cloud().queue().enqueueUpload(std::move(accountId), std::move(displayName),
                                                       std::move(localPath), std::move(providerType),
                                                       std::move(folderId), files[i].second);
        if (!alive) {
            co_return;
        }
    }
    showTransferNotice(m_texts(TextKey::cloudQueuedUploads, {{"{count}", QString::number(files.size())}}));
    setBusy(false);
}

QCoro::Task<> CloudBrowserScreen::createFolder() {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    std::optional<QString> name =
        co_await askName(this, m_texts(TextKey::cloudNewFolder), m_texts(TextKey::cloudFolderName), QString(),
                         m_texts(TextKey::cancel), m_texts(TextKey::cloudCreate), QStringLiteral("cloudNewFolderDialog"));
    if (!alive || !name || name->isEmpty()) {
        co_return;
    }
    co_await createFolderNamed(*name);
}

QCoro::Task<> CloudBrowserScreen::createFolderNamed(QString name) {
    if (m_busy || name.trimmed().isEmpty()) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudCreatingFolder));
    const auto provider = co_await m_state.cloud().drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    if (provider == nullptr) {
        showNotice(this, m_texts(TextKey::cloudCreateFailed, {{"{reason}", m_texts(TextKey::cloudAccountUnavailable)}}));
        setBusy(false);
        co_return;
    }
    std::string folderName = name.trimmed().toStdString();
    std::optional<std::string> parent = m_stack.back().folderId;
    CloudResult<CloudDriveItem> made = co_await provider->createFolder(std::move(folderName), std::move(parent));
    if (!alive) {
        co_return;
    }
    setBusy(false);
    if (!made) {
        showNotice(this, m_texts(TextKey::cloudCreateFailed, {{"{reason}", m_texts.error(made.error())}}));
        co_return;
    }
    showNotice(this, m_texts(TextKey::cloudFolderCreated, {{"{name}", name.trimmed()}}));
    co_await reload(true);
}

QCoro::Task<> CloudBrowserScreen::renameItem(CloudDriveItem item) {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    std::optional<QString> name = co_await askName(
        this, m_texts(TextKey::cloudRename), m_texts(TextKey::cloudNewName), toQString(item.name),
        m_texts(TextKey::cancel), m_texts(TextKey::ok), QStringLiteral("cloudRenameDialog"));
    if (!alive || !name || name->isEmpty() || *name == toQString(item.name)) {
        co_return;
    }
    co_await renameItemTo(std::move(item), *name);
}

QCoro::Task<> CloudBrowserScreen::renameItemTo(CloudDriveItem item, QString newName) {
    if (m_busy || newName.trimmed().isEmpty()) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudRenaming));
    const auto provider = co_await m_state.cloud().drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    CloudResult<CloudDriveItem> renamed = cloudError(m_texts(TextKey::cloudAccountUnavailable).toStdString());
    if (provider != nullptr) {
        std::string name = newName.trimmed().toStdString();
        renamed = co_await provider->renameItem(std::move(item), std::move(name));
        if (!alive) {
            co_return;
        }
    }
    setBusy(false);
    if (!renamed) {
        showNotice(this, m_texts(TextKey::cloudRenameFailed, {{"{reason}", m_texts.error(renamed.error())}}));
        co_return;
    }
    showNotice(this, m_texts(TextKey::cloudRenamed, {{"{name}", toQString(renamed.value().name)}}));
    co_await reload(true);
}

QCoro::Task<> CloudBrowserScreen::deleteItem(CloudDriveItem item) {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    const QString question =
        m_texts(item.isFolder ? TextKey::cloudDeleteFolderConfirm : TextKey::cloudDeleteFileConfirm,
                {{"{name}", toQString(item.name)}});
    const bool confirmed = co_await confirmAction(this, m_texts(TextKey::delete_), question, m_texts(TextKey::cancel),
                                                  m_texts(TextKey::delete_), true);
    if (!alive || !confirmed) {
        co_return;
    }
    co_await deleteItemConfirmed(std::move(item));
}

QCoro::Task<> CloudBrowserScreen::deleteItemConfirmed(CloudDriveItem item) {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    setBusy(true, m_texts(TextKey::cloudDeleting));
    const auto provider = co_await m_state.cloud().drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    const QString name = toQString(item.name);
    CloudResult<> removed = cloudError(m_texts(TextKey::cloudAccountUnavailable).toStdString());
    if (provider != nullptr) {
        removed = co_await provider->deleteItem(std::move(item));
        if (!alive) {
            co_return;
        }
    }
    setBusy(false);
    if (!removed) {
        showNotice(this, m_texts(TextKey::cloudDeleteFailed, {{"{reason}", m_texts.error(removed.error())}}));
        co_return;
    }
    showNotice(this, m_texts(TextKey::cloudDeleted, {{"{name}", name}}));
    co_await reload(true);
}

QCoro::Task<> CloudBrowserScreen::pickFromGoogleDrive() {
    if (m_busy) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_tasks.guard();
    CloudDriveService& drives = m_state.cloud().drives();
    const auto provider = co_await drives.providerForAccount(m_options.accountId);
    const std::shared_ptr<GoogleDriveProvider> google = drives.googleDrive();
    if (!alive || m_busy || provider == nullptr || provider != google) {
        co_return;
    }
    setBusy(true, m_texts(TextKey::cloudOpeningGooglePicker));
    const std::optional<std::string> folderId = m_stack.back().folderId;
    CloudResult<std::vector<CloudDriveItem>> imported = co_await google->pickAndImportExistingFiles(folderId);
    if (!alive) {
        co_return;
    }
    if (!imported) {
        showNotice(this, m_texts(TextKey::cloudImportFailed, {{"{reason}", m_texts.error(imported.error())}}));
        setBusy(false);
        co_return;
    }
    if (imported.value().empty()) {
        showNotice(this, m_texts(TextKey::cloudNothingPicked));
        setBusy(false);
        co_return;
    }
    co_await reload(true);
    if (!alive) {
        co_return;
    }
    const QString count = QString::number(imported.value().size());
    const bool intoShownFolder = folderId && !folderId->empty() && *folderId != "root";
    showNotice(this, m_texts(intoShownFolder ? TextKey::importMediaResult : TextKey::cloudImportedToAppFolder,
                             {{"{count}", count}}));
    setBusy(false);
}

} // namespace vantrel
