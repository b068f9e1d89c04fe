#pragma once

#include <optional>
#include <string>

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

class AppLocalizations;

// Asks for a playlist name, for a new playlist and for a rename: a text field (focused, prefilled with
// `initialName`, hint `hint` or else "Playlist name") with cancel and save; the return key saves.
// Completes with the trimmed name, or nothing when the dialog was cancelled, dismissed or saved empty.
// There is no length limit and no check for a name in use.
struct PlaylistNameDialog {
    static QCoro::Task<std::optional<std::string>> ask(QWidget* parent, const AppLocalizations& texts, QString title,
                                                       QString hint = {}, QString initialName = {});
};

} // namespace vantrel
