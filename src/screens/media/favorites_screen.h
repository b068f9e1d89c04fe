#pragma once

#include "screens/media/media_file_list_page.h"

namespace vantrel {

class IconButton;

// The favourite files in the library's favourite order (pinned first). A row opens its file, pins or
// unpins it, moves within the order, and opens its menu (where it leaves the favourites); in the
// select mode the selected files are shared or go to a playlist together. Imports become favourites.
class FavoritesScreen final : public MediaFileListPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoritesScreen)

public:
    explicit FavoritesScreen(QWidget* parent = nullptr);

    IconButton& selectButton() const { return *m_select; }
    IconButton& addToPlaylistButton() const { return *m_addToPlaylist; }

protected:
    Content content(MediaFacade& media, const AppLocalizations& texts) override;
    void open(int index) override;
    void move(int from, int to) override;
    void pin(int index) override;
    void showMenu(int index) override;
    void updateActions(const AppLocalizations& texts) override;
    MediaImportOptions importOptions() const override;

private:
    IconButton* m_select;
    IconButton* m_addToPlaylist;
};

} // namespace vantrel
