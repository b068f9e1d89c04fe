#pragma once

#include <string>
#include <vector>

#include <QPointer>

#include "screens/media/media_stack_page.h"
#include "models/appearance.h"
#include "utils/owned_task.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class AppLocalizations;
class IconButton;
class MediaFacade;
class MediaFavoritesCard;
class MediaPlaylistTile;
class SoftBlueBackground;

// The entry page of the media library: the favourites as one card and the playlists below it, newest
// change first. It leads to the favourites, to each playlist and to the transfer history, and creates,
// renames and deletes playlists. It keeps nothing of its own: each presentation shows the library as
// it is, and rebuilds its rows only when what they show changed.
class MediaScreen final : public MediaStackPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaScreen)

public:
    explicit MediaScreen(QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // The flows behind the buttons, for the buttons and for tests.
    OwnedTask<> createPlaylist();
    OwnedTask<> renamePlaylist(std::string playlistId);
    OwnedTask<> deletePlaylist(std::string playlistId);
    // The playlist's menu: a sheet offering to rename or delete it, then that flow.
    OwnedTask<> playlistMore(std::string playlistId);

private:
    struct PlaylistRow {
        std::string id;
        std::string name;
        std::size_t count;
        friend bool operator==(const PlaylistRow&, const PlaylistRow&) = default;
    };
    // What the page shows; the rows are rebuilt only when it changes.
    struct Shown {
        std::string languageCode;
        Brightness brightness = Brightness::light;
        std::size_t favoriteCount = 0;
        std::vector<PlaylistRow> playlists;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void rebuild(const AppLocalizations& texts);
    void openFavorites();
    void openPlaylist(const std::string& playlistId);
    void openHistory();

    QPointer<MediaFacade> m_media;
    Shown m_shown;
    bool m_built = false;
    QLabel* m_title;
    IconButton* m_historyButton;
    IconButton* m_newPlaylistButton;
    SoftBlueBackground* m_background;
    MediaFavoritesCard* m_favorites;
    QLabel* m_playlistsLabel;
    QPushButton* m_newPlaylistText;
    QVBoxLayout* m_playlistRows;
    // Last, so it ends first: the flows stop before anything they touch goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel
