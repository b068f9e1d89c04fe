/*
 * Shows the received entries of one contact and keeps a small set of row widgets in step with the
 * scroll position. A change of search text, chip or order, as well as present(), goes through
 * refresh(), which computes m_entries anew and then has placeRows() present the rows again.
 * Scrolling and resizing call placeRows() alone, which works from the entries, texts, name and
 * brightness that refresh() stored. A tap or a menu request starts a coroutine in m_tasks that
 * first gets a library record for the message. Nothing is listed until present() has supplied the
 * facades.
 */
#include "screens/phone/phone_received_folder_screen.h"

#include <algorithm>
#include <unordered_map>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/phone/phone_message_bubble.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_received_row.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/asset_icon.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

struct Chip {
    const char* objectName;
    TextKey label;
    std::optional<TransferKind> filter;
};

// The height of the chip strip without its bar.
constexpr int kChipStripHeight = 40;

// The order is the order on screen. The constructor fills m_chips by walking this table and
// presentChips() reads the labels back by the same index, so the two must stay parallel. Clipboard
// entries come under the text chip, while folderZip has no chip and shows only under chip_all.
constexpr Chip kChips[] = {
    {"chip_all", TextKey::all, std::nullopt},
    {"chip_image", TextKey::images, TransferKind::image},
    {"chip_video", TextKey::videos, TransferKind::video},
    {"chip_audio", TextKey::audio, TransferKind::audio},
    {"chip_file", TextKey::files, TransferKind::file},
    {"chip_text", TextKey::textMessages, TransferKind::text},
};

struct SortChoice {
    const char* objectName;
    TextKey label;
    PhoneFolderSort sort;
};

constexpr SortChoice kSorts[] = {
    {"sort_timeDesc", TextKey::today, PhoneFolderSort::timeDesc},
    {"sort_nameAsc", TextKey::files, PhoneFolderSort::nameAsc},
    {"sort_sizeDesc", TextKey::storageUsed, PhoneFolderSort::sizeDesc},
};

// The area comes back without a parent; the layout it is added to gives it one, and with that an
// owner.
QScrollArea* transparentScroll(Qt::Orientation orientation) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    if (orientation == Qt::Horizontal) {
        // Chips wider than the window (long translations) scroll across, by finger or by the bar.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    enableKineticScrolling(*scroll);
    return scroll;
}

} // namespace

PhoneReceivedFolderScreen::PhoneReceivedFolderScreen(std::string contactId, QWidget* parent)
    : PhonePage(parent), m_contactId(std::move(contactId)),
      m_header(new PhonePageHeader(PhonePageHeader::Buttons::backAndAction)), m_search(new QLineEdit),
      m_searchGlyph(new QAction(m_search)),
      m_list(transparentScroll(Qt::Vertical)), m_rowsBox(new QWidget), m_empty(new PlainTextLabel) {
    setObjectName("phoneReceivedFolderScreen");
    connect(m_header, &PhonePageHeader::backRequested, this, &PhonePage::closeRequested);
    connect(m_header, &PhonePageHeader::actionRequested, this, &PhoneReceivedFolderScreen::showSortMenu);
    m_search->setObjectName("searchField");
    m_search->setFixedHeight(42);
    m_search->addAction(m_searchGlyph, QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query.search = text;
        refresh();
    });

    auto* chipStrip = new QWidget;
    auto* chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(16, 0, 16, 0);
    chipRow->setSpacing(8);
    for (const Chip& chip : kChips) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(chip.objectName));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(32);
        // clicked does not fire on setChecked(), which presentChips() calls during a refresh;
        // toggled would, and one refresh would start another.
        connect(button, &QPushButton::clicked, this, [this, filter = chip.filter] { setFilter(filter); });
        chipRow->addWidget(button);
        m_chips.emplace_back(chip.filter, button);
    }
    chipRow->addStretch(1);
    QScrollArea* chipScroll = transparentScroll(Qt::Horizontal);
    chipScroll->setObjectName("chipScroll");
    chipScroll->setFixedHeight(kChipStripHeight);
    chipScroll->setWidget(chipStrip);
    // The strip grows by the bar while one shows, so the chips keep their height above it.
    connect(chipScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, chipScroll, [chipScroll](int, int maximum) {
        // A maximum above 0 means that the chips are wider than the strip. With a bar 14 pixels
        // high the strip goes from 40 to 54, and back to 40 once the chips fit.
        const int bar = maximum > 0 ? chipScroll->horizontalScrollBar()->sizeHint().height() : 0;
        chipScroll->setFixedHeight(kChipStripHeight + bar);
    });

    m_rowsBox->setObjectName("entryRows");
    m_rowsBox->setFixedHeight(kListBottomMargin);
    // Both are watched because either can change alone: the box gets its width from the viewport,
    // and the viewport's height decides how many rows are needed.
    m_rowsBox->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->setObjectName("entryList");
    m_list->setWidget(m_rowsBox);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    m_empty->setObjectName("emptyLabel");
    m_empty->setAlignment(Qt::AlignCenter);

    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(16, 8, 16, 8);
    searchBox->addWidget(m_search);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addLayout(searchBox);
    column->addWidget(chipScroll);
    column->addSpacing(6);
    column->addWidget(m_list, 1);
    column->addWidget(m_empty, 1);
}

void PhoneReceivedFolderScreen::setSort(PhoneFolderSort sort) {
    m_query.sort = sort;
    refresh();
}

// Tapping the selected chip keeps it.
void PhoneReceivedFolderScreen::setFilter(std::optional<TransferKind> filter) {
    // The click has already unchecked a chip that was selected; the refresh checks it again from
    // m_query.filter.
    m_query.filter = filter;
    refresh();
}

void PhoneReceivedFolderScreen::present(const AppFacades& facades) {
    // The facades are held by QPointer, so the pointers turn null when a facade is destroyed;
    // refresh(), placeRows() and the coroutines test for that.
    m_conversations = &facades.conversations;
    m_media = &facades.media;
    m_settings = &facades.settings;
    refresh();
}

void PhoneReceivedFolderScreen::refresh() {
    if (!m_conversations || !m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    const Brightness brightness = m_settings->effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_header->present(phoneText(texts, TextKey::chatReceivedFolder), QString(), brightness, QStringLiteral("sort"),
                      phoneText(texts, TextKey::chatReceivedFolder));
    m_search->setPlaceholderText(phoneText(texts, TextKey::search));
    const QString searchStyle =
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 12px; padding: 0 12px;"
                       " font-size: 15px; }")
            .arg(cssColor(phoneColor(brightness == Brightness::dark ? 0xFF1C2639 : 0xFFFFFFFF)),
                 cssColor(phoneColor(colors.text)));
    // Setting a style sheet makes Qt style the widget again, so it is done only on a change. The
    // background differs between dark and light, so a change of brightness always gets here and
    // the glyph is redrawn in its new colour too.
    if (m_search->styleSheet() != searchStyle) {
        m_search->setStyleSheet(searchStyle);
        QPixmap icon(20, 20);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        paintMaterialGlyph(painter, QRectF(0, 0, 20, 20), QStringLiteral("search"), 20, phoneColor(colors.secondaryText));
        painter.end();
        m_searchGlyph->setIcon(QIcon(icon));
    }
    presentChips(texts, brightness);

    const Contact contact = m_conversations->contactFor(m_contactId);
    m_entries = receivedFolderEntries(m_conversations->messagesFor(m_contactId), contact.name, m_query, texts);
    m_texts = texts;
    m_contactName = QString::fromStdString(contact.name);
    m_brightness = brightness;
    // One row height per entry plus the margin: 100 entries give 100 * 64 + 16 = 6416 pixels. The
    // change of height can reach placeRows() at once through eventFilter(), so the members it
    // reads are stored before this line.
    m_rowsBox->setFixedHeight(static_cast<int>(m_entries.size()) * kRowHeight + kListBottomMargin);
    // An entry can keep its id while its title, size or colours change, so rows that stay are
    // presented again too.
    placeRows(true);
    const bool empty = m_entries.empty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    m_empty->setText(phoneText(texts, TextKey::noTransferRecords));
    stylePhoneLabel(*m_empty, phoneColor(colors.secondaryText), 15, QFont::Normal);
    update();
}

