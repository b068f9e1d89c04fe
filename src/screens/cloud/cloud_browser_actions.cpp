// The browser's actions that need a view: the file menu, the name of a new folder, the notice of a
// queued transfer, and showing an opened file in the player or a viewer.
#include "screens/cloud/cloud_browser_screen.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "app/facades/cloud_facade.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "widgets/app_dialog.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

// Asks for a name in a dialog with one field: the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString title, QString hint, QString cancel,
                                            QString confirm, QString objectName) {
    auto* dialog = new AppDialog(parent, title);
    dialog->setObjectName(objectName);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("cloudNameField"));
    field->setPlaceholderText(hint);
    dialog->contentLayout().addWidget(field);
    dialog->addClosingAction(cancel, QStringLiteral("cloudNameCancel"), QDialog::Rejected);
    dialog->addClosingAction(confirm, QStringLiteral("cloudNameConfirm"), QDialog::Accepted, AppDialog::ActionRole::primary);
    QString typed;
    QObject::connect(field, &QLineEdit::textChanged, dialog, [&typed](const QString& text) { typed = text; });
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    const int result = co_await dialog->run();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return typed.trimmed();
}

} // namespace

void CloudBrowserScreen::showTransferNotice(const QString& text) {
    // Over whatever the pages over the browser's scope show then, also when the browser has closed
    // meanwhile.
    QPointer<QWidget> pagesHost = CloudPageStack::hostFor(this);
    QPointer<CloudFacade> cloud(&m_cloud);
    NoticeOptions options;
    options.duration.reset();
    options.actionLabel = m_texts(TextKey::cloudView);
    options.onAction = [pagesHost, cloud] {
        if (pagesHost && cloud) {
            CloudTransferPage::open(pagesHost, *cloud);
        }
    };
    showNotice(this, text, options);
}

void CloudBrowserScreen::showFileMenu(const CloudDriveItem& item, QPoint globalPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cloudFileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(item.isPlayable() ? m_texts(TextKey::cloudPlayOrOpen) : m_texts(TextKey::open), this,
                    [this, item] { openItem(item); })
        ->setObjectName(QStringLiteral("open"));
    menu->addAction(m_texts(TextKey::cloudDownloadToDevice), this,
                    [this, item] { m_tasks.start(m_browser->enqueueDownload(item)); })
        ->setObjectName(QStringLiteral("download"));
    if (m_browser->mode() == CloudBrowserMode::pickDownload) {
        menu->addAction(m_texts(TextKey::select), this, [this, id = item.id] { m_browser->toggleSelected(id); })
            ->setObjectName(QStringLiteral("select"));
    }
    menu->popup(globalPosition);
}

void CloudBrowserScreen::openItem(const CloudDriveItem& item) {
    m_tasks.start(m_browser->openItem(item, [this](CloudOpenOutcome opened) { return showOpened(std::move(opened)); }));
}

QCoro::Task<> CloudBrowserScreen::showOpened(CloudOpenOutcome opened) {
    MediaFacade& media = AppScope::facadesOf(this).media;
    if (opened.forPlayer) {
        // The player shows it after the content gate, with itself as the start of its queue; a folder's
        // queue is taken where the player opens (the queue around the file), as far as it has grown then.
        MediaFileRef file = opened.file;
        std::vector<MediaFileRef> queue;
        if (!opened.withFolderQueue) {
            queue.push_back(file);
        }
        QCoro::Task<> showing = MediaFileOperations::showMediaPlayer(this, media, std::move(file), std::move(queue));
        co_await std::move(showing);
    } else {
        // The library's viewers: the preview for pictures and text, the system's application otherwise.
        QCoro::Task<> showing = MediaFileOperations::openMediaFile(this, media, opened.file);
        co_await std::move(showing);
    }
}

OwnedTask<> CloudBrowserScreen::createFolder() {
    if (m_browser->isBusy()) {
        co_return;
    }
    std::optional<QString> name = co_await askName(
        this, m_texts(TextKey::cloudNewFolder), m_texts(TextKey::cloudFolderName), m_texts(TextKey::cancel),
        m_texts(TextKey::cloudCreate), QStringLiteral("cloudNewFolderDialog"));
    if (!name || name->isEmpty()) {
        co_return;
    }
    co_await m_browser->createFolderNamed(*name);
}

} // namespace vantrel
