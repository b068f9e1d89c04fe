#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/transfer_records.h"

#include <QPoint>

class QWidget;

namespace vantrel {

class AppState;
class TaskLifetime;

// Where a row of a media page sits, for its action menu.
enum class MediaFilePlace { favorites, playlist };

// The one place where the media pages get a file row's thumbnail, its action menu and its opening, so
// the shared thumbnail widget and file action menu replace these in one step.
//
// The thumbnail: the icon of the file's kind on its tile, `side` pixels square.
QWidget* makeMediaFileThumbnail(const MediaFileRef& file, int side, QWidget* parent);

// The row's menu under `anchor`: add to a playlist (never the one the row is in) and, by place,
// remove from the favourites or from the current playlist. Its tasks run in `tasks`.
void showMediaFileMenu(QWidget* anchor, AppState& state, const MediaFileRef& file, MediaFilePlace place,
                       std::optional<std::string> currentPlaylistId, const TaskLifetime& tasks);

// The menu of a history entry at `at` (global): a text is copied; a file becomes a library record
// first, then it can be opened, made a favourite or not, and added to a playlist.
void showHistoryEntryMenu(QWidget* anchor, QPoint at, AppState& state, TransferMessage message,
                          const TaskLifetime& tasks);

// Opens a file: a file received in a conversation through the host (the record shares the message's
// id); otherwise, or when the host showed nothing, the notice "Cannot open this file".
QCoro::Task<> openMediaFile(QWidget* from, AppState& state, MediaFileRef file);

// Plays an audio or video file with a queue around it. The player's screen is not in this build: it
// opens the file as openMediaFile does.
QCoro::Task<> playMediaFile(QWidget* from, AppState& state, MediaFileRef file, std::vector<MediaFileRef> queue);

// Audio and video are played, everything else is opened.
bool isPlayableMediaFile(const MediaFileRef& file);

} // namespace vantrel
