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
#include "app/app_state.h"
#include "app/media_library_operations.h"
#include "state/conversations.h"
#include "theme/app_colors.h"
#include "utils/task_lifetime.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

constexpr int kMenuIconSize = 18;

QString textOf(AppState& state, TextKey key) {
    return desktopShellText(desktopShellTexts(state), key);
}

void noticeIfShown(const QPointer<QWidget>& anchor, AppState* state, TextKey key) {
    if (anchor && state) {
        showNotice(anchor, textOf(*state, key));
    }
}

} // namespace

QCoro::Task<> desktopOpenMessageFile(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    if (message.kind == TransferKind::video || message.kind == TransferKind::audio) {
        const bool played = co_await MediaFileOperations::openChatMessageMedia(anchor, state, message);
        if (played || !view || !alive) {
            co_return;
        }
    }
    const bool opened = co_await alive->openMessageFile(std::move(message));
    if (!opened) {
        noticeIfShown(view, alive.data(), TextKey::cannotOpenFile);
    }
}

QCoro::Task<> desktopRevealMessageFile(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    const bool revealed = co_await state.revealMessageFile(std::move(message));
    if (!revealed) {
        noticeIfShown(view, alive.data(), TextKey::cannotOpenFile);
    }
}

QCoro::Task<> desktopAddMessageToPlaylist(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    co_await state.mediaLibraryOperations().ensureMediaFileFromMessage(message);
    if (view && alive) {
        std::vector<std::string> ids{message.id}; // named: GCC 12 may destroy awaited temporaries twice
        co_await PlaylistPickerSheet::show(view, *alive, std::move(ids));
    }
}

QCoro::Task<> desktopShowMessageFileMenu(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    std::optional<MediaFileRef> record = co_await state.mediaLibraryOperations().ensureMediaFileFromMessage(message);
    if (record && view && alive) {
        // Named: GCC 12 may destroy the temporaries of an awaited call twice.
        FileActionMenuOptions options{.sourceMessage = std::move(message)};
        co_await FileActionMenu::show(view, *alive, FileActionContext::chat, std::move(*record), std::move(options));
    }
}

QCoro::Task<> desktopToggleMessageFavorite(AppState& state, QWidget* anchor, TransferMessage message,
                                           bool wasFavorite) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    const std::string id = message.id;
    co_await state.mediaLibraryOperations().ensureMediaFileFromMessage(std::move(message), true);
    if (wasFavorite && alive) {
        co_await alive->mediaLibraryOperations().toggleFavoriteFile(id);
    }
    if (!view || !alive) {
        co_return;
    }
    if (wasFavorite) {
        showNotice(view, textOf(*alive, TextKey::removedFromFavorites));
        co_return;
    }
    NoticeOptions undoable;
    undoable.duration = std::nullopt;
    undoable.actionLabel = textOf(*alive, TextKey::cancel);
    // The undo runs to its end even when the notice goes right after the click.
    undoable.onAction = [alive, id, tasks = std::make_shared<TaskLifetime>()] {
        if (alive) {
            tasks->start(alive->mediaLibraryOperations().toggleFavoriteFile(id));
        }
    };
    showNotice(view, textOf(*alive, TextKey::addedToFavorites), undoable);
}

void desktopCopyMessageText(AppState& state, QWidget* anchor, const TransferMessage& message) {
    const QString text = QString::fromStdString(message.text.value_or(std::string())).trimmed();
    QGuiApplication::clipboard()->setText(text);
    showNotice(anchor, textOf(state, TextKey::messageCopied));
}

QCoro::Task<> desktopRecallMessage(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    if (!state.canRecall(message)) {
        noticeIfShown(view, alive.data(), TextKey::recallExpired);
        co_return;
    }
    const QString title = textOf(state, TextKey::recall);
    const QString question = textOf(state, TextKey::recallConfirm);
    const QString cancel = textOf(state, TextKey::cancel);
    const bool confirmed = co_await confirmAction(anchor, title, question, cancel, title, false);
    if (!confirmed || !view || !alive) {
        co_return;
    }
    const bool recalled = co_await alive->recall(std::move(message));
    noticeIfShown(view, alive.data(), recalled ? TextKey::recallSuccess : TextKey::recallFailed);
}

QCoro::Task<> desktopDeleteMessage(AppState& state, QWidget* anchor, TransferMessage message) {
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    const QString title = textOf(state, TextKey::delete_);
    const QString question =
        textOf(state, desktopIsActiveTransfer(message) ? TextKey::deleteActiveTransferConfirm
                                                       : TextKey::deleteMessageConfirm);
    const QString cancel = textOf(state, TextKey::cancel);
    const bool confirmed = co_await confirmAction(anchor, title, question, cancel, title, true);
    if (!confirmed || !view || !alive) {
        co_return;
    }
    co_await alive->deleteMessage(std::move(message));
    if (view && alive) {
        co_await FileActionMenu::showDeleteLocalRecordSuccess(view, *alive);
    }
}

QMenu* showDesktopMessageActions(AppState& state, QWidget* anchor, QPoint globalPosition,
                                 const TransferMessage& message) {
    const AppLocalizations texts = desktopShellTexts(state);
    const QColor iconColor = anchor->palette().color(QPalette::Text);
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("messageActionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { padding: 6px 0; border-radius: 12px; }"
                                       "QMenu::item { min-height: 48px; padding: 0 22px 0 14px; }"
                                       "QMenu::icon { padding-left: 14px; }"));
    QPointer<AppState> alive(&state);
    QPointer<QWidget> view(anchor);
    // A chosen action runs on after the menu has closed and deleted itself.
    const auto tasks = std::make_shared<TaskLifetime>();
    const auto addItem = [&](const char* name, TextKey label, const char* glyph, std::function<void()> run) {
        QAction* action = menu->addAction(
            desktopConversationGlyphIcon(QString::fromLatin1(glyph), kMenuIconSize, iconColor),
            desktopShellText(texts, label));
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, menu, [alive, view, run = std::move(run)] {
            if (alive && view) {
                run();
            }
        });
    };
    if (desktopCanCopyMessageText(message)) {
        addItem("copy", TextKey::copy, "content_copy",
                [alive, view, message] { desktopCopyMessageText(*alive, view, message); });
    }
    if (state.canRecall(message)) {
        addItem("recall", TextKey::recall, "undo",
                [alive, view, message, tasks] { tasks->start(desktopRecallMessage(*alive, view, message)); });
    }
    addItem("delete", TextKey::delete_, "delete_outline",
            [alive, view, message, tasks] { tasks->start(desktopDeleteMessage(*alive, view, message)); });
    // The top-left corner at the position, moved as needed to keep the menu inside the window.
    const QWidget* window = anchor->window();
    const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = menu->sizeHint();
    const QPoint position(std::clamp(globalPosition.x(), bounds.left(),
                                     std::max(bounds.left(), bounds.right() + 1 - size.width())),
                          std::clamp(globalPosition.y(), bounds.top(),
                                     std::max(bounds.top(), bounds.bottom() + 1 - size.height())));
    menu->popup(position);
    return menu;
}

} // namespace vantrel
