/*
 * Lets the user put a set of files into a playlist through a dialog that ends with a result code.
 * A picked row or a newly created playlist becomes the target, and the files it lacks are then
 * added one at a time, with a single notice at the end for success or failure. Cancelling the name
 * prompt builds the picker again, while closing the picker ends the flow silently. The parent
 * widget and the media facade can both vanish while the coroutine is suspended, so both are held
 * in QPointers and tested again after a wait.
 */
#include "screens/media/playlist_picker_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/media/media_text.h"
#include "screens/media/playlist_name_dialog.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/layout_sized_button.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kMaxWidth = 420;
constexpr int kMaxListHeight = 400;
// The custom result codes start above QDialog::Rejected (0) and QDialog::Accepted (1), so a
// cancelled dialog cannot be mistaken for a choice.
constexpr int kNewPlaylist = 2;
constexpr int kPickedPlaylist = 3;


// One playlist row of the picker: a music icon, the name over the item count and, when it holds every
// file already, the "Already in playlist" mark (the row is then disabled).
QPushButton* playlistRow(const MediaPlaylist& playlist, bool full, const AppLocalizations& texts,
                         const AppColorSet& colors, QWidget* parent) {
    auto* row = new LayoutSizedButton(56, parent);
    row->setObjectName("pickerPlaylistRow");
    row->setProperty("playlistId", QString::fromStdString(playlist.id));
    row->setEnabled(!full);
    row->setCursor(Qt::PointingHandCursor);
    // HexArgb keeps the alpha of the hover colour, which a plain name() would drop.
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px;"
                                      " padding: 0; text-align: left; }"
                                      "QPushButton:hover { background: %1; }")
                           .arg(QColor::fromRgba(colors.capsule).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* icon = new PlainTextLabel(QStringLiteral("library_music"), row);
    icon->setStyleSheet(QStringLiteral("font-family: 'Material Icons'; font-size: 26px; color: %1;")
                            .arg(QColor::fromRgba(AppColors::kAccent).name()));
    auto* name = new DesktopShellElidedLabel(row);
    name->setObjectName("pickerPlaylistName");
    name->setFullText(QString::fromStdString(playlist.name));
    name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;")
                            .arg(QColor::fromRgba(full ? colors.disabledText : colors.text).name()));
    auto* count = new PlainTextLabel(
        QString::fromStdString(texts.playlistItemCount(std::int64_t(playlist.fileIds.size()))), row);
    count->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(colors.secondaryText).name()));
    auto* texts_ = new QVBoxLayout;
    texts_->setSpacing(2);
    texts_->addWidget(name);
    texts_->addWidget(count);
    layout->addWidget(icon);
    layout->addSpacing(8);
    layout->addLayout(texts_, 1);
    if (full) {
        auto* mark = new PlainTextLabel(qText(texts, TextKey::alreadyInPlaylist), row);
        mark->setObjectName("alreadyInPlaylist");
        mark->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(colors.secondaryText).name()));
        layout->addWidget(mark);
    }
    // The labels cover most of the button and would take the hover and the clicks themselves. This
    // has to run after the optional mark is created, or the mark would be left out.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return row;
}

// Adds the files the playlist does not hold yet, one after another. Failed when the library refused
// one of them (the playlist or the file is gone).
QCoro::Task<PlaylistPickerSheet::AddOutcome> addMissingFiles(MediaFacade& media, MediaPlaylist playlist,
                                                             std::vector<std::string> fileIds) {
    // Each add suspends this coroutine, and the facade may be destroyed meanwhile, so it is
    // reached through this pointer and tested on every pass.
    QPointer<MediaFacade> alive(&media);
    bool failed = false;
    for (std::string& id : fileIds) {
        if (!alive) {
            co_return PlaylistPickerSheet::AddOutcome::failed;
        }
        // The local copy of the playlist also records what was just added, so a repeated id is
        // sent once: with "a" held and a, b, b requested, only the first b reaches the library.
        if (std::find(playlist.fileIds.begin(), playlist.fileIds.end(), id) != playlist.fileIds.end()) {
            continue;
        }
        // The id is moved into the call below, so a copy is kept to record it afterwards.
        const std::string added = id;
        std::string playlistId = playlist.id; // named: GCC 12 may destroy awaited temporaries twice
        if (co_await alive->addFileToPlaylist(std::move(playlistId), std::move(id))) {
            playlist.fileIds.push_back(added);
        } else {
            // A refusal does not stop the loop or undo earlier adds: if the second of three files
            // is refused, the other two are still added and the outcome is failed.
            failed = true;
        }
    }
    co_return failed ? PlaylistPickerSheet::AddOutcome::failed : PlaylistPickerSheet::AddOutcome::added;
}

} // namespace

