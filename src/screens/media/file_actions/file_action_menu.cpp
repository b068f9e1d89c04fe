/*
 * Shows the action sheet of a library file, the deletion chooser and the text message sheet as
 * coroutines, and carries out the row the user picks. show() gathers the facts, lets
 * offeredFileActions() choose the rows and waits for the sheet; the row id it gets back selects
 * the operation, and the delete row leads on to showDeleteChooser(). Values that must outlast a
 * wait are taken by value, while the view and the facade are held as QPointer, as either may be
 * destroyed while a sheet is open. Code after a co_await therefore checks them again before using
 * them.
 */
#include "screens/media/file_actions/file_action_menu.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/cloud/cloud_media_links.h"
#include "screens/desktop/progress/transfer_details_sheet.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/file_actions/path_info_sheet.h"
#include "screens/media/media_text.h"
#include "screens/media/playlist_picker_sheet.h"
#include "widgets/app_dialog.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"
#include "widgets/transfer_diagnostics_copy.h"
#include "widgets/zip_export_notice.h"

Q_LOGGING_CATEGORY(lcFileActionMenu, "vantrel.screens.fileactions")

namespace vantrel {

namespace {

// Needs a live facade, so code that runs after a wait checks its QPointer before it comes here.
QString textOf(MediaFacade& media, TextKey key) {
    return qText(mediaTexts(media), key);
}

// Drops the message when either pointer has become null: the view is where the notice is shown,
// and the facade supplies its text. Callers can therefore use it straight after a co_await without
// a check of their own.
void notice(const QPointer<QWidget>& view, const QPointer<MediaFacade>& media, TextKey key) {
    if (view && media) {
        showNotice(view, textOf(*media, key));
    }
}

// Only the favourite row depends on isFavorite. There is no default case, so a compiler that warns
// about unhandled enumerators points at this switch when an action is added.
QString labelOf(MediaFacade& media, FileAction action, bool isFavorite) {
    switch (action) {
    case FileAction::view:
        return textOf(media, TextKey::fileActionView);
    case FileAction::share:
        return textOf(media, TextKey::fileActionShare);
    case FileAction::uploadDrive:
        return textOf(media, TextKey::fileActionUploadDrive);
    case FileAction::realPath:
        return textOf(media, TextKey::fileActionRealPath);
    case FileAction::guidedPath:
        return textOf(media, TextKey::fileActionGuidedPath);
    case FileAction::relocate:
        return textOf(media, TextKey::fileActionRelocate);
    case FileAction::favorite:
        return textOf(media, isFavorite ? TextKey::removeFromFavorites : TextKey::addToFavorites);
    case FileAction::addPlaylist:
        return textOf(media, TextKey::addToPlaylist);
    case FileAction::removePlaylist:
        return textOf(media, TextKey::removeFromCurrentPlaylist);
    case FileAction::transferDetails:
        return textOf(media, TextKey::transferDetails);
    case FileAction::exportZip:
        return textOf(media, TextKey::exportAsZip);
    case FileAction::diagnostics:
        return textOf(media, TextKey::copyTransferDiagnostics);
    case FileAction::remove:
        return textOf(media, TextKey::delete_);
    }
    return {};
}

// Takes one snapshot of the library's state, which decides both the rows and their labels. It is
// not refreshed while the sheet is open, so a later step that needs the current state asks the
// facade again, as toggleFavorite() does.
FileActionFacts factsFor(MediaFacade& media, const MediaFileRef& file, const std::optional<std::string>& playlistId) {
    FileActionFacts facts;
    facts.isFavorite = media.isFavoriteFile(file.id);
    if (playlistId) {
        // An id that yields no playlist makes the fact false, just as a playlist without the file
        // does.
        const std::optional<MediaPlaylist> playlist = media.playlistById(*playlistId);
        facts.currentPlaylistHoldsFile =
            playlist && std::find(playlist->fileIds.begin(), playlist->fileIds.end(), file.id) != playlist->fileIds.end();
    }
    facts.transferDiagnosticsEnabled = media.transferDiagnosticsEnabled();
    facts.libraryHoldsFile = media.libraryHoldsFile(file.id);
    // The application always has its cloud drives; the picker offers to add an account when none exists.
    facts.cloudDrivesAvailable = true;
    return facts;
}

// An exception and a plain false end in the same failure notice; the exception is also logged,
// since the notice does not carry its text. Catching it here keeps it from passing into the
// awaiting show().
QCoro::Task<> relocate(QPointer<QWidget> view, QPointer<MediaFacade> media, std::string fileId) {
    bool relocated = false;
    try {
        relocated = co_await media->relocateMediaFile(std::move(fileId));
    } catch (const std::exception& error) {
        qCWarning(lcFileActionMenu) << "relocating failed:" << error.what();
    }
    notice(view, media, relocated ? TextKey::fileRelocateSuccess : TextKey::fileRelocateFailed);
}

// Told from what the toggle left, not from what was asked: a record that went meanwhile is no
// favourite, and one that was never there was not added.
QCoro::Task<> toggleFavorite(QPointer<QWidget> view, QPointer<MediaFacade> media, std::string fileId, bool wasFavorite) {
    // The id is passed without a move because it is needed again below, to ask whether the library
    // holds the file.
    const bool favorite = co_await media->toggleFavoriteFile(fileId);
    if (!media) {
        co_return;
    }
    // A toggle that returns true tells of an addition. With false, a file that was a favourite
    // tells of a removal, and one that was not and is missing from the library tells of the
    // failure. If the library still holds the file, false keeps the removal text even when
    // wasFavorite was false, which can happen when the mark changed while the menu was open.
    TextKey told = TextKey::removedFromFavorites;
    if (favorite) {
        told = TextKey::addedToFavorites;
    } else if (!wasFavorite && !media->libraryHoldsFile(fileId)) {
        told = TextKey::addToFavoritesFailed;
    }
    notice(view, media, told);
}

// An empty result is passed on as well, so showZipExportResult() is called for either outcome and
// is skipped only when the view or the facade is gone.
QCoro::Task<> exportZip(QPointer<QWidget> view, QPointer<MediaFacade> media, TransferMessage message) {
    const std::optional<ExportedArchive> archive = co_await media->exportMessageAsZip(std::move(message));
    if (view && media) {
        showZipExportResult(view, mediaTexts(*media), archive);
    }
}

} // namespace

// The facade is read only before the wait, so unlike the menus this keeps no QPointer to it. The
// callers here check that the view and the facade are alive before they start it.
QCoro::Task<> FileActionMenu::showDeleteLocalRecordSuccess(QWidget* context, MediaFacade& media) {
    auto* dialog = new AppDialog(context, QString());
    dialog->setObjectName(QStringLiteral("deleteLocalRecordSuccess"));
    // The dialog is created with an empty title, so the title label is hidden where one is found;
    // the message below carries the whole text.
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))) {
        title->hide();
    }
    auto* content = new PlainTextLabel(textOf(media, TextKey::deleteLocalRecordSuccess), dialog);
    content->setObjectName(QStringLiteral("dialogMessage"));
    content->setWordWrap(true);
    dialog->contentLayout().addWidget(content);
    dialog->addClosingAction(textOf(media, TextKey::done), QStringLiteral("dialogDone"), QDialog::Accepted,
                             AppDialog::ActionRole::primary);
    co_await dialog->run();
}

