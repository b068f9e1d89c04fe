/*
 * Runs what a user can do with a conversation message: open, reveal, add to a playlist, favourite,
 * copy, recall and delete. The waiting actions are coroutines with a common pattern: they take a
 * held copy of the facades and a guarded pointer to the anchor before the first wait, and check
 * them again before using them afterwards. Messages come in by value, so they live in the
 * coroutine however long a dialog stays open. The context menu at the end builds its items from
 * the same functions and starts the waiting ones as tasks.
 */
#include "screens/desktop/conversation/desktop_conversation_message_actions.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/playlist_picker_sheet.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "models/media_format_utils.h"
#include "screens/desktop/desktop_facades.h"
#include "theme/app_colors.h"
#include "utils/task_lifetime.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

constexpr int kMenuIconSize = 18;

// Looks the texts up from the settings on each call, so a notice after a long wait uses the
// language set by then.
QString textOf(const AppFacades& facades, TextKey key) {
    return desktopShellText(desktopShellTexts(facades.settings), key);
}

// Does nothing once the anchor or the application is gone, so callers can use it right after a
// wait without checks of their own.
void noticeIfShown(const QPointer<QWidget>& anchor, const DesktopFacades& facades, TextKey key) {
    if (anchor && facades) {
        showNotice(anchor, textOf(*facades, key));
    }
}

// An object that lives while the file is a favourite: it goes at the first change that leaves it none.
QObject* watchWhileFavorite(MediaFacade& media, const std::string& fileId) {
    // Being a child of the media facade, the watch also goes when the facade does. It is the
    // context of the connection too, so its deletion ends the connection.
    auto* watch = new QObject(&media);
    QObject::connect(&media, &MediaFacade::changed, watch, [watch, &media, fileId] {
        if (!media.isFavoriteFile(fileId)) {
            watch->deleteLater();
        }
    });
    return watch;
}

// The facades held across the waits of an action: empty once the application is gone.
DesktopFacades held(const AppFacades& facades) {
    DesktopFacades alive;
    alive.reset(facades);
    return alive;
}

} // namespace

QCoro::Task<> openMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message,
                              PlayableMessageRule playable) {
    // Taken before the first wait: `facades` is a reference, and the caller's object need not
    // outlive the suspension.
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    const bool mediaKind = message.kind == TransferKind::video || message.kind == TransferKind::audio;
    // effectiveKind asks isPlayableChatMedia(), messageKind looks at the kind alone. A plain file
    // named like a song therefore skips the player under messageKind and goes straight to the
    // system's application.
    if (playable == PlayableMessageRule::effectiveKind ? isPlayableChatMedia(message) : mediaKind) {
        // The message is passed on without a move because the fallback below still needs it.
        const bool played = co_await MediaFileOperations::openChatMessageMedia(anchor, alive->media, message);
        // Ends here when the player took the file, and also when the view or application went
        // during the wait; otherwise a failed playback falls through to the system's application.
        if (played || !view || !alive) {
            co_return;
        }
    }
    const bool opened = co_await alive->conversations.openMessageFile(std::move(message));
    if (!opened) {
        noticeIfShown(view, alive, TextKey::cannotOpenFile);
    }
}

// Not a coroutine itself: it passes on the task of openMessageFile(), which does the holding and
// checking.
QCoro::Task<> desktopOpenMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message) {
    return openMessageFile(facades, anchor, std::move(message), PlayableMessageRule::messageKind);
}

QCoro::Task<> desktopRevealMessageFile(const AppFacades& facades, QWidget* anchor, TransferMessage message) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    const bool revealed = co_await alive->conversations.revealMessageFile(std::move(message));
    if (!revealed) {
        noticeIfShown(view, alive, TextKey::cannotOpenFile);
    }
}

QCoro::Task<> desktopAddMessageToPlaylist(const AppFacades& facades, QWidget* anchor,
                                          TransferMessage message) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    // The picker below refers to the file by the message's id, so the library record has to be
    // made first.
    co_await alive->media.ensureMediaFileFromMessage(message);
    if (view && alive) {
        std::vector<std::string> ids{message.id}; // named: GCC 12 may destroy awaited temporaries twice
        co_await PlaylistPickerSheet::show(view, alive->media, std::move(ids));
    }
}

QCoro::Task<> desktopShowMessageFileMenu(const AppFacades& facades, QWidget* anchor,
                                         TransferMessage message) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    std::optional<MediaFileRef> record = co_await alive->media.ensureMediaFileFromMessage(message);
    // Without a record there is nothing to act on, and the menu is silently left out.
    if (record && view && alive) {
        // Named: GCC 12 may destroy the temporaries of an awaited call twice.
        FileActionMenuOptions options{.sourceMessage = std::move(message)};
        co_await FileActionMenu::show(view, alive->media, FileActionContext::chat, std::move(*record),
                                      std::move(options));
    }
}

QCoro::Task<> desktopToggleMessageFavorite(const AppFacades& facades, QWidget* anchor,
                                           TransferMessage message, bool wasFavorite) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    // Copied out first, because the message is moved away in the next step while the id is needed
    // up to the undo.
    const std::string id = message.id;
    co_await alive->media.ensureMediaFileFromMessage(std::move(message), true);
    // `wasFavorite` is the state the user saw when clicking, not the current one. Only the removal
    // toggles; for a message that was not a favourite the call above is the whole change, and a
    // toggle on top could reverse it.
    if (wasFavorite && alive) {
        co_await alive->media.toggleFavoriteFile(id);
    }
    // The change itself is already made at this point; a missing view merely suppresses the
    // notice.
    if (!view || !alive) {
        co_return;
    }
    if (wasFavorite) {
        showNotice(view, textOf(*alive, TextKey::removedFromFavorites));
        co_return;
    }
    NoticeOptions undoable;
    // No duration: the notice stays until its action is used or the watch it is tied to goes.
    undoable.duration = std::nullopt;
    undoable.actionLabel = textOf(*alive, TextKey::cancel);
    // Once the favourite is taken back by other means (the heart again, the library), there is nothing
    // left to undo: the notice goes, and a cancel that still comes makes nothing a favourite again.
    undoable.tiedTo = watchWhileFavorite(alive->media, id);
    // The undo runs to its end even when the notice goes right after the click.
    undoable.onAction = [alive, id, tasks = std::make_shared<TaskLifetime>()] {
        if (alive && alive->media.isFavoriteFile(id)) {
            tasks->start(alive->media.toggleFavoriteFile(id));
        }
    };
    showNotice(view, textOf(*alive, TextKey::addedToFavorites), undoable);
}

void desktopCopyMessageText(const AppFacades& facades, QWidget* anchor, const TransferMessage& message) {
    // A message without text counts as empty, so the clipboard is then set to an empty string.
    const QString text = QString::fromStdString(message.text.value_or(std::string())).trimmed();
    QGuiApplication::clipboard()->setText(text);
    showNotice(anchor, textOf(facades, TextKey::messageCopied));
}

QCoro::Task<> desktopRecallMessage(const AppFacades& facades, QWidget* anchor, TransferMessage message) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    // Checked before asking, so an expired message gives its notice at once instead of a question
    // that leads nowhere.
    if (!facades.conversations.canRecall(message)) {
        noticeIfShown(view, alive, TextKey::recallExpired);
        co_return;
    }
    const QString title = textOf(facades, TextKey::recall);
    const QString question = textOf(facades, TextKey::recallConfirm);
    const QString cancel = textOf(facades, TextKey::cancel);
    const bool confirmed = co_await confirmAction(anchor, title, question, cancel, title, false);
    // Confirming is not enough: if the view went while the dialog was open, the recall is dropped.
    if (!confirmed || !view || !alive) {
        co_return;
    }
    const RecallOutcome outcome = co_await alive->conversations.recall(std::move(message));
    // Each outcome has its own notice; fileKept reports the local file that could not be deleted
    // rather than a failed recall.
    switch (outcome) {
    case RecallOutcome::recalled:
        noticeIfShown(view, alive, TextKey::recallSuccess);
        break;
    case RecallOutcome::notSent:
        noticeIfShown(view, alive, TextKey::recallFailed);
        break;
    case RecallOutcome::fileKept:
        noticeIfShown(view, alive, TextKey::deleteLocalFileFailed);
        break;
    }
}

