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

#include "app/app_state.h"
#include "app/media_library_operations.h"
#include "platform/file_selection_service.h"
#include "screens/cloud/cloud_media_links.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/media/file_actions/action_sheet.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

Q_LOGGING_CATEGORY(lcMediaImport, "vantrel.screens.import")

namespace vantrel {

namespace {

// The key of a drive's row in the source sheet: this and the account's id.
constexpr std::string_view kCloudSourcePrefix = "cloud:";

// The answers of the same-file dialog, as its results.
enum DuplicateChoice { useExisting = 1, keepNewCopy = 2, skip = 3 };

QString textOf(AppState& state, TextKey key) {
    return desktopShellText(desktopShellTexts(state), key);
}

// The dialog's texts are fixed, the same in every language.
QCoro::Task<int> askDuplicateChoice(QWidget* context, const MediaFileRef& existing) {
    auto* dialog = new AppDialog(context, QStringLiteral("发现相同文件"));
    dialog->setObjectName(QStringLiteral("duplicateDialog"));
    auto* message =
        new PlainTextLabel(QStringLiteral("媒体库已有「") + QString::fromStdString(existing.displayName) +
                               QStringLiteral("」。"),
                           dialog);
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    dialog->contentLayout().addWidget(message);
    dialog->addClosingAction(QStringLiteral("使用已有"), QStringLiteral("useExisting"), useExisting);
    dialog->addClosingAction(QStringLiteral("保留新副本"), QStringLiteral("keepNewCopy"), keepNewCopy);
    dialog->addClosingAction(QStringLiteral("取消"), QStringLiteral("cancelDuplicate"), skip);
    co_return co_await dialog->run();
}

QCoro::Task<std::optional<std::string>> askSource(QWidget* context, AppState& state) {
    QPointer<QWidget> view(context);
    QPointer<AppState> alive(&state);
    QCoro::Task<std::vector<CloudImportSource>> loading = cloudImportSources(state);
    const std::vector<CloudImportSource> drives = co_await std::move(loading);
    if (!view || !alive) {
        co_return std::nullopt;
    }
    auto* sheet = new ActionSheet(*view, state.settings().effectiveBrightness(), QStringLiteral("importSourceSheet"));
    sheet->addRow(QStringLiteral("reference"), QStringLiteral("description"), textOf(state, TextKey::importAsReference),
                  {.subtitle = textOf(state, TextKey::importAsReferenceHint)});
    sheet->addRow(QStringLiteral("album_photos"), QStringLiteral("photo"), textOf(state, TextKey::importFromAlbumPhotos),
                  {.subtitle = textOf(state, TextKey::importFromAlbumPhotosHint)});
    sheet->addRow(QStringLiteral("album_videos"), QStringLiteral("movie"), textOf(state, TextKey::importFromAlbumVideos),
                  {.subtitle = textOf(state, TextKey::importFromAlbumVideosHint)});
    for (const CloudImportSource& drive : drives) {
        sheet->addRow(QString::fromStdString(std::string(kCloudSourcePrefix) + drive.accountId), drive.glyph,
                      drive.title, {.subtitle = drive.subtitle});
    }
    if (drives.empty()) {
        sheet->addRow(QStringLiteral("noCloudAccount"), QStringLiteral("cloud"), QStringLiteral("暂无云盘账号"),
                      {.enabled = false, .subtitle = QStringLiteral("请先在「云盘」页添加账号")});
    }
    co_return co_await sheet->run();
}

// The files chosen in a drive's browser and downloaded, as picked files of their length on disk.
QCoro::Task<std::vector<SelectedTransferFile>> pickFromDrive(QWidget* context, AppState& state, std::string accountId) {
    QCoro::Task<std::vector<CloudPickedFile>> picking = pickFilesFromDrive(context, state, std::move(accountId));
    std::vector<CloudPickedFile> downloaded = co_await std::move(picking);
    std::vector<SelectedTransferFile> files;
    for (CloudPickedFile& picked : downloaded) {
        const qint64 bytes = QFileInfo(QString::fromStdString(picked.localPath)).size();
        files.push_back(SelectedTransferFile{.path = std::move(picked.localPath),
                                             .name = std::move(picked.displayName),
                                             .bytes = bytes});
    }
    co_return files;
}

FileSelectionKind pickerKindOf(const std::string& source) {
    if (source == "album_photos") {
        return FileSelectionKind::image;
    }
    if (source == "album_videos") {
        return FileSelectionKind::video;
    }
    return FileSelectionKind::file;
}

} // namespace

QCoro::Task<> MediaImportFlow::run(QWidget* context, AppState& state, MediaImportOptions options) {
    if (context == nullptr) {
        co_return;
    }
    QPointer<QWidget> view(context);
    QPointer<AppState> alive(&state);
    const std::optional<std::string> source = co_await askSource(context, state);
    if (!source || !view || !alive) {
        co_return;
    }
    const FileSelectionService picker(alive->services().messenger);
    std::vector<SelectedTransferFile> picked;
    if (source->starts_with(kCloudSourcePrefix)) {
        picked = co_await pickFromDrive(view, *alive, source->substr(kCloudSourcePrefix.size()));
    } else {
        try {
            picked = co_await picker.pickFiles(pickerKindOf(*source));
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
        MediaLibraryOperations& library = alive->mediaLibraryOperations();
        std::optional<ImportLocalMediaOutcome> outcome =
            co_await library.importLocalMedia(file.bytes, file.name, file.path, file.bookmarkBase64);
        if (!view || !alive || !outcome) {
            continue; // a copy that failed is logged where it happened; the others go on
        }
        std::optional<MediaFileRef> record = outcome->createdFile();
        if (const std::optional<MediaFileRef>& existing = outcome->existingFile()) {
            const int choice = co_await askDuplicateChoice(view, *existing);
            if (!view || !alive) {
                co_return;
            }
            if (choice == useExisting) {
                record = existing;
            } else if (choice == keepNewCopy) {
                std::optional<ImportLocalMediaOutcome> copy = co_await alive->mediaLibraryOperations().importLocalMedia(
                    file.bytes, file.name, file.path, file.bookmarkBase64, true);
                if (!alive || !copy) {
                    continue;
                }
                record = copy->createdFile();
            }
        }
        if (!record || !alive) {
            continue;
        }
        if (options.addToFavorites && !alive->mediaLibraryOperations().isFavoriteFile(record->id)) {
            co_await alive->mediaLibraryOperations().toggleFavoriteFile(record->id);
        }
        if (options.playlistId && alive) {
            co_await alive->mediaLibraryOperations().addFileToPlaylist(*options.playlistId, record->id);
        }
        ++imported;
    }
    if (view && alive) {
        showNotice(view, QString::fromStdString(desktopShellTexts(*alive).importMediaResult(imported)));
    }
}

} // namespace vantrel
