#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/media/media_file_list_page.h"
#include "screens/media/media_list_order.h"
#include "utils/owned_task.h"

class QLineEdit;

namespace vantrel {

class IconButton;

// One playlist: a search over its files' names, play all, and rows that play (audio and video, with
// the shown playable files as the queue), open, move and leave the playlist; in the select mode the
// selected files are shared or leave it together. Imports join the playlist. A move while the search filters the list keeps every hidden entry
// in its place. A playlist deleted meanwhile shows "Playlist missing or deleted".
class PlaylistDetailScreen final : public MediaFileListPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaylistDetailScreen)

public:
    explicit PlaylistDetailScreen(std::string playlistId, QWidget* parent = nullptr);

    const std::string& playlistId() const { return m_playlistId; }
    QLineEdit& searchField() const { return *m_search; }
    IconButton& selectButton() const { return *m_select; }
    IconButton& playAllButton() const { return *m_playAll; }
    IconButton& removeButton() const { return *m_remove; }

    const TaskLifetime& taskLifetime() const { return m_tasks; }
    OwnedTask<> playAll();
    OwnedTask<> removeSelected();

protected:
    Content content(MediaFacade& media, const AppLocalizations& texts) override;
    void open(int index) override;
    void move(int from, int to) override;
    void showMenu(int index) override;
    void updateActions(const AppLocalizations& texts) override;
    MediaImportOptions importOptions() const override;

private:
    // The shown files of kind audio or video, in shown order.
    std::vector<MediaFileRef> playableShownFiles() const;

    std::string m_playlistId;
    std::optional<MediaPlaylist> m_playlist;
    std::vector<PlaylistRow> m_shown;
    QLineEdit* m_search;
    IconButton* m_select;
    IconButton* m_playAll;
    IconButton* m_remove;
};

} // namespace vantrel
