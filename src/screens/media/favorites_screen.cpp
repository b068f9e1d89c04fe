/*
 * Fills a file list page with the library's favourites and turns the row and header actions into
 * calls on the media facade. The facade's files become rows in content(), and the row actions
 * later find their file by its index in m_rows. The two header buttons trade places as the select
 * mode goes on and off. Nothing waits for a result here: the tasks are handed to m_tasks, and none
 * is started while m_media is null.
 */
#include "screens/media/favorites_screen.h"

#include "app/facades/media_facade.h"
#include "localization/app_localizations.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/media_list_order.h"
#include "screens/media/media_page_header.h"
#include "screens/media/media_text.h"
#include "screens/media/playlist_picker_sheet.h"

namespace vantrel {

FavoritesScreen::FavoritesScreen(QWidget* parent)
    : MediaFileListPage(parent), m_select(new IconButton(QStringLiteral("check_circle_outline"), 40, 24, this)),
      m_addToPlaylist(new IconButton(QStringLiteral("library_add"), 40, 24, this)) {
    setObjectName("favoritesScreen");
    m_select->setObjectName("selectButton");
    m_addToPlaylist->setObjectName("addToPlaylistButton");
    m_select->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_addToPlaylist->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    header().addAction(m_addToPlaylist);
    header().addAction(m_select);
    addImportAction();
    connect(m_select, &QAbstractButton::clicked, this, [this] { setSelectMode(true); });
    connect(m_addToPlaylist, &QAbstractButton::clicked, this, [this] {
        // Checked again at the click, since an empty selection would open the picker with nothing
        // to add.
        if (m_media && !selectedIds().empty()) {
            m_tasks.start(PlaylistPickerSheet::show(this, *m_media, selectedIds()));
        }
    });
}

MediaFileListPage::Content FavoritesScreen::content(MediaFacade& media, const AppLocalizations& texts) {
    Content shown{.title = QString::fromStdString(texts.text(TextKey::favorites)),
                  .emptyText = QString::fromStdString(texts.text(TextKey::noFavoritesYet))};
    for (MediaFileRef& file : media.favoriteMediaFiles()) {
        // A temporary file still counts as reachable and shows its size; other states show the
        // hint in the warning style.
        const bool reachable = file.availability == MediaFileAvailability::available ||
                               file.availability == MediaFileAvailability::temporary;
        MediaFileListRow row{.subtitle = reachable ? QString::fromStdString(roundedUpKilobytes(file.bytes))
                                                   : QString::fromStdString(texts.text(TextKey::fileUnavailableHint)),
                             .subtitleIsWarning = !reachable,
                             .pinned = media.isPinnedFavorite(file.id)};
        row.pinTooltip = QString::fromStdString(texts.text(*row.pinned ? TextKey::unpinFavorite : TextKey::pinFavorite));
        // Moved last, because the availability, size and id are read from file above and must
        // still be there.
        row.file = std::move(file);
        shown.rows.push_back(std::move(row));
    }
    return shown;
}

void FavoritesScreen::updateActions(const AppLocalizations& texts) {
    // The select mode swaps the buttons, so one of the two is shown and the other hidden.
    m_select->setVisible(!isSelectMode());
    m_select->setEnabled(!m_rows.empty());
    m_select->setToolTip(QString::fromStdString(texts.text(TextKey::select)));
    m_addToPlaylist->setVisible(isSelectMode());
    m_addToPlaylist->setEnabled(!selectedIds().empty());
    m_addToPlaylist->setToolTip(QString::fromStdString(texts.text(TextKey::addToPlaylist)));
}

MediaImportOptions FavoritesScreen::importOptions() const {
    return {.addToFavorites = true};
}

void FavoritesScreen::open(int index) {
    if (m_media) {
        // at() throws for an index outside m_rows; a negative one becomes a huge size_t and throws
        // as well.
        m_tasks.start(MediaFileOperations::openMediaFile(this, *m_media, m_rows.at(std::size_t(index)).file));
    }
}

void FavoritesScreen::move(int from, int to) {
    if (!m_media) {
        return;
    }
    // The new order is worked out on the ids of the whole list, gathered as the rows stand now.
    std::vector<std::string> ids;
    for (const MediaFileListRow& row : m_rows) {
        ids.push_back(row.file.id);
    }
    m_tasks.start(m_media->reorderFavoriteFiles(movedIds(std::move(ids), from, to)));
}

void FavoritesScreen::pin(int index) {
    if (!m_media) {
        return;
    }
    const MediaFileListRow& row = m_rows.at(std::size_t(index));
    // Asks for the opposite of the row's state; a row without a pin state counts as unpinned, so
    // it gets pinned.
    m_tasks.start(m_media->setFavoritePinned(row.file.id, !row.pinned.value_or(false)));
}

void FavoritesScreen::showMenu(int index) {
    if (m_media) {
        m_tasks.start(FileActionMenu::show(this, *m_media, FileActionContext::favorites, m_rows.at(std::size_t(index)).file));
    }
}

} // namespace vantrel
