/*
 * Shows one playlist as a searchable list and turns its buttons and rows into playback, menus,
 * reordering and removal. content() looks the playlist up by id and keeps it in m_playlist and the
 * rows passing the search in m_shown; the row methods then work from those two. A row index
 * therefore counts shown rows, not entries of the playlist. Longer work runs as tasks started in
 * m_tasks.
 */
#include "screens/media/playlist_detail_screen.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "localization/app_localizations.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/media_page_header.h"
#include "screens/media/media_text.h"
#include "theme/app_colors.h"
#include "widgets/notice.h"

namespace vantrel {

namespace {

// Audio and video are played with the playlist's other playable files as the queue.
bool isPlayable(const MediaFileRef& file) {
    return file.kind == MediaFileKind::audio || file.kind == MediaFileKind::video;
}

} // namespace

PlaylistDetailScreen::PlaylistDetailScreen(std::string playlistId, QWidget* parent)
    : MediaFileListPage(parent), m_playlistId(std::move(playlistId)), m_search(new QLineEdit(this)),
      m_select(new IconButton(QStringLiteral("check_circle_outline"), 40, 24, this)),
      m_playAll(new IconButton(QStringLiteral("play_circle_filled"), 40, 28, this)),
      m_remove(new IconButton(QStringLiteral("remove_circle_outline"), 40, 24, this)) {
    setObjectName("playlistDetailScreen");
    m_search->setObjectName("playlistSearch");
    m_select->setObjectName("selectButton");
    m_playAll->setObjectName("playAllButton");
    m_remove->setObjectName("removeSelectedButton");
    for (IconButton* button : {m_select, m_playAll}) {
        button->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    }
    m_remove->setGlyphColor(QColor::fromRgba(AppColors::kAlertRed));
    header().addAction(m_remove);
    header().addAction(m_select);
    addImportAction();
    header().addAction(m_playAll);
    m_belowHeader->addWidget(m_search);
    // The search has no state of its own: each edit refreshes the page, and content() reads the
    // field's text again.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_select, &QAbstractButton::clicked, this, [this] { setSelectMode(true); });
    connect(m_playAll, &QAbstractButton::clicked, this, [this] { m_tasks.start(playAll()); });
    connect(m_remove, &QAbstractButton::clicked, this, [this] { m_tasks.start(removeSelected()); });
}

MediaFileListPage::Content PlaylistDetailScreen::content(MediaFacade& media, const AppLocalizations& texts) {
    m_playlist = media.playlistById(m_playlistId);
    // Cleared before the early return, so that for a missing playlist no row index finds a file of
    // the earlier list and playAll() finds nothing to play.
    m_shown.clear();
    if (!m_playlist) {
        return {.emptyText = QString::fromStdString(texts.text(TextKey::playlistMissing)), .offersImport = false};
    }
    const AppColorSet& colors = AppColors::colorSet(media.effectiveBrightness());
    m_search->setPlaceholderText(QString::fromStdString(texts.text(TextKey::search)));
    // The property remembers the colour the field was last styled for. Since typing refreshes the
    // page, this keeps each keystroke from setting the style sheet and calling addSearchGlyph()
    // again; only a changed colour does.
    if (m_search->property("glyphColor").toUInt() != colors.secondaryText) {
        m_search->setProperty("glyphColor", colors.secondaryText);
        m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 12px; padding: 9px 10px; }")
                                    .arg(QColor::fromRgba(colors.surface).name()));
        addSearchGlyph(*m_search, QColor::fromRgba(colors.secondaryText));
    }
    m_shown = shownPlaylistRows(*m_playlist, media.filesInPlaylist(m_playlistId), m_search->text().toStdString());
    Content shown{.title = QString::fromStdString(m_playlist->name),
                  .emptyText = QString::fromStdString(texts.text(TextKey::playlistEmpty))};
    for (const PlaylistRow& entry : m_shown) {
        // Files in any other state stay in the list, with the hint as a warning under their name,
        // so they can still be seen and taken out of the playlist.
        const bool reachable = entry.file.availability == MediaFileAvailability::available ||
                               entry.file.availability == MediaFileAvailability::temporary;
        shown.rows.push_back({.file = entry.file,
                              .subtitle = reachable ? QString() : QString::fromStdString(texts.text(TextKey::fileUnavailableHint)),
                              .subtitleIsWarning = !reachable});
    }
    return shown;
}

