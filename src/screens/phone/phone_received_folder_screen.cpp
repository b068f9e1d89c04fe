#include "screens/phone/phone_received_folder_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/phone/phone_message_bubble.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_received_row.h"
#include "app/app_state.h"
#include "app/media_library_operations.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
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

QScrollArea* transparentScroll(Qt::Orientation orientation) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    if (orientation == Qt::Horizontal) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    enableKineticScrolling(*scroll);
    return scroll;
}

} // namespace

PhoneReceivedFolderScreen::PhoneReceivedFolderScreen(std::string contactId, std::function<void()> onClose,
                                                     QWidget* parent)
    : PhonePage(parent), m_contactId(std::move(contactId)),
      m_header(new PhonePageHeader(std::move(onClose), [this] { showSortMenu(); })), m_search(new QLineEdit),
      m_searchGlyph(new QAction(m_search)),
      m_list(transparentScroll(Qt::Vertical)), m_empty(new PlainTextLabel) {
    setObjectName("phoneReceivedFolderScreen");
    m_search->setObjectName("searchField");
    m_search->setClearButtonEnabled(true);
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
        connect(button, &QPushButton::clicked, this, [this, filter = chip.filter] { setFilter(filter); });
        chipRow->addWidget(button);
        m_chips.emplace_back(chip.filter, button);
    }
    chipRow->addStretch(1);
    QScrollArea* chipScroll = transparentScroll(Qt::Horizontal);
    chipScroll->setObjectName("chipScroll");
    chipScroll->setFixedHeight(40);
    chipScroll->setWidget(chipStrip);

    auto* rowsBox = new QWidget;
    m_rowLayout = new QVBoxLayout(rowsBox);
    m_rowLayout->setContentsMargins(0, 0, 0, 16);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addStretch(1);
    m_list->setObjectName("entryList");
    m_list->setWidget(rowsBox);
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
    m_query.filter = filter;
    refresh();
}

void PhoneReceivedFolderScreen::refresh() {
    if (m_state) {
        present(*m_state);
    }
}

void PhoneReceivedFolderScreen::present(AppState& state) {
    m_state = &state;
    const AppLocalizations texts = phoneTexts(state);
    const Brightness brightness = state.settings().effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_header->present(phoneText(texts, TextKey::chatReceivedFolder), QString(), brightness, QStringLiteral("sort"),
                      phoneText(texts, TextKey::chatReceivedFolder));
    m_search->setPlaceholderText(phoneText(texts, TextKey::search));
    const QString searchStyle =
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 12px; padding: 0 12px;"
                       " font-size: 15px; }")
            .arg(cssColor(phoneColor(brightness == Brightness::dark ? 0xFF1C2639 : 0xFFFFFFFF)),
                 cssColor(phoneColor(colors.text)));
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

    const Contact contact = state.peers().contactFor(m_contactId);
    const std::vector<TransferMessage> entries =
        receivedFolderEntries(state.conversations().messagesFor(m_contactId), contact.name, m_query, texts);
    while (m_rows.size() > entries.size()) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    while (m_rows.size() < entries.size()) {
        auto* row = new PhoneReceivedRow(state);
        connect(row, &PhoneReceivedRow::menuRequested, this,
                [this, row] { m_tasks.start(showEntryMenu(row->message())); });
        m_rowLayout->insertWidget(static_cast<int>(m_rows.size()), row);
        m_rows.push_back(row);
    }
    const QString name = QString::fromStdString(contact.name);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const TransferMessage& entry = entries[index];
        const TransferKind kind = receivedDisplayKind(entry);
        const bool text = isReceivedTextEntry(kind);
        TransferMessage shown = entry;
        shown.kind = kind;
        const QString subtitle =
            text ? name : name + QStringLiteral(" · ") + phoneFormatBytes(entry.bytes.value_or(0));
        PhoneReceivedRow* row = m_rows[index];
        row->present(entry, shown, receivedEntryTitle(entry, texts), subtitle, text, brightness);
        if (text) {
            row->setOnTap({});
        } else {
            row->setOnTap([this, row] { m_tasks.start(openEntry(row->message())); });
        }
    }
    m_list->setVisible(!entries.empty());
    m_empty->setVisible(entries.empty());
    m_empty->setText(phoneText(texts, TextKey::noTransferRecords));
    stylePhoneLabel(*m_empty, phoneColor(colors.secondaryText), 15, QFont::Normal);
    update();
}

void PhoneReceivedFolderScreen::presentChips(const AppLocalizations& texts, Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    for (std::size_t index = 0; index < m_chips.size(); ++index) {
        const auto& [filter, button] = m_chips[index];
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
    if (!m_state) {
        return;
    }
    const AppLocalizations texts = phoneTexts(*m_state);
    auto* menu = new QMenu(this);
    menu->setObjectName("sortMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 20px; }"));
    for (const SortChoice& choice : kSorts) {
        QAction* action = menu->addAction(phoneText(texts, choice.label));
        action->setObjectName(QString::fromLatin1(choice.objectName));
        action->setCheckable(true);
        action->setChecked(choice.sort == m_query.sort);
        connect(action, &QAction::triggered, this, [this, sort = choice.sort] { setSort(sort); });
    }
    QWidget& button = *m_header->findChild<QWidget*>(QStringLiteral("headerAction"));
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
}

// The message's file as a library record, made first when needed; nothing when the page or the state
// went meanwhile.
QCoro::Task<std::optional<MediaFileRef>> PhoneReceivedFolderScreen::libraryFileOf(TransferMessage message) {
    const QPointer<PhoneReceivedFolderScreen> self(this);
    const QPointer<AppState> state = m_state;
    if (!state) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<MediaFileRef>> ensuring = state->mediaLibraryOperations().ensureMediaFileFromMessage(message);
    std::optional<MediaFileRef> file = co_await ensuring;
    if (!self || !state) {
        co_return std::nullopt;
    }
    co_return file;
}

QCoro::Task<> PhoneReceivedFolderScreen::openEntry(TransferMessage message) {
    const QPointer<PhoneReceivedFolderScreen> self(this);
    QCoro::Task<std::optional<MediaFileRef>> finding = libraryFileOf(std::move(message));
    const std::optional<MediaFileRef> file = co_await finding;
    if (!self || !file) {
        co_return;
    }
    QCoro::Task<> opening = MediaFileOperations::openMediaFile(self, *m_state, *file);
    co_await opening;
}

// The menu opens with the message as the file's source.
QCoro::Task<> PhoneReceivedFolderScreen::showEntryMenu(TransferMessage message) {
    const QPointer<PhoneReceivedFolderScreen> self(this);
    QCoro::Task<std::optional<MediaFileRef>> finding = libraryFileOf(message);
    const std::optional<MediaFileRef> file = co_await finding;
    if (!self || !file) {
        co_return;
    }
    QCoro::Task<> showing = FileActionMenu::show(self, *m_state, FileActionContext::receivedFolder, *file,
                                                 FileActionMenuOptions{std::nullopt, message});
    co_await showing;
}

void PhoneReceivedFolderScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Brightness brightness = m_state ? m_state->settings().effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel
