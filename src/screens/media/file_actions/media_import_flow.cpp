/*
 * Runs the import as one chain of waits: a sheet names the source, a picker or a drive's browser
 * delivers the files, and a loop imports them one after another. The sheet answers with a string
 * key whose prefix decides between the drive path and the host's pickers, and both fill the same
 * list. Within the loop a duplicate pauses for the user's choice before its record goes on to the
 * favourites or a playlist. The view and the facade are held in QPointers, since either may vanish
 * during a wait.
 */
#include "screens/media/file_actions/media_import_flow.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "platform/host_call_error.h"
#include "screens/cloud/cloud_media_links.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/media_text.h"
#include "screens/presentation/picker_failure.h"
#include "widgets/app_dialog.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

Q_LOGGING_CATEGORY(lcMediaImport, "vantrel.screens.import")

namespace vantrel {

namespace {

// The key of a drive's row in the source sheet: this and the account's id.
constexpr std::string_view kCloudSourcePrefix = "cloud:";

// The answers of the same-file dialog, as its results.
enum DuplicateChoice { useExisting = 1, keepNewCopy = 2, skip = 3 };

QString textOf(MediaFacade& media, TextKey key) {
    return qText(mediaTexts(media), key);
}

// Returns the number of the button that closed the dialog. MediaImportFlow::run compares it only
// with useExisting and keepNewCopy, so another result has the same effect as skip.
QCoro::Task<int> askDuplicateChoice(QWidget* context, MediaFacade& media, const MediaFileRef& existing) {
    auto* dialog = new AppDialog(context, textOf(media, TextKey::importDuplicateTitle));
    dialog->setObjectName(QStringLiteral("duplicateDialog"));
    // The name is put in once, as it is: a brace in it is no placeholder.
    const QString messageText = textOf(media, TextKey::importDuplicateMessage)
                                    .replace(QStringLiteral("{name}"), QString::fromStdString(existing.displayName));
    auto* message = new PlainTextLabel(messageText, dialog);
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    dialog->contentLayout().addWidget(message);
    dialog->addClosingAction(textOf(media, TextKey::importDuplicateUseExisting), QStringLiteral("useExisting"),
                             useExisting);
    dialog->addClosingAction(textOf(media, TextKey::importDuplicateKeepNewCopy), QStringLiteral("keepNewCopy"),
                             keepNewCopy);
    dialog->addClosingAction(textOf(media, TextKey::cancel), QStringLiteral("cancelDuplicate"), skip);
    co_return co_await dialog->run();
}

QCoro::Task<std::optional<std::string>> askSource(QWidget* context, MediaFacade& media) {
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    // The drives are the cloud's: the scope above the view has its facade.
    std::vector<CloudImportSource> drives;
    // Without facades above the view the list stays empty, and the sheet then shows the same
    // disabled row as for a user without drives.
    if (const AppFacades* facades = AppScope::findFacades(view)) {
        QCoro::Task<std::vector<CloudImportSource>> loading = cloudImportSources(facades->cloud);
        drives = co_await std::move(loading);
    }
    if (!view || !alive) {
        co_return std::nullopt;
    }
    auto* sheet = new ActionSheet(*view, media.effectiveBrightness(), QStringLiteral("importSourceSheet"));
    sheet->addRow(QStringLiteral("reference"), QStringLiteral("description"), textOf(media, TextKey::importAsReference),
                  {.subtitle = textOf(media, TextKey::importAsReferenceHint)});
    sheet->addRow(QStringLiteral("album_photos"), QStringLiteral("photo"), textOf(media, TextKey::importFromAlbumPhotos),
                  {.subtitle = textOf(media, TextKey::importFromAlbumPhotosHint)});
    sheet->addRow(QStringLiteral("album_videos"), QStringLiteral("movie"), textOf(media, TextKey::importFromAlbumVideos),
                  {.subtitle = textOf(media, TextKey::importFromAlbumVideosHint)});
    // The row key carries the account: an id of 42 gives "cloud:42", and MediaImportFlow::run cuts
    // the six characters of the prefix off again to get 42. The prefix also keeps an id from being
    // taken for one of the fixed keys.
    for (const CloudImportSource& drive : drives) {
        sheet->addRow(QString::fromStdString(std::string(kCloudSourcePrefix) + drive.accountId), drive.glyph,
                      drive.title, {.subtitle = drive.subtitle});
    }
    if (drives.empty()) {
        sheet->addRow(QStringLiteral("noCloudAccount"), QStringLiteral("cloud"),
                      textOf(media, TextKey::importNoCloudAccount),
                      {.enabled = false, .subtitle = textOf(media, TextKey::importNoCloudAccountHint)});
    }
    co_return co_await sheet->run();
}

// The files chosen in a drive's browser and downloaded, as picked files of their length on disk.
QCoro::Task<std::vector<SelectedTransferFile>> pickFromDrive(QWidget* context, std::string accountId) {
    const AppFacades* facades = AppScope::findFacades(context);
    if (facades == nullptr) {
        co_return {};
    }
    QCoro::Task<std::vector<CloudPickedFile>> picking =
        pickFilesFromDrive(context, facades->cloud, std::move(accountId));
    std::vector<CloudPickedFile> downloaded = co_await std::move(picking);
    std::vector<SelectedTransferFile> files;
    for (CloudPickedFile& picked : downloaded) {
        // The length is read while localPath still holds the path, since the next statement moves
        // it away. QFileInfo gives 0 for a file that does not exist.
        const qint64 bytes = QFileInfo(QString::fromStdString(picked.localPath)).size();
        files.push_back(SelectedTransferFile{.path = std::move(picked.localPath),
                                             .name = std::move(picked.displayName),
                                             .bytes = bytes});
    }
    co_return files;
}

// Maps the key of a fixed row to the host's picker. "reference" has no branch of its own and falls
// through to the plain file picker; drive keys are split off before this is called.
MediaImportPick pickOf(const std::string& source) {
    if (source == "album_photos") {
        return MediaImportPick::photos;
    }
    if (source == "album_videos") {
        return MediaImportPick::videos;
    }
    return MediaImportPick::files;
}

} // namespace

QCoro::Task<> MediaImportFlow::run(QWidget* context, MediaFacade& media, MediaImportOptions options) {
    if (context == nullptr) {
        co_return;
    }
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    const std::optional<std::string> source = co_await askSource(context, media);
    if (!source || !view || !alive) {
        co_return;
    }
    std::vector<SelectedTransferFile> picked;
    if (source->starts_with(kCloudSourcePrefix)) {
        picked = co_await pickFromDrive(view, source->substr(kCloudSourcePrefix.size()));
    } else {
        // After a failure picked is still empty, so the check below ends the flow. Only a
        // HostCallError, which pickerFailureKey turns into a text, is shown to the user; other
        // exceptions are just logged.
        try {
            picked = co_await alive->pickImportFiles(pickOf(*source));
        } catch (const HostCallError& error) {
            qCWarning(lcMediaImport) << "the file picker failed:" << error.what();
            if (view && alive) {
                showNotice(view, textOf(*alive, pickerFailureKey(error)));
            }
        } catch (const std::exception& error) {
            qCWarning(lcMediaImport) << "the file picker failed:" << error.what();
        }
    }
    if (picked.empty() || !view || !alive) {
        co_return;
    }
    int imported = 0;
    for (const SelectedTransferFile& file : picked) {
        if (!view || !alive) {
            co_return;
        }
        std::optional<ImportLocalMediaOutcome> outcome = co_await alive->importLocalMedia(file);
        // A vanished view or facade takes this way out too: the test at the top of the loop, or
        // the one after it, then ends the flow.
        if (!view || !alive || !outcome) {
            continue; // a copy that failed is logged where it happened; the others go on
        }
        std::optional<MediaFileRef> record = outcome->createdFile();
        if (const std::optional<MediaFileRef>& existing = outcome->existingFile()) {
            const int choice = co_await askDuplicateChoice(view, *alive, *existing);
            if (!view || !alive) {
                co_return;
            }
            // A reused record still goes through the favourites and playlist steps below. An
            // answer other than the two tested here leaves record as createdFile() gave it.
            if (choice == useExisting) {
                record = existing;
            } else if (choice == keepNewCopy) {
                // The second import of the same file passes true to get a copy despite the match.
                // Only the facade is tested afterwards: a finished copy still gets its favourite
                // or playlist entry when the view is gone, and the loop stops at the next file.
                std::optional<ImportLocalMediaOutcome> copy = co_await alive->importLocalMedia(file, true);
                if (!alive || !copy) {
                    continue;
                }
                record = copy->createdFile();
            }
        }
        if (!record || !alive) {
            continue;
        }
        // The call is a toggle, so the test has to come first: toggling a record that is already a
        // favourite, as a reused one may be, would take it out again.
        if (options.addToFavorites && !alive->isFavoriteFile(record->id)) {
            co_await alive->toggleFavoriteFile(record->id);
        }
        if (options.playlistId && alive) {
            co_await alive->addFileToPlaylist(*options.playlistId, record->id);
        }
        // Counts the records that got this far, reused ones included: one new file, one reused and
        // one failed copy give 2.
        ++imported;
    }
    if (view && alive) {
        showNotice(view, QString::fromStdString(mediaTexts(*alive).importMediaResult(imported)));
    }
}

} // namespace vantrel