void PlaylistDetailScreen::updateActions(const AppLocalizations& texts) {
    const bool exists = m_playlist.has_value();
    m_search->setVisible(exists);
    // Select mode swaps the buttons: select and play all give way to remove, which is enabled once
    // something is selected. A missing playlist hides all three and the search.
    m_select->setVisible(exists && !isSelectMode());
    m_select->setEnabled(!m_rows.empty());
    m_select->setToolTip(QString::fromStdString(texts.text(TextKey::select)));
    m_playAll->setVisible(exists && !isSelectMode());
    // Enabled for any rows, even if none is audio or video; playAll() answers that case with a
    // notice.
    m_playAll->setEnabled(!m_rows.empty());
    m_playAll->setToolTip(QString::fromStdString(texts.text(TextKey::playAll)));
    m_remove->setVisible(exists && isSelectMode());
    m_remove->setEnabled(!selectedIds().empty());
    m_remove->setToolTip(QString::fromStdString(texts.text(TextKey::removeFromCurrentPlaylist)));
}

std::vector<MediaFileRef> PlaylistDetailScreen::playableShownFiles() const {
    std::vector<MediaFileRef> playable;
    for (const PlaylistRow& entry : m_shown) {
        if (isPlayable(entry.file)) {
            playable.push_back(entry.file);
        }
    }
    return playable;
}

void PlaylistDetailScreen::open(int index) {
    // The index is checked against m_shown, which may be shorter than the list the caller had in
    // view.
    if (!m_media || index < 0 || index >= int(m_shown.size())) {
        return;
    }
    const MediaFileRef& file = m_shown[std::size_t(index)].file;
    if (!isPlayable(file)) {
        m_tasks.start(MediaFileOperations::openMediaFile(this, *m_media, file));
        return;
    }
    // The player gets the chosen file and the queue of shown playable files, so a search narrows
    // what plays next. With song, picture and video shown, opening the video queues the song and
    // the video.
    std::vector<MediaFileRef> queue = playableShownFiles();
    if (queue.empty()) {
        queue.push_back(file);
    }
    m_tasks.start(MediaFileOperations::showMediaPlayer(this, *m_media, file, std::move(queue)));
}

OwnedTask<> PlaylistDetailScreen::playAll() {
    if (!m_media) {
        co_return;
    }
    std::vector<MediaFileRef> queue = playableShownFiles();
    if (queue.empty()) {
        showNotice(this, qText(mediaTexts(*m_media), TextKey::noPlayableMedia));
        co_return;
    }
    // Copied out in its own statement: function arguments are evaluated in no fixed order, so
    // reading front() in the call could look into a queue already moved from.
    MediaFileRef first = queue.front();
    co_await MediaFileOperations::showMediaPlayer(this, *m_media, std::move(first), std::move(queue));
}

OwnedTask<> PlaylistDetailScreen::removeSelected() {
    if (!m_media || selectedIds().empty()) {
        co_return;
    }
    // A copy, because the selection can change while a removal is awaited.
    const std::vector<std::string> ids = selectedIds();
    for (std::string id : ids) {
        // Other code can run during each co_await, so m_media is tested again before every
        // removal. If it has gone, the rest are left and select mode stays on.
        if (!m_media) {
            co_return;
        }
        // The id is copied for every call because the argument is moved from, while m_playlistId
        // must last for the next removal and for the page itself.
        std::string playlistId = m_playlistId;
        co_await m_media->removeFileFromPlaylist(std::move(playlistId), std::move(id));
    }
    setSelectMode(false);
}

MediaImportOptions PlaylistDetailScreen::importOptions() const {
    return {.playlistId = m_playlistId};
}

void PlaylistDetailScreen::move(int from, int to) {
    if (m_media && m_playlist) {
        // `from` and `to` count shown rows, so the full playlist goes along with m_shown to work
        // out the new order. With entries A, B, C, D and a search showing B and D, row 1 is D, the
        // playlist's entry 3.
        m_tasks.start(m_media->reorderPlaylistFiles(
            m_playlistId, playlistOrderAfterMove(*m_playlist, m_shown, from, to)));
    }
}

void PlaylistDetailScreen::showMenu(int index) {
    if (m_media && index >= 0 && index < int(m_shown.size())) {
        // The playlist's id goes with the file, so the menu knows which playlist it was opened
        // from.
        m_tasks.start(FileActionMenu::show(this, *m_media, FileActionContext::playlist, m_shown[std::size_t(index)].file,
                                           {.currentPlaylistId = m_playlistId}));
    }
}

} // namespace vantrel