QCoro::Task<> desktopDeleteMessage(const AppFacades& facades, QWidget* anchor, TransferMessage message) {
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    const QString title = textOf(facades, TextKey::delete_);
    // The wording is chosen before the dialog opens and does not follow a transfer that finishes
    // while the question is showing.
    const QString question =
        textOf(facades, desktopIsActiveTransfer(message) ? TextKey::deleteActiveTransferConfirm
                                                         : TextKey::deleteMessageConfirm);
    const QString cancel = textOf(facades, TextKey::cancel);
    const bool confirmed = co_await confirmAction(anchor, title, question, cancel, title, true);
    // As with a recall, nothing is deleted when the view or application went while the question
    // was open.
    if (!confirmed || !view || !alive) {
        co_return;
    }
    co_await alive->conversations.deleteMessage(std::move(message));
    if (view && alive) {
        co_await FileActionMenu::showDeleteLocalRecordSuccess(view, alive->media);
    }
}

QMenu* showDesktopMessageActions(const AppFacades& facades, QWidget* anchor, QPoint globalPosition,
                                 const TransferMessage& message) {
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    const QColor iconColor = anchor->palette().color(QPalette::Text);
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("messageActionMenu"));
    // The returned pointer is valid only until the menu closes; a caller that keeps it needs a
    // QPointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { padding: 6px 0; border-radius: 12px; }"
                                       "QMenu::item { min-height: 48px; padding: 0 22px 0 14px; }"
                                       "QMenu::icon { padding-left: 14px; }"));
    const DesktopFacades alive = held(facades);
    QPointer<QWidget> view(anchor);
    // A chosen action runs on after the menu has closed and deleted itself.
    const auto tasks = std::make_shared<TaskLifetime>();
    // The reference captures are fine because addItem is used only inside this function. What has
    // to outlive it, the facades, the anchor and the action itself, is copied or moved into the
    // connection.
    const auto addItem = [&](const char* name, TextKey label, const char* glyph, std::function<void()> run) {
        QAction* action = menu->addAction(
            desktopConversationGlyphIcon(QString::fromLatin1(glyph), kMenuIconSize, iconColor),
            desktopShellText(texts, label));
        action->setObjectName(QString::fromLatin1(name));
        // Time may pass between opening the menu and choosing, so both are checked here; this is
        // what allows the actions below to dereference `alive` directly.
        QObject::connect(action, &QAction::triggered, menu, [alive, view, run = std::move(run)] {
            if (alive && view) {
                run();
            }
        });
    };
    const DesktopMessageMenuOffer offer = desktopMessageMenuOffer(facades.conversations, message);
    if (offer.copy) {
        addItem("copy", TextKey::copy, "content_copy",
                [alive, view, message] { desktopCopyMessageText(*alive, view, message); });
    }
    if (offer.recall) {
        addItem("recall", TextKey::recall, "undo",
                [alive, view, message, tasks] { tasks->start(desktopRecallMessage(*alive, view, message)); });
    }
    // Offered for every message, unlike the two items above.
    addItem("delete", TextKey::delete_, "delete_outline",
            [alive, view, message, tasks] { tasks->start(desktopDeleteMessage(*alive, view, message)); });
    // The top-left corner at the position, moved as needed to keep the menu inside the window.
    const QWidget* window = anchor->window();
    const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
    // Measured after the last item is added, since the hint depends on the items.
    const QSize size = menu->sizeHint();
    // QRect::right() is left + width - 1, hence the + 1. For a window from x = 100, 800 wide, and
    // a menu 200 wide, the largest x is 899 + 1 - 200 = 700, so a click at 850 opens at 700. The
    // inner max keeps the upper limit from falling below the lower one, which std::clamp requires;
    // a menu larger than the window starts at the window's left or top edge.
    const QPoint position(std::clamp(globalPosition.x(), bounds.left(),
                                     std::max(bounds.left(), bounds.right() + 1 - size.width())),
                          std::clamp(globalPosition.y(), bounds.top(),
                                     std::max(bounds.top(), bounds.bottom() + 1 - size.height())));
    // popup() returns at once, so the caller gets the menu while it is still open.
    menu->popup(position);
    return menu;
}

} // namespace vantrel