// The strings are glyph names and not texts for the user, so they do not go through the translated
// texts. As in labelOf(), only the favourite row has two forms, and an added action needs a case
// here too.
QString FileActionMenu::glyphOf(FileAction action, bool isFavorite) {
    switch (action) {
    case FileAction::view:
        return QStringLiteral("visibility");
    case FileAction::share:
        return QStringLiteral("share");
    case FileAction::uploadDrive:
        return QStringLiteral("cloud_upload");
    case FileAction::realPath:
        return QStringLiteral("folder");
    case FileAction::guidedPath:
        return QStringLiteral("map");
    case FileAction::relocate:
        return QStringLiteral("sync");
    case FileAction::favorite:
        return isFavorite ? QStringLiteral("heart_broken") : QStringLiteral("favorite_border");
    case FileAction::addPlaylist:
        return QStringLiteral("library_music");
    case FileAction::removePlaylist:
        return QStringLiteral("remove_circle_outline");
    case FileAction::transferDetails:
        return QStringLiteral("format_list_bulleted");
    case FileAction::exportZip:
        return QStringLiteral("archive");
    case FileAction::diagnostics:
        return QStringLiteral("content_paste");
    case FileAction::remove:
        return QStringLiteral("delete");
    }
    return {};
}

QCoro::Task<> FileActionMenu::show(QWidget* context, MediaFacade& media, FileActionContext kind, MediaFileRef file,
                                   FileActionMenuOptions options) {
    // Without a view there is nothing to show the sheet over, so the coroutine ends before it
    // reads the facade.
    if (context == nullptr) {
        co_return;
    }
    QPointer<QWidget> view(context);
    // Up to the first co_await the media reference is used directly; after it only this pointer
    // is, since the reference would dangle if the facade were destroyed while the sheet is open.
    QPointer<MediaFacade> alive(&media);
    const FileActionFacts facts = factsFor(media, file, options.currentPlaylistId);
    const FileActionRequest request{kind, file, options.currentPlaylistId, options.sourceMessage, facts};

    auto* sheet = new ActionSheet(*context, media.effectiveBrightness(), QStringLiteral("fileActionMenu"));
    sheet->addTitle(QString::fromStdString(file.displayName));
    // Rows are added in the order the rules return them, and a disabled action still gets its row.
    for (const OfferedFileAction& offered : offeredFileActions(request)) {
        ActionSheet::RowOptions row;
        row.danger = offered.action == FileAction::remove;
        row.enabled = offered.enabled;
        // The enumerator's name serves as the row id, and parseEnum() turns it back into the
        // action once the sheet has closed.
        sheet->addRow(QString::fromLatin1(enumName(offered.action)), glyphOf(offered.action, facts.isFavorite),
                      labelOf(media, offered.action, facts.isFavorite), row);
    }
    const std::optional<std::string> chosen = co_await sheet->run();
    const std::optional<FileAction> action = chosen ? parseEnum<FileAction>(*chosen) : std::nullopt;
    // Ends here on dismissal, on an id that names no action, and when the view or the facade went
    // while the sheet was open.
    if (!action || !view || !alive) {
        co_return;
    }
    // A branch may move from the file and the options because just one of them runs and nothing
    // reads them afterwards.
    switch (*action) {
    case FileAction::view:
        co_await MediaFileOperations::openMediaFile(view, *alive, std::move(file));
        break;
    case FileAction::share:
        co_await MediaFileOperations::shareLibraryFile(view, *alive, std::move(file));
        break;
    case FileAction::uploadDrive:
        // The drive upload and the transfer details belong to other features: the scope above the
        // view has their facades.
        if (const AppFacades* facades = AppScope::findFacades(view)) {
            co_await uploadLibraryFileToDrive(view, facades->cloud, std::move(file));
        }
        break;
    case FileAction::realPath:
    case FileAction::guidedPath:
        // Both path rows open the same sheet; the last argument is true only for the guided one.
        co_await PathInfoSheet::show(view, *alive, std::move(file), *action == FileAction::guidedPath);
        break;
    case FileAction::relocate:
        co_await relocate(view, alive, std::move(file.id));
        break;
    case FileAction::favorite:
        // Passes on the favourite state read before the menu opened, which toggleFavorite() needs
        // to tell a removal from a failed addition.
        co_await toggleFavorite(view, alive, std::move(file.id), facts.isFavorite);
        break;
    case FileAction::addPlaylist: {
        // The picker takes a list of ids, so this file goes in as a list of one. The current
        // playlist stays optional and may be absent.
        std::vector<std::string> ids{file.id};
        co_await PlaylistPickerSheet::show(view, *alive, std::move(ids), std::move(options.currentPlaylistId));
        break;
    }
    case FileAction::removePlaylist:
        // The optional can be dereferenced because offeredFileActions() offers this row only in
        // the playlist context with a playlist id. Loosening that rule would need a check here.
        co_await alive->removeFileFromPlaylist(std::move(*options.currentPlaylistId),
                                                                         std::move(file.id));
        break;
    // The source message is set in this branch and the next two, as the rules offer transfer
    // details, the ZIP export and diagnostics only for a request with a message.
    case FileAction::transferDetails:
        if (const AppFacades* facades = AppScope::findFacades(view)) {
            co_await TransferDetailsSheet::show(view, *facades, std::move(*options.sourceMessage));
        }
        break;
    case FileAction::exportZip:
        co_await exportZip(view, alive, std::move(*options.sourceMessage));
        break;
    case FileAction::diagnostics:
        copyTransferDiagnostics(view, *options.sourceMessage);
        break;
    case FileAction::remove:
        // The chooser works out its own choices, so it is given the context and the options, not
        // the facts read above.
        co_await showDeleteChooser(view, *alive, kind, std::move(options.currentPlaylistId), std::move(file),
                                   std::move(options.sourceMessage));
        break;
    }
}

