// The media views' entry points for the callers that still hold the whole state: each hands the state's
// media facade on. They go once those callers take the facades.

#include <utility>

#include "app/app_state.h"
#include "app/facades/media_facade.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/history_screen.h"
#include "screens/media/player/media_player_overlays.h"
#include "screens/media/playlist_picker_sheet.h"

namespace vantrel {

QCoro::Task<> FileActionMenu::show(QWidget* context, AppState& state, FileActionContext kind, MediaFileRef file,
                                   FileActionMenuOptions options) {
    return show(context, state.facades().media, kind, std::move(file), std::move(options));
}

QCoro::Task<> FileActionMenu::showDeleteLocalRecordSuccess(QWidget* context, AppState& state) {
    return showDeleteLocalRecordSuccess(context, state.facades().media);
}

QCoro::Task<> MediaFileOperations::openMediaFile(QWidget* context, AppState& state, MediaFileRef file) {
    return openMediaFile(context, state.facades().media, std::move(file));
}

QCoro::Task<> MediaFileOperations::showMediaPlayer(QWidget* context, AppState& state, MediaFileRef file,
                                                    std::vector<MediaFileRef> queue, AdGate gate) {
    return showMediaPlayer(context, state.facades().media, std::move(file), std::move(queue), gate);
}

QCoro::Task<bool> MediaFileOperations::openChatMessageMedia(QWidget* context, AppState& state,
                                                             TransferMessage message) {
    return openChatMessageMedia(context, state.facades().media, std::move(message));
}

QCoro::Task<> PlaylistPickerSheet::show(QWidget* parent, AppState& state, std::vector<std::string> fileIds) {
    return show(parent, state.facades().media, std::move(fileIds));
}

void DesktopMediaPage::present(AppState& state) { present(state.facades()); }

void HistoryScreen::present(AppState& state) { present(state.facades()); }

void installMediaPlayerOverlays(AppState& state, QWidget* host) {
    installMediaPlayerOverlays(state.facades().media, host);
}

} // namespace vantrel
