/*
 * Runs a page that lists media files, with a select mode, sharing and import. Presenting,
 * refreshing and selecting all end in presentFrom(), which asks content() for the rows, brings the
 * header's title and actions up to date, and rebuilds the list when the text made by shownKey()
 * differs from the last one. The list's signals come back as row indexes into m_rows; a tap opens
 * a file or, in select mode, changes m_selected. The first present() must come before refresh(),
 * sharing or import can do anything, since they need the stored facade.
 */
#include "screens/media/media_file_list_page.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/facades/app_facades.h"
#include "app/facades/media_facade.h"
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/media_page_header.h"
#include "screens/media/media_text.h"
#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// Shared by the list column and the area below the header, so their edges line up.
constexpr int kMaxColumnWidth = 820;
constexpr int kImportIconSize = 18;

// Everything a build of the rows depends on, as one comparable text.
QString shownKey(const MediaFileListPage& page, const std::vector<MediaFileListRow>& rows, const QString& title,
                 MediaFacade& media) {
    // The control characters mark where a field begins, so that ids "ab" and "c" do not read the
    // same as "a" and "bc".
    QString key = title + QChar(1) + QString::fromStdString(media.languageCode()) +
                  QString::number(int(media.effectiveBrightness())) + QString::number(page.isSelectMode());
    // The selection is part of the key because the ticks are set when the rows are built: without
    // it a toggle would not show.
    for (const std::string& id : page.selectedIds()) {
        key += QChar(2) + QString::fromStdString(id);
    }
    for (const MediaFileListRow& row : rows) {
        // The pin state has three values here: -1 for no pin button, 0 for unpinned and 1 for
        // pinned.
        key += QChar(3) + QString::fromStdString(row.file.id) + QChar(4) + QString::fromStdString(row.file.displayName) +
               QChar(4) + row.subtitle + QString::number(row.subtitleIsWarning) +
               QString::number(row.pinned.has_value() ? int(*row.pinned) : -1) + QString::number(int(row.file.kind));
    }
    return key;
}

} // namespace