// Order and duplicates do not matter, only membership. An empty `fileIds` counts as held, which
// would disable every row of the picker.
bool PlaylistPickerSheet::holdsAll(const MediaPlaylist& playlist, const std::vector<std::string>& fileIds) {
    return std::all_of(fileIds.begin(), fileIds.end(), [&](const std::string& id) {
        return std::find(playlist.fileIds.begin(), playlist.fileIds.end(), id) != playlist.fileIds.end();
    });
}

QCoro::Task<> PlaylistPickerSheet::show(QWidget* parent, MediaFacade& media, std::vector<std::string> fileIds,
                                        std::optional<std::string> excludePlaylistId) {
    QPointer<QWidget> from(parent);
    QPointer<MediaFacade> alive(&media);
    // A further pass happens only when the name prompt gave no name. Each pass reads the texts,
    // colours and playlists afresh, so changes made in the meantime show up.
    while (from && alive) {
        const AppLocalizations texts = mediaTexts(*alive);
        const AppColorSet& colors = AppColors::colorSet(alive->effectiveBrightness());
        auto* dialog = new AppDialog(from, qText(texts, TextKey::addToPlaylist));
        dialog->setObjectName("playlistPicker");
        dialog->setMaximumWidth(kMaxWidth);
        dialog->setMinimumWidth(360);
        auto* newPlaylist = new QPushButton(QStringLiteral("+  ") + qText(texts, TextKey::newPlaylist), dialog);
        newPlaylist->setObjectName("pickerNewPlaylist");
        newPlaylist->setFlat(true);
        newPlaylist->setCursor(Qt::PointingHandCursor);
        dialog->contentLayout().addWidget(newPlaylist, 0, Qt::AlignLeft);

        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        std::string picked;
        for (const MediaPlaylist& playlist : alive->mediaPlaylists()) {
            if (excludePlaylistId && playlist.id == *excludePlaylistId) {
                continue;
            }
            QPushButton* row = playlistRow(playlist, holdsAll(playlist, fileIds), texts, colors, list);
            // The click comes after the loop has moved on, so the id is captured by value.
            // `picked` can be captured by reference because it lives in the coroutine frame until
            // this pass ends, after the dialog has returned.
            QObject::connect(row, &QPushButton::clicked, dialog, [dialog, &picked, id = playlist.id] {
                picked = id;
                dialog->done(kPickedPlaylist);
            });
            rows->addWidget(row);
        }
        // Tested before the stretch is added, since a stretch counts as a layout item too. The
        // text also appears when the only playlist is the excluded one.
        if (rows->count() == 0) {
            auto* empty = new PlainTextLabel(qText(texts, TextKey::noPlaylistsYet), list);
            empty->setObjectName("noPlaylistsYet");
            empty->setWordWrap(true);
            empty->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.secondaryText).name()));
            rows->addWidget(empty);
        }
        rows->addStretch(1);
        auto* scroll = new QScrollArea(dialog);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(list);
        scroll->setMaximumHeight(kMaxListHeight);
        // Short lists are shown whole and long ones scroll: rows needing 120 px give a minimum of
        // 120, rows needing 900 px give 400. The rows must already be in place for the size hint
        // to count them.
        scroll->setMinimumHeight(std::min(kMaxListHeight, list->sizeHint().height()));
        dialog->contentLayout().addWidget(scroll);
        dialog->addClosingAction(qText(texts, TextKey::cancel), QStringLiteral("dialogCancel"), QDialog::Rejected);
        QObject::connect(newPlaylist, &QPushButton::clicked, dialog, [dialog] { dialog->done(kNewPlaylist); });

        const int result = co_await dialog->run();
        if (!from || !alive) {
            co_return;
        }
        std::optional<MediaPlaylist> target;
        if (result == kPickedPlaylist) {
            // Looked up again by id, because the playlist may have changed or gone while the
            // dialog was open. An empty result leads to the failure notice.
            target = alive->playlistById(picked);
        } else if (result == kNewPlaylist) {
            QString title = qText(texts, TextKey::newPlaylist);
            QString hint = qText(texts, TextKey::playlistNameHint);
            std::optional<std::string> name =
                co_await PlaylistNameDialog::ask(from, texts, std::move(title), std::move(hint));
            if (!from || !alive) {
                co_return;
            }
            if (!name) {
                continue; // no name: back to the picker
            }
            target = co_await alive->createMediaPlaylist(std::move(*name));
        } else {
            co_return;
        }
        AddOutcome outcome = AddOutcome::failed;
        // The facade is tested again because creating a playlist suspends too. If it is gone, the
        // outcome stays failed and the notice can still be shown from the local texts.
        if (target && alive) {
            std::vector<std::string> ids = fileIds;
            outcome = co_await addMissingFiles(*alive, std::move(*target), std::move(ids));
        }
        if (from) {
            showNotice(from, qText(texts, outcome == AddOutcome::added ? TextKey::addedToPlaylist
                                                                       : TextKey::addToPlaylistFailed));
        }
        co_return;
    }
}

} // namespace vantrel
