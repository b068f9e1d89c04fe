#pragma once

#include <QObject>

namespace vantrel {

class AppState;

// What the views see of the media library and the players: files, playlists, favourites, previews, and the
// commands that play, share and arrange them.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class MediaFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFacade)

public:
    explicit MediaFacade(AppState& state, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