MediaFileListPage::MediaFileListPage(QWidget* parent)
    : MediaStackPage(parent), m_belowHeader(new QVBoxLayout), m_header(new MediaPageHeader(this)),
      m_list(new MediaFileList),
      m_body(new QStackedWidget(this)), m_scroll(new QScrollArea), m_empty(new QWidget),
      m_emptyText(new PlainTextLabel),
      m_share(new IconButton(QStringLiteral("share"), 40, 22, this)), m_import(new QPushButton(this)),
      m_emptyImport(new QPushButton) {
    // A plain QWidget subclass needs this to paint the background that presentFrom() sets by style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    connect(m_list, &MediaFileList::tapped, this, &MediaFileListPage::tap);
    connect(m_list, &MediaFileList::longPressed, this, &MediaFileListPage::longPress);
    connect(m_list, &MediaFileList::checkToggled, this, &MediaFileListPage::check);
    // The pin, the menu and moving wait while rows are being selected.
    connect(m_list, &MediaFileList::pinClicked, this, [this](int index) {
        if (!m_selectMode) {
            pin(index);
        }
    });
    connect(m_list, &MediaFileList::moreClicked, this, [this](int index) {
        if (!m_selectMode) {
            showMenu(index);
        }
    });
    connect(m_list, &MediaFileList::moveRequested, this, [this](int from, int to) {
        if (!m_selectMode) {
            move(from, to);
        }
    });
    m_emptyText->setObjectName("emptyText");
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyImport->setObjectName("emptyImportButton");
    m_emptyImport->setCursor(Qt::PointingHandCursor);
    m_emptyImport->setIcon(desktopConversationGlyphIcon(QStringLiteral("file_download"), kImportIconSize, Qt::white));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addWidget(m_emptyImport, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    m_share->setObjectName("shareSelectedButton");
    m_share->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_import->setObjectName("importButton");
    m_import->setFlat(true);
    m_import->setCursor(Qt::PointingHandCursor);
    m_import->setIcon(
        desktopConversationGlyphIcon(QStringLiteral("file_download"), kImportIconSize, QColor::fromRgba(AppColors::kAccent)));

    auto* column = new QWidget;
    column->setMaximumWidth(kMaxColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 24);
    columnLayout->addWidget(m_list);
    // Keeps a short list at the top instead of spreading its rows over the height.
    columnLayout->addStretch(1);
    auto* centred = new QWidget;
    auto* centredLayout = new QHBoxLayout(centred);
    centredLayout->setContentsMargins(24, 4, 24, 0);
    centredLayout->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches its maximum; the
    // sides then share the rest. At 1000 wide, 952 remain inside the margins, so the column takes
    // 820 and each side about 66.
    centredLayout->addWidget(column, 100);
    centredLayout->addStretch(1);
    m_scroll->setObjectName("mediaFileScroll");
    // Lets the content follow the viewport's width, which the centring and the shrinking of the
    // column depend on.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the page's own background show around the rows.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(centred);
    m_body->addWidget(m_scroll);
    m_body->addWidget(m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    auto* belowHeader = new QWidget;
    belowHeader->setMaximumWidth(kMaxColumnWidth);
    belowHeader->setLayout(m_belowHeader);
    m_belowHeader->setContentsMargins(0, 0, 0, 8);
    auto* belowHeaderRow = new QHBoxLayout;
    belowHeaderRow->setContentsMargins(24, 0, 24, 0);
    belowHeaderRow->addStretch(1);
    belowHeaderRow->addWidget(belowHeader, 100);
    belowHeaderRow->addStretch(1);
    layout->addLayout(belowHeaderRow);
    layout->addWidget(m_body, 1);

    connect(&m_header->backButton(), &QAbstractButton::clicked, this, [this] {
        // Without an enclosing media page there is nothing to pop, and the button does nothing.
        if (DesktopMediaPage* page = DesktopMediaPage::of(this)) {
            page->pop();
        }
    });
    connect(&m_header->closeButton(), &QAbstractButton::clicked, this, [this] { setSelectMode(false); });
    m_header->addAction(m_share);
    connect(m_share, &QAbstractButton::clicked, this, &MediaFileListPage::shareSelected);
    connect(m_import, &QPushButton::clicked, this, &MediaFileListPage::runImport);
    connect(m_emptyImport, &QPushButton::clicked, this, &MediaFileListPage::runImport);
}

// Puts the import button in the header. The one on the empty page is already in place and needs no
// such call.
void MediaFileListPage::addImportAction() {
    m_header->addAction(m_import);
}

// Runs on every presentation, even when the rows stay as they are. Share shows in select mode and
// is disabled until something is selected; the header's import gives way to it.
void MediaFileListPage::updateSharedActions(const AppLocalizations& texts, bool offersImport) {
    m_share->setVisible(m_selectMode);
    m_share->setEnabled(!m_selected.empty());
    m_share->setToolTip(qText(texts, TextKey::fileActionShare));
    const QString import = qText(texts, TextKey::importMedia);
    m_import->setText(import);
    m_import->setVisible(offersImport && !m_selectMode);
    m_emptyImport->setText(import);
    m_emptyImport->setVisible(offersImport);
}

// Walks the rows rather than the selection, so the files go out in list order, not in the order
// they were ticked, and a selected id that no longer has a row is left out.
void MediaFileListPage::shareSelected() {
    if (!m_media || m_selected.empty()) {
        return;
    }
    std::vector<MediaFileRef> files;
    for (const MediaFileListRow& row : m_rows) {
        if (std::find(m_selected.begin(), m_selected.end(), row.file.id) != m_selected.end()) {
            files.push_back(row.file);
        }
    }
    m_tasks.start(MediaFileOperations::shareLibraryFiles(this, *m_media, std::move(files)));
}

void MediaFileListPage::runImport() {
    if (m_media) {
        m_tasks.start(MediaImportFlow::run(this, *m_media, importOptions()));
    }
}

void MediaFileListPage::present(const AppFacades& facades) { presentFrom(facades.media); }

void MediaFileListPage::presentFrom(MediaFacade& media) {
    // Kept so that refresh() can present again without being handed the facades.
    m_media = &media;
    const AppLocalizations texts = mediaTexts(media);
    Content shown = content(media, texts);
    const QString title = m_selectMode
                              ? QString::fromStdString(texts.selectedCount(std::int64_t(m_selected.size())))
                              : shown.title;
    // The key has to be built before the rows are moved out of shown on the next statement.
    QString key = shownKey(*this, shown.rows, title, media) + shown.emptyText;
    // Stored even when the key turns out equal, so that taps and sharing use the newest records,
    // including details the key does not compare.
    m_rows = std::move(shown.rows);
    m_header->setTitle(title);
    updateSharedActions(texts, shown.offersImport);
    updateActions(texts);
    // Leaving here keeps the row widgets, and with them the keyboard focus and a drag under way,
    // through notifications that change nothing shown.
    if (key == m_shownKey) {
        return;
    }
    m_shownKey = std::move(key);
    const AppColorSet& colors = AppColors::colorSet(media.effectiveBrightness());
    // Naming the page in the selector keeps the background off its children. The object name must
    // therefore be set before the first presentation.
    setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                      .arg(objectName(), QColor::fromRgba(colors.groupedBackground).name()));
    m_header->setColors(colors);
    m_emptyText->setText(shown.emptyText);
    m_emptyText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(QColor::fromRgba(colors.secondaryText).name()));
    m_list->setRows(m_rows, m_selectMode, m_selected, colors);
    m_body->setCurrentWidget(m_rows.empty() ? m_empty : static_cast<QWidget*>(m_scroll));
}

