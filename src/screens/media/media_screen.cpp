/*
 * Shows the root page of the media section: a favourites card above the list of playlists, with
 * buttons for the history and for a new playlist. present() takes a snapshot of the values on show
 * and calls rebuild() when it differs from the last one; rebuild() then works from that snapshot.
 * Clicks either push another page on the enclosing DesktopMediaPage or start a coroutine in
 * m_tasks that asks the user and then changes the playlists through the facade. These coroutines
 * don't touch the tiles themselves: a change shows at the next present().
 */
#include "screens/media/media_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/facades/app_facades.h"
#include "app/facades/media_facade.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/favorites_screen.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_screen_cards.h"
#include "screens/media/media_text.h"
#include "screens/media/playlist_detail_screen.h"
#include "screens/media/playlist_name_dialog.h"
#include "screens/media/soft_blue_background.h"
#include "widgets/app_dialog.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSideMargin = 28;
constexpr int kMaxColumnWidth = 760;


} // namespace

// Widgets created here without a parent get one when their layout is installed on a widget. Texts
// and colours are missing until the first present().
MediaScreen::MediaScreen(QWidget* parent)
    : MediaStackPage(parent), m_title(new PlainTextLabel(this)),
      m_historyButton(new IconButton(QStringLiteral("history"), 40, 24, this)),
      m_newPlaylistButton(new IconButton(QStringLiteral("add"), 40, 26, this)),
      m_background(new SoftBlueBackground(this)), m_favorites(new MediaFavoritesCard),
      m_playlistsLabel(new PlainTextLabel), m_newPlaylistText(new QPushButton),
      m_playlistRows(new QVBoxLayout) {
    setObjectName("mediaScreen");
    m_title->setObjectName("mediaTitle");
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(26);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_historyButton->setObjectName("historyButton");
    m_newPlaylistButton->setObjectName("newPlaylistButton");
    m_playlistsLabel->setObjectName("playlistsLabel");
    m_newPlaylistText->setObjectName("newPlaylistTextButton");
    m_newPlaylistText->setFlat(true);
    m_newPlaylistText->setCursor(Qt::PointingHandCursor);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSideMargin, 20, kSideMargin - 8, 8);
    header->addWidget(m_title, 1);
    header->addWidget(m_historyButton);
    header->addWidget(m_newPlaylistButton);

    auto* column = new QWidget;
    column->setObjectName("mediaColumn");
    column->setMaximumWidth(kMaxColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 8, 0, 24);
    columnLayout->setSpacing(10);
    columnLayout->addWidget(m_favorites);
    auto* playlistsHeader = new QHBoxLayout;
    playlistsHeader->setContentsMargins(4, 12, 0, 0);
    playlistsHeader->addWidget(m_playlistsLabel, 1);
    playlistsHeader->addWidget(m_newPlaylistText);
    columnLayout->addLayout(playlistsHeader);
    m_playlistRows->setSpacing(10);
    columnLayout->addLayout(m_playlistRows);
    columnLayout->addStretch(1);

    auto* centred = new QWidget;
    auto* centredLayout = new QHBoxLayout(centred);
    centredLayout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    // The column takes the width up to its maximum; the sides take the rest.
    centredLayout->addStretch(1);
    // With 1200 pixels between the margins the column stops at 760 and each side gets 220. With
    // 510 the stretch factors 1, 100 and 1 leave the column about 500.
    centredLayout->addWidget(column, 100);
    centredLayout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("mediaScroll");
    // Makes the content follow the viewport's width, on which the centring above depends; the
    // horizontal scroll bar can then stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the painted background show through behind the scrolled content.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(centred);

    auto* backgroundLayout = new QVBoxLayout(m_background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(0);
    backgroundLayout->addLayout(header);
    // The header sits outside the scroll area, so it stays in place while the playlists scroll.
    backgroundLayout->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_background);

    connect(m_historyButton, &QAbstractButton::clicked, this, &MediaScreen::openHistory);
    connect(m_newPlaylistButton, &QAbstractButton::clicked, this, [this] { m_tasks.start(createPlaylist()); });
    connect(m_newPlaylistText, &QAbstractButton::clicked, this, [this] { m_tasks.start(createPlaylist()); });
    connect(m_favorites, &QAbstractButton::clicked, this, &MediaScreen::openFavorites);
}

// Can be called after any change, since an equal snapshot leaves the widgets alone. Language and
// brightness belong to the snapshot because the texts and colours depend on them.
void MediaScreen::present(const AppFacades& facades) {
    MediaFacade& media = facades.media;
    // Set before the comparison, so the click handlers use the current facade even when nothing is
    // rebuilt.
    m_media = &media;
    Shown shown;
    shown.languageCode = media.languageCode();
    shown.brightness = media.effectiveBrightness();
    shown.favoriteCount = media.favoriteMediaFiles().size();
    for (const MediaPlaylist& playlist : media.mediaPlaylists()) {
        // Only the number of files is kept: swapping one file for another causes no rebuild, while
        // a new name, count or order does.
        shown.playlists.push_back({playlist.id, playlist.name, playlist.fileIds.size()});
    }
    // m_built makes the first call build the page even if its snapshot happens to equal the
    // initial m_shown.
    if (m_built && shown == m_shown) {
        return;
    }
    m_shown = std::move(shown);
    m_built = true;
    rebuild(mediaTexts(media));
}

// Reads brightness, counts and rows from m_shown, so present() has to store the snapshot first.
// The fixed widgets are updated in place, while the playlist rows are thrown away and made anew.
void MediaScreen::rebuild(const AppLocalizations& texts) {
    const AppColorSet& colors = AppColors::colorSet(m_shown.brightness);
    const QColor secondary = QColor::fromRgba(colors.secondaryText);
    m_background->setDark(m_shown.brightness == Brightness::dark);
    m_title->setText(qText(texts, TextKey::media));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.text).name()));
    m_historyButton->setToolTip(qText(texts, TextKey::history));
    m_historyButton->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_newPlaylistButton->setToolTip(qText(texts, TextKey::newPlaylist));
    m_newPlaylistButton->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_favorites->setColors(colors);
    m_favorites->setTexts(qText(texts, TextKey::favorites),
                          QString::fromStdString(texts.playlistItemCount(std::int64_t(m_shown.favoriteCount))));
    m_playlistsLabel->setText(qText(texts, TextKey::playlists));
    m_playlistsLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(secondary.name()));
    m_newPlaylistText->setText(qText(texts, TextKey::newPlaylist));

    // takeAt() hands over the layout item, which doesn't own its widget, so both are deleted. This
    // also clears the text shown for an empty list.
    while (QLayoutItem* item = m_playlistRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_shown.playlists.empty()) {
        auto* empty = new PlainTextLabel(qText(texts, TextKey::noPlaylistsYet));
        empty->setObjectName("noPlaylistsYet");
        empty->setWordWrap(true);
        empty->setStyleSheet(QStringLiteral("color: %1; padding: 8px 4px;").arg(secondary.name()));
        m_playlistRows->addWidget(empty);
        return;
    }
    for (const PlaylistRow& row : m_shown.playlists) {
        auto* tile = new MediaPlaylistTile;
        tile->setColors(colors);
        tile->setTexts(QString::fromStdString(row.name),
                       QString::fromStdString(texts.playlistItemCount(std::int64_t(row.count))));
        tile->setProperty("playlistId", QString::fromStdString(row.id));
        // The handlers keep a copy of the id, because `row` refers into m_shown, which the next
        // differing snapshot replaces.
        const std::string id = row.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { openPlaylist(id); });
        connect(&tile->moreButton(), &QAbstractButton::clicked, this,
                [this, id] { m_tasks.start(playlistMore(id)); });
        m_playlistRows->addWidget(tile);
    }
}

