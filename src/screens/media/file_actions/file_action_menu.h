#pragma once

#include <optional>
#include <string>

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/transfer_records.h"
#include "screens/media/file_actions/file_action_rules.h"

class QWidget;

namespace vantrel {

class MediaFacade;

// What the menu's caller knows beyond the file.
struct FileActionMenuOptions {
    // The playlist the file is shown in (the playlist context).
    std::optional<std::string> currentPlaylistId;
    // The conversation message the file came from (conversation and history contexts).
    std::optional<TransferMessage> sourceMessage;
};

// The one menu of actions for a media-library file, wherever it is shown: a sheet (named
// "fileActionMenu") with the file's name and the rows its conditions allow (offeredFileActions), each
// carried out through the state and the open, share and playlist operations. Every operation reports
// through `context` and stops silently once it is gone.
struct FileActionMenu {
    // Reads the facts once, shows the menu and runs the chosen action; completes when that action
    // has, or at once when the menu is dismissed.
    static QCoro::Task<> show(QWidget* context, MediaFacade& media, FileActionContext kind, MediaFileRef file,
                              FileActionMenuOptions options = {});

    // Asks which kind of deletion is meant (sheet "fileDeleteChooser"), confirms deleting the file
    // itself, carries the choice out and confirms a deleted record with a dialog.
    static QCoro::Task<> showDeleteChooser(QWidget* context, MediaFacade& media, FileActionContext kind,
                                           std::optional<std::string> currentPlaylistId, MediaFileRef file,
                                           std::optional<TransferMessage> sourceMessage);

    // The small menu of a text or clipboard message (sheet "textMessageMenu"): copy its text, or
    // delete its record.
    static QCoro::Task<> showForTextMessage(QWidget* context, MediaFacade& media, TransferMessage message);

    // The confirmation that a record was deleted (one "done" button); completes when it is closed.
    static QCoro::Task<> showDeleteLocalRecordSuccess(QWidget* context, MediaFacade& media);

    // The icon-font glyph of a row.
    static QString glyphOf(FileAction action, bool isFavorite);
};

} // namespace vantrel