void MediaFileListPage::refresh() {
    if (m_media) {
        presentFrom(*m_media);
    }
}

// Starts and ends with an empty selection. The fields are set before refresh(), because the title,
// the actions and the key are worked out from them.
void MediaFileListPage::setSelectMode(bool on) {
    m_selectMode = on;
    m_selected.clear();
    m_header->setClosing(on);
    refresh();
}

// Takes the state wanted rather than flipping it, so asking twice changes nothing and an id is
// held once. The id may refer into m_rows, which refresh() replaces, so it must not be read after
// that call.
void MediaFileListPage::toggle(const std::string& id, bool selected) {
    const auto found = std::find(m_selected.begin(), m_selected.end(), id);
    if (selected && found == m_selected.end()) {
        m_selected.push_back(id);
    } else if (!selected && found != m_selected.end()) {
        m_selected.erase(found);
    }
    refresh();
}

void MediaFileListPage::tap(int index) {
    if (index < 0 || index >= int(m_rows.size())) {
        return;
    }
    if (!m_selectMode) {
        open(index);
        return;
    }
    const std::string& id = m_rows[std::size_t(index)].file.id;
    // Asks for the opposite of the present state: an id not found in the selection is selected.
    toggle(id, std::find(m_selected.begin(), m_selected.end(), id) == m_selected.end());
}

void MediaFileListPage::longPress(int index) {
    if (index < 0 || index >= int(m_rows.size())) {
        return;
    }
    const std::string id = m_rows[std::size_t(index)].file.id;
    // Enters select mode without setSelectMode(), whose refresh would first build the rows with
    // nothing selected; the toggle below does the one refresh for both changes. In select mode
    // already, a long press adds its row and never removes it.
    if (!m_selectMode) {
        m_selectMode = true;
        m_selected.clear();
        m_header->setClosing(true);
    }
    toggle(id, true);
}

void MediaFileListPage::check(int index, bool checked) {
    if (index >= 0 && index < int(m_rows.size())) {
        // Passes on the state the checkbox now shows, so the selection follows the box instead of
        // being flipped separately.
        toggle(m_rows[std::size_t(index)].file.id, checked);
    }
}

} // namespace vantrel