PhoneReceivedRow* PhoneReceivedFolderScreen::makeRow() {
    auto* row = new PhoneReceivedRow(*m_conversations, m_rowsBox);
    // The message is read from the row at the tap, not captured here, because a reused row stands
    // for a different entry later.
    connect(row, &PhoneTappableRow::tapped, this, [this, row] { m_tasks.start(openEntry(row->message())); });
    connect(row, &PhoneReceivedRow::menuRequested, this,
            [this, row] { m_tasks.start(showEntryMenu(row->message())); });
    return row;
}

void PhoneReceivedFolderScreen::presentRow(PhoneReceivedRow& row, const TransferMessage& entry) {
    const TransferKind kind = receivedDisplayKind(entry);
    const bool text = isReceivedTextEntry(kind);
    // The copy with the display kind is for the thumbnail, so a plain file named a.png gets a
    // picture preview. The row also keeps the entry itself, with its own kind, for the file
    // actions.
    TransferMessage shown = entry;
    shown.kind = kind;
    const QString subtitle =
        text ? m_contactName : m_contactName + QStringLiteral(" · ") + phoneFormatBytes(entry.bytes.value_or(0));
    row.present(entry, shown, receivedEntryTitle(entry, *m_texts), subtitle, text, m_brightness);
    // A text entry has no file to open.
    row.setTappable(!text);
}

// A row that stays in view keeps its message (and so its thumbnail); rows that left the view take
// the entries that came into it.
void PhoneReceivedFolderScreen::placeRows(bool presentAll) {
    if (!m_conversations || !m_texts) {
        return;
    }
    const int top = m_list->verticalScrollBar()->value();
    const int height = std::max(m_list->viewport()->height(), kRowHeight);
    const auto count = static_cast<std::ptrdiff_t>(m_entries.size());
    // Rows are built for the entries from first up to but not including end. Scrolled to 640 in a
    // viewport 600 high, first is 640 / 64 - 4 = 6 and end is 1240 / 64 + 1 + 4 = 24, so entries 6
    // to 23 get rows. At the top, 0 - 4 is clamped to 0. With no entries both are 0 and the
    // existing rows are deleted below.
    const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(top / kRowHeight - kExtraRows, 0, count);
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>((top + height) / kRowHeight + 1 + kExtraRows, first, count);

    std::unordered_map<std::string, PhoneReceivedRow*> byId;
    for (PhoneReceivedRow* row : m_rows) {
        byId.emplace(row->message().id, row);
    }
    std::vector<PhoneReceivedRow*> placed(static_cast<std::size_t>(end - first), nullptr);
    // Rows whose entry is still in the window are claimed in a pass of their own. Handing out
    // spare rows in the same pass could give away one whose own entry comes further down, and its
    // thumbnail would be loaded again.
    for (std::ptrdiff_t index = first; index < end; ++index) {
        const auto found = byId.find(m_entries[static_cast<std::size_t>(index)].id);
        if (found != byId.end()) {
            placed[static_cast<std::size_t>(index - first)] = found->second;
            byId.erase(found);
        }
    }
    std::vector<PhoneReceivedRow*> spare;
    for (const auto& [id, row] : byId) {
        spare.push_back(row);
    }
    const int width = m_rowsBox->width();
    for (std::ptrdiff_t index = first; index < end; ++index) {
        PhoneReceivedRow*& row = placed[static_cast<std::size_t>(index - first)];
        const bool kept = row != nullptr;
        if (!row) {
            if (spare.empty()) {
                row = makeRow();
            } else {
                row = spare.back();
                spare.pop_back();
            }
        }
        if (!kept || presentAll) {
            presentRow(*row, m_entries[static_cast<std::size_t>(index)]);
        }
        // The position follows from the index alone: entry 10 sits at 640. Kept rows are placed as
        // well, since their index or the width may have changed.
        row->setGeometry(0, static_cast<int>(index) * kRowHeight, width, kRowHeight);
        row->show();
    }
    // Rows beyond what the window needs, as after a narrower filter or in a lower viewport, are
    // deleted rather than kept hidden.
    for (PhoneReceivedRow* row : spare) {
        delete row;
    }
    m_rows = std::move(placed);
    // rows()[i] shows entry m_firstRow + i, so both change together.
    m_firstRow = static_cast<std::size_t>(first);
}

