/*
 * Builds the icon and the popup menus of a media file row, and opens a file through the
 * application state. A menu's actions run after the call that built it has returned, so they work
 * on copied ids and records and hand their coroutines to the caller's TaskLifetime. That object is
 * captured by reference and has to live as long as the anchor, the context of the connections. A
 * history entry takes one of two paths: texts get a copy menu at once, while files first wait for
 * a library record. Opening ends in a notice when no message is found or the host opened nothing.
 */
#include "screens/media/media_file_row_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/media/playlist_picker_sheet.h"
#include "app/app_state.h"
#include "app/media_library_operations.h"
#include "state/conversations.h"
#include "widgets/asset_icon.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

// The switch has no default label, so a compiler can warn here when a kind is added without an
// icon.
std::string iconNameFor(MediaFileKind kind) {
    switch (kind) {
    case MediaFileKind::image:
        return "file.image";
    case MediaFileKind::video:
        return "file.video";
    case MediaFileKind::audio:
        return "file.audio";
    case MediaFileKind::folder:
        return "file.zip";
    case MediaFileKind::document:
    case MediaFileKind::file:
        break;
    }
    // Reached for documents and plain files, and for a value outside the enumeration.
    return "file.pdf";
}

} // namespace

QWidget* makeMediaFileThumbnail(const MediaFileRef& file, int side, QWidget* parent) {
    auto* icon = new AssetIcon(iconNameFor(file.kind), AssetIconStyle{.size = qreal(side), .tile = true}, parent);
    icon->setObjectName("mediaFileThumbnail");
    return icon;
}