// Asks for the kind of deletion, carries it out, then confirms it with a dialog. Only deleting the
// local file asks a second question first, and only removal from a playlist goes without the
// dialog afterwards.
QCoro::Task<> FileActionMenu::showDeleteChooser(QWidget* context, MediaFacade& media, FileActionContext kind,
                                                std::optional<std::string> currentPlaylistId, MediaFileRef file,
                                                std::optional<TransferMessage> sourceMessage) {
    if (context == nullptr) {
        co_return;
    }
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    auto* sheet =
        new ActionSheet(*context, media.effectiveBrightness(), QStringLiteral("fileDeleteChooser"));
    sheet->addTitle(textOf(media, TextKey::delete_));
    // Asks the library again instead of taking over the facts of show(), so the choices follow the
    // state at the moment the chooser opens.
    const std::vector<FileDeleteIntent> choices = fileDeleteChoices(kind, currentPlaylistId.has_value(), file,
                                                                    sourceMessage.has_value(),
                                                                    media.libraryHoldsFile(file.id));
    // The row ids written here are the strings compared after the wait, so renaming one means
    // changing both places. deleteRecord is not compared: it is what remains for the last
    // branches.
    for (const FileDeleteIntent intent : choices) {
        switch (intent) {
        case FileDeleteIntent::deleteRecord:
            sheet->addRow(QStringLiteral("deleteRecord"), QStringLiteral("delete_outline"),
                          textOf(media, TextKey::deleteRecordOnly), {});
            break;
        case FileDeleteIntent::removeFromPlaylist:
            sheet->addRow(QStringLiteral("removeFromPlaylist"), QStringLiteral("remove_circle_outline"),
                          textOf(media, TextKey::removeFromCurrentPlaylist), {});
            break;
        case FileDeleteIntent::deleteLocalFileAndRecords:
            sheet->addRow(QStringLiteral("deleteLocalFileAndRecords"), QStringLiteral("delete_forever"),
                          textOf(media, TextKey::deleteLocalFileAndRecords), {.danger = true});
            break;
        }
    }
    const std::optional<std::string> chosen = co_await sheet->run();
    // Dismissing the sheet, or losing the view or the facade meanwhile, leaves everything
    // undeleted.
    if (!chosen || !view || !alive) {
        co_return;
    }
    if (*chosen == "deleteLocalFileAndRecords") {
        // Named: GCC 12 may destroy the temporaries of an awaited call twice.
        const QString title = textOf(*alive, TextKey::deleteLocalFileAndRecords);
        // A file the user picked to send stays: the question promises only what the delete does.
        const QString question =
            textOf(*alive, alive->deletingKeepsFile(file.id) ? TextKey::deleteSentFileConfirm
                                                                                      : TextKey::deleteLocalFileConfirm);
        const QString cancel = textOf(*alive, TextKey::cancel);
        const QString confirm = textOf(*alive, TextKey::delete_);
        const bool confirmed = co_await confirmAction(view, title, question, cancel, confirm, true);
        // The question is a second wait, so both pointers are checked again along with the answer.
        // Nothing has been deleted up to here.
        if (!confirmed || !view || !alive) {
            co_return;
        }
        // The id can be moved now, as deletingKeepsFile() has already used it to pick the
        // question.
        const MediaDeleteOutcome outcome = co_await alive->deleteMediaLocalFile(std::move(file.id));
        if (outcome == MediaDeleteOutcome::fileKept) {
            notice(view, alive, TextKey::deleteLocalFileFailed);
        }
        if (outcome != MediaDeleteOutcome::deleted) {
            co_return; // nothing was deleted: no success to confirm
        }
    } else if (*chosen == "removeFromPlaylist") {
        // This row is offered only when the playlist id is set, which makes the dereference valid.
        co_await alive->removeFileFromPlaylist(std::move(*currentPlaylistId),
                                                                         std::move(file.id));
        co_return; // no success dialog for a playlist entry
    } else if (sourceMessage) {
        co_await alive->deleteMessage(std::move(*sourceMessage));
    } else {
        co_return; // a record to delete needs its message
    }
    // Reached after a deleted file or a deleted message. The deletion stands even if the view has
    // gone meanwhile; only the dialog is left out.
    if (view && alive) {
        co_await showDeleteLocalRecordSuccess(view, *alive);
    }
}

// Unlike the file menu this one has two fixed rows and consults no rules. Deleting starts as soon
// as its row is chosen, without a further question.
QCoro::Task<> FileActionMenu::showForTextMessage(QWidget* context, MediaFacade& media, TransferMessage message) {
    if (context == nullptr) {
        co_return;
    }
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    auto* sheet = new ActionSheet(*context, media.effectiveBrightness(), QStringLiteral("textMessageMenu"));
    sheet->addRow(QStringLiteral("copy"), QStringLiteral("content_copy"), textOf(media, TextKey::copy), {});
    sheet->addRow(QStringLiteral("delete"), QStringLiteral("delete"), textOf(media, TextKey::deleteRecord),
                  {.danger = true});
    const std::optional<std::string> chosen = co_await sheet->run();
    if (!chosen || !view || !alive) {
        co_return;
    }
    if (*chosen == "copy") {
        // A message without text puts an empty string on the clipboard instead of failing on the
        // missing value.
        QGuiApplication::clipboard()->setText(QString::fromStdString(message.text.value_or(std::string())));
        notice(view, alive, TextKey::copied);
        co_return;
    }
    // With copy handled above, delete is the only row left, so its id is not compared. A third row
    // would need its own branch before this line.
    co_await alive->deleteMessage(std::move(message));
    if (view && alive) {
        co_await showDeleteLocalRecordSuccess(view, *alive);
    }
}

} // namespace vantrel