// Started by both new-playlist buttons. A dialog that returns no name ends the task with nothing
// created.
OwnedTask<> MediaScreen::createPlaylist() {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    // Named arguments: GCC 12 may destroy the temporaries of an awaited call twice.
    QString title = qText(texts, TextKey::newPlaylist);
    QString hint = qText(texts, TextKey::playlistNameHint);
    std::optional<std::string> name = co_await PlaylistNameDialog::ask(this, texts, std::move(title), std::move(hint));
    // The dialog can stay open for any length of time, so the facade is tested again before it is
    // used.
    if (!name || !m_media) {
        co_return;
    }
    const MediaPlaylist playlist = co_await m_media->createMediaPlaylist(std::move(*name));
    // Comes after the creation because the new page is opened by the id the facade returned.
    openPlaylist(playlist.id);
}

// The id is taken by value, so it lives in the coroutine while the dialog is open.
OwnedTask<> MediaScreen::renamePlaylist(std::string playlistId) {
    if (!m_media) {
        co_return;
    }
    // Looked up for the name the dialog starts with. If the playlist is already gone, no dialog
    // appears.
    const std::optional<MediaPlaylist> playlist = m_media->playlistById(playlistId);
    if (!playlist) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    QString title = qText(texts, TextKey::renamePlaylist);
    QString noHint;
    QString current = QString::fromStdString(playlist->name);
    std::optional<std::string> name =
        co_await PlaylistNameDialog::ask(this, texts, std::move(title), std::move(noHint), std::move(current));
    if (!name || !m_media) {
        co_return;
    }
    co_await m_media->renameMediaPlaylist(std::move(playlistId), std::move(*name));
}

// Nothing is deleted until the user confirms. The facade is tested before the question, for its
// texts, and again after it, for the deletion.
OwnedTask<> MediaScreen::deletePlaylist(std::string playlistId) {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    const QString title = qText(texts, TextKey::deletePlaylist);
    const QString message = qText(texts, TextKey::deletePlaylistConfirm);
    const QString cancel = qText(texts, TextKey::cancel);
    const QString confirm = qText(texts, TextKey::delete_);
    const bool confirmed = co_await confirmAction(this, title, message, cancel, confirm, true);
    if (!confirmed || !m_media) {
        co_return;
    }
    co_await m_media->deleteMediaPlaylist(std::move(playlistId));
}

// Shows the menu of one tile and carries on with the chosen action in the same coroutine.
OwnedTask<> MediaScreen::playlistMore(std::string playlistId) {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    auto* sheet = new ActionSheet(*this, m_media->effectiveBrightness(), QStringLiteral("playlistMenu"));
    // The first argument is the key that run() returns for the row; the comparisons below must use
    // the same strings.
    sheet->addRow(QStringLiteral("rename"), QStringLiteral("edit"), qText(texts, TextKey::renamePlaylist), {});
    sheet->addRow(QStringLiteral("delete"), QStringLiteral("delete"), qText(texts, TextKey::deletePlaylist),
                  {.danger = true});
    const std::optional<std::string> chosen = co_await sheet->run();
    // An empty optional equals neither key, so closing the sheet without a choice does nothing.
    // The follow-up is awaited rather than started on its own, so this task lasts until the rename
    // or deletion has finished.
    if (chosen == "rename") {
        co_await renamePlaylist(std::move(playlistId));
    } else if (chosen == "delete") {
        co_await deletePlaylist(std::move(playlistId));
    }
}

void MediaScreen::openFavorites() {
    // Outside a DesktopMediaPage the lookup gives null and the click has no effect; the new page
    // is created only once there is something to push it on.
    if (DesktopMediaPage* page = DesktopMediaPage::of(this)) {
        page->push(new FavoritesScreen);
    }
}

// Called from a tile's click and at the end of createPlaylist(). The enclosing page is looked up
// at each call, not remembered from before the dialog.
void MediaScreen::openPlaylist(const std::string& playlistId) {
    if (DesktopMediaPage* page = DesktopMediaPage::of(this)) {
        page->push(new PlaylistDetailScreen(playlistId));
    }
}

void MediaScreen::openHistory() {
    if (DesktopMediaPage* page = DesktopMediaPage::of(this)) {
        page->push(new HistoryScreen);
    }
}

} // namespace vantrel