// The add action is present for both places and passes currentPlaylistId on to the picker. The
// favourites test comes first, so a favourites row gets no playlist removal even when an id is
// given, and a playlist row without an id gets the add action alone.
void showMediaFileMenu(QWidget* anchor, AppState& state, const MediaFileRef& file, MediaFilePlace place,
                       std::optional<std::string> currentPlaylistId, const TaskLifetime& tasks) {
    const AppLocalizations texts = desktopShellTexts(state);
    auto* menu = new QMenu(anchor);
    menu->setObjectName("mediaFileMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AppState> alive(&state);
    // The picker is shown over the window, not over the row's own widget. The window is guarded as
    // well, because it may be gone by the time the action is triggered.
    QPointer<QWidget> from(anchor->window());
    // Copied because `file` is a reference that need not outlive this call, while the actions run
    // later.
    const std::string id = file.id;
    QAction* add = menu->addAction(desktopShellText(texts, TextKey::addToPlaylist));
    add->setObjectName("addToPlaylistAction");
    QObject::connect(add, &QAction::triggered, anchor, [&tasks, alive, from, id, currentPlaylistId] {
        if (alive && from) {
            tasks.start(PlaylistPickerSheet::show(from, *alive, {id}, currentPlaylistId));
        }
    });
    if (place == MediaFilePlace::favorites) {
        QAction* remove = menu->addAction(desktopShellText(texts, TextKey::removeFromFavorites));
        remove->setObjectName("removeFromFavoritesAction");
        QObject::connect(remove, &QAction::triggered, anchor, [&tasks, alive, id] {
            if (alive) {
                tasks.start(alive->mediaLibraryOperations().toggleFavoriteFile(id));
            }
        });
    } else if (currentPlaylistId) {
        // This branch is taken only when the optional holds a value, which the dereference in the
        // capture below relies on.
        QAction* remove = menu->addAction(desktopShellText(texts, TextKey::removeFromCurrentPlaylist));
        remove->setObjectName("removeFromPlaylistAction");
        QObject::connect(remove, &QAction::triggered, anchor, [&tasks, alive, id, playlist = *currentPlaylistId] {
            if (alive) {
                tasks.start(alive->mediaLibraryOperations().removeFileFromPlaylist(playlist, id));
            }
        });
    }
    // popup() returns at once, unlike exec(), so the menu lives on the heap and deletes itself
    // when it closes. The point is the anchor's lower left corner.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

namespace {

// The message is taken by value and the pointers are guarded, since the coroutine goes on after
// its caller has returned. `state` is used before the first wait, so it must be alive at the call.
QCoro::Task<> showHistoryFileMenu(QPointer<QWidget> anchor, QPoint at, QPointer<AppState> state,
                                  TransferMessage message, const TaskLifetime& tasks) {
    std::optional<MediaFileRef> record = co_await state->mediaLibraryOperations().ensureMediaFileFromMessage(std::move(message));
    // The wait may outlast the widget or the state, so both are tested again before use. Without a
    // record the task ends with no menu and no notice.
    if (!record || !anchor || !state) {
        co_return;
    }
    const AppLocalizations texts = desktopShellTexts(*state);
    auto* menu = new QMenu(anchor);
    menu->setObjectName("historyEntryMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* open = menu->addAction(desktopShellText(texts, TextKey::open));
    open->setObjectName("openAction");
    // Read once, for the label. The action calls the same toggle in both cases.
    const bool favorite = state->mediaLibraryOperations().isFavoriteFile(record->id);
    QAction* toggle = menu->addAction(desktopShellText(texts, favorite ? TextKey::removeFromFavorites : TextKey::addToFavorites));
    toggle->setObjectName("favoriteAction");
    QAction* add = menu->addAction(desktopShellText(texts, TextKey::addToPlaylist));
    add->setObjectName("addToPlaylistAction");
    // The actions copy what they need from the record, because the coroutine and its locals end
    // right after popup(), before an action can be triggered.
    QObject::connect(open, &QAction::triggered, anchor, [&tasks, anchor, state, file = *record] {
        if (anchor && state) {
            tasks.start(openMediaFile(anchor, *state, file));
        }
    });
    QObject::connect(toggle, &QAction::triggered, anchor, [&tasks, state, id = record->id] {
        if (state) {
            tasks.start(state->mediaLibraryOperations().toggleFavoriteFile(id));
        }
    });
    QObject::connect(add, &QAction::triggered, anchor, [&tasks, anchor, state, id = record->id] {
        if (anchor && state) {
            tasks.start(PlaylistPickerSheet::show(anchor, *state, {id}));
        }
    });
    menu->popup(at);
}

} // namespace

void showHistoryEntryMenu(QWidget* anchor, QPoint at, AppState& state, TransferMessage message,
                          const TaskLifetime& tasks) {
    // The message is moved into the coroutine, so this branch has to return before the code below
    // reads it.
    if (message.kind != TransferKind::text && message.kind != TransferKind::clipboard) {
        tasks.start(showHistoryFileMenu(anchor, at, &state, std::move(message), tasks));
        return;
    }
    const AppLocalizations texts = desktopShellTexts(state);
    auto* menu = new QMenu(anchor);
    menu->setObjectName("historyEntryMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(desktopShellText(texts, TextKey::copy));
    copy->setObjectName("copyAction");
    const QString copied = desktopShellText(texts, TextKey::messageCopied);
    // The raw anchor is valid here because it is also the connection's context: when it is
    // destroyed, the connection goes with it. A message without text puts an empty string on the
    // clipboard.
    QObject::connect(copy, &QAction::triggered, anchor, [anchor, copied, text = message.text.value_or(std::string())] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        showNotice(anchor, copied);
    });
    menu->popup(at);
}

QCoro::Task<> openMediaFile(QWidget* from, AppState& state, MediaFileRef file) {
    QPointer<QWidget> view(from);
    QPointer<AppState> alive(&state);
    // Looked up before the wait, while the reference to the state is known to be valid.
    const QString failed = desktopShellText(desktopShellTexts(state), TextKey::cannotOpenFile);
    bool opened = false;
    // The record's id doubles as the message id. When no message has it, `opened` stays false and
    // the notice follows without any wait.
    if (std::optional<TransferMessage> message = state.conversations().findMessageById(file.id)) {
        opened = co_await state.openMessageFile(std::move(*message));
    }
    if (!opened && view && alive) {
        showNotice(view, failed);
    }
}

QCoro::Task<> playMediaFile(QWidget* from, AppState& state, MediaFileRef file,
                            [[maybe_unused]] std::vector<MediaFileRef> queue) {
    co_await openMediaFile(from, state, std::move(file));
}

bool isPlayableMediaFile(const MediaFileRef& file) {
    return file.kind == MediaFileKind::audio || file.kind == MediaFileKind::video;
}

} // namespace vantrel