bool PhoneReceivedFolderScreen::eventFilter(QObject* watched, QEvent* event) {
    // The list's width or height changed: the rows follow, and more may come into view.
    if ((watched == m_rowsBox || watched == m_list->viewport()) && event->type() == QEvent::Resize) {
        placeRows();
    }
    return PhonePage::eventFilter(watched, event);
}

void PhoneReceivedFolderScreen::presentChips(const AppLocalizations& texts, Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    for (std::size_t index = 0; index < m_chips.size(); ++index) {
        const auto& [filter, button] = m_chips[index];
        // With no filter both sides are nullopt, which compare equal, so chip_all is the selected
        // one.
        const bool selected = filter == m_query.filter;
        button->setText(phoneText(texts, kChips[index].label));
        button->setChecked(selected);
        const QString style =
            selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                      " padding: 0 14px; font-size: 14px; font-weight: 600; }")
                           .arg(cssColor(phoneColor(AppColors::kAccent)))
                     : QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                      " padding: 0 14px; font-size: 14px; }")
                           .arg(cssColor(phoneColor(colors.capsule)), cssColor(phoneColor(colors.text)));
        if (button->styleSheet() != style) {
            button->setStyleSheet(style);
        }
    }
}

void PhoneReceivedFolderScreen::showSortMenu() {
    if (!m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    auto* menu = new QMenu(this);
    menu->setObjectName("sortMenu");
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 20px; }"));
    for (const SortChoice& choice : kSorts) {
        QAction* action = menu->addAction(phoneText(texts, choice.label));
        action->setObjectName(QString::fromLatin1(choice.objectName));
        action->setCheckable(true);
        action->setChecked(choice.sort == m_query.sort);
        connect(action, &QAction::triggered, this, [this, sort = choice.sort] { setSort(sort); });
    }
    // The button is looked up by object name in the header, so headerAction has to match the name
    // given there.
    QWidget& button = *m_header->findChild<QWidget*>(QStringLiteral("headerAction"));
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
}

// The message's file as a library record, made first when needed; nothing when the page or the state
// went meanwhile.
OwnedTask<std::optional<MediaFileRef>> PhoneReceivedFolderScreen::libraryFileOf(TransferMessage message) {
    if (!m_media) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<MediaFileRef>> ensuring = m_media->ensureMediaFileFromMessage(message);
    std::optional<MediaFileRef> file = co_await ensuring;
    // The facade may have gone during the wait, so the pointer is tested again before the record
    // is handed on.
    if (!m_media) {
        co_return std::nullopt;
    }
    co_return file;
}

// The message is taken by value, as the row it came from may be reused or deleted during the wait.
OwnedTask<> PhoneReceivedFolderScreen::openEntry(TransferMessage message) {
    const std::optional<MediaFileRef> file = co_await libraryFileOf(std::move(message));
    if (!file || !m_media) {
        co_return;
    }
    QCoro::Task<> opening = MediaFileOperations::openMediaFile(this, *m_media, *file);
    co_await opening;
}

// The menu opens with the message as the file's source.
OwnedTask<> PhoneReceivedFolderScreen::showEntryMenu(TransferMessage message) {
    // Passed as a copy and not moved, because the menu options below need the message again.
    const std::optional<MediaFileRef> file = co_await libraryFileOf(message);
    if (!file || !m_media) {
        co_return;
    }
    QCoro::Task<> showing = FileActionMenu::show(this, *m_media, FileActionContext::receivedFolder,
                                                 *file, FileActionMenuOptions{std::nullopt, message});
    co_await showing;
}

// Before the first present() there are no settings, and the light background is used.
void PhoneReceivedFolderScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Brightness brightness = m_settings ? m_settings->effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel
