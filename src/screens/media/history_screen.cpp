/*
 * Shows the transfer history as a page with a search field, a strip of filter chips and a list
 * that gives way to a text when nothing is left to show. present() takes the facades, compares
 * language, brightness, message hash and calendar day with what was last shown, and rebuilds
 * m_index only when one of them differs. Search, chips and present() all end in refilter(), which
 * turns the index into day groups for the list. The list reports presses back, and each one, like
 * each menu entry, starts a coroutine through m_tasks. Until present() has set m_media, the
 * handlers return without doing anything.
 */
#include "screens/media/history_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/history_list.h"
#include "screens/media/media_page_header.h"
#include "screens/media/media_text.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSideMargin = 24;
// The chips and the room around them.
constexpr int kChipStripHeight = 40;
constexpr int kChipLeastWidth = 52;

// A filter chip: its whole label, at least 52 wide. Its hints say so, not an explicit minimum: a layout
// keeps an explicit minimum over the size policy, and one taken before the chip was styled goes stale,
// so the strip squeezed the chips to it instead of scrolling.
class HistoryFilterChip final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // expandedTo takes the larger value of each dimension, so a 40x30 hint becomes 52x30 while
    // 90x30 stays as it is. The 0 leaves the height to the button's own hint.
    QSize sizeHint() const override { return QPushButton::sizeHint().expandedTo(QSize(kChipLeastWidth, 0)); }
    // Equal to the size hint, so a layout has no smaller size to squeeze the chip to.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

// The index starts with English texts, which present() replaces when the language or brightness
// differs from the stored one. Its name lookup reads m_conversations at the time of the call, so
// it can be set up before any facade is known and gives an empty name until then. The list takes
// m_index by reference and therefore sees the messages set there later.
HistoryScreen::HistoryScreen(QWidget* parent)
    : MediaStackPage(parent), m_index(AppLocalizations::forLanguageCode("en"),
                                      [this](const std::string& contactId) {
                                          return m_conversations ? m_conversations->contactFor(contactId).name : std::string();
                                      }),
      m_header(new MediaPageHeader(this)),
      m_menuButton(new IconButton(QStringLiteral("more_horiz"), 40, 24, this)), m_search(new QLineEdit(this)),
      m_body(new QStackedWidget(this)), m_emptyText(new PlainTextLabel),
      m_list(new HistoryListView(m_index)) {
    setObjectName("historyScreen");
    // Makes a plain QWidget subclass paint the background that restyle() sets through the object
    // name above.
    setAttribute(Qt::WA_StyledBackground);
    // The position is valid for the index as it is now. openEntry takes the message by value, so
    // the running task keeps its own copy even when present() replaces the index meanwhile.
    connect(m_list, &HistoryListView::tapped, this, [this](std::size_t message) {
        const TransferMessage& entry = m_index.messages().at(message);
        if (canOpenHistoryMessage(entry)) {
            m_tasks.start(openEntry(entry));
        }
    });
    connect(m_list, &HistoryListView::moreClicked, this,
            [this](std::size_t message) { m_tasks.start(showEntryMenu(m_index.messages().at(message))); });
    // Here the signal brings the message itself instead of a position, so no lookup in the index
    // is needed.
    connect(m_list, &HistoryListView::longPressed, this,
            [this](const TransferMessage& message) { m_tasks.start(confirmDelete(message)); });
    m_menuButton->setObjectName("historyMenuButton");
    m_menuButton->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_header->addAction(m_menuButton);
    m_search->setObjectName("historySearch");
    m_search->setFixedHeight(44);

    auto* chips = new QWidget;
    chips->setObjectName("historyFilterBar");
    auto* chipLayout = new QHBoxLayout(chips);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    // m_chips has the same order as kHistoryFilters; restyle() relies on this to give each chip
    // its label and selected look.
    for (std::size_t index = 0; index < kHistoryFilters.size(); ++index) {
        auto* chip = new HistoryFilterChip(chips);
        chip->setObjectName(QStringLiteral("historyChip_%1").arg(index));
        chip->setCursor(Qt::PointingHandCursor);
        // A chip keeps its whole label; the strip scrolls when the chips are wider than the page.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const HistoryFilter filter = kHistoryFilters[index];
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        chipLayout->addWidget(chip);
        m_chips[index] = chip;
    }
    // Takes the spare width, which keeps the chips together at the left on a wide page.
    chipLayout->addStretch(1);
    auto* chipScroll = new QScrollArea;
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(kChipStripHeight);
    // When the chips are wider than the page the strip scrolls; its bar then gets room below the chips.
    connect(chipScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, chipScroll, [chipScroll](int, int maximum) {
        // A maximum of 0 means the chips fit, and the strip stays 40 high. With a scroll bar hint
        // of 14, for example, an overflowing strip becomes 54 high, so the bar does not cover the
        // chips.
        const int bar = maximum > 0 ? chipScroll->horizontalScrollBar()->sizeHint().height() : 0;
        chipScroll->setFixedHeight(kChipStripHeight + bar);
    });
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    m_emptyText->setObjectName("historyEmptyText");
    m_emptyText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyText->setContentsMargins(0, 24, 0, 0);
    // The stack takes ownership of both widgets, which were created without a parent. refilter()
    // picks the one to show.
    m_body->addWidget(m_list);
    m_body->addWidget(m_emptyText);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    content->setSpacing(10);
    content->addWidget(m_search);
    content->addWidget(chipScroll);
    content->addSpacing(4);
    content->addWidget(m_body, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addLayout(content, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(m_menuButton, &QAbstractButton::clicked, this, &HistoryScreen::openMenu);
    // The enclosing page is looked up at each click, and the button does nothing when the screen
    // is not inside one.
    connect(&m_header->backButton(), &QAbstractButton::clicked, this, [this] {
        if (DesktopMediaPage* page = DesktopMediaPage::of(this)) {
            page->pop();
        }
    });
}

// May be called again and again; a call that finds nothing changed ends before the messages are
// fetched and regrouped. The facades are kept by address for the handlers that run later, and they
// are stored first because restyle() below reads m_media.
void HistoryScreen::present(const AppFacades& facades) {
    MediaFacade& media = facades.media;
    ConversationsFacade& conversations = facades.conversations;
    m_media = &media;
    m_conversations = &conversations;
    m_settings = &facades.settings;
    const std::string language = media.languageCode();
    const Brightness brightness = media.effectiveBrightness();
    // Set when the texts or colors changed, which forces a rebuild even if the messages are the
    // same.
    bool changed = false;
    if (language != m_languageCode || brightness != m_brightness) {
        m_languageCode = language;
        m_brightness = brightness;
        m_index.setTexts(mediaTexts(media));
        restyle();
        changed = true;
    }
    // Collects addresses instead of copies, just for the hash below.
    std::vector<const TransferMessage*> stored;
    for (const auto& [contactId, messages] : conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            stored.push_back(&message);
        }
    }
    const std::size_t contentHash = historyContentHash(stored);
    // The local calendar day as one number. Groups depend on the current day, so the list has to
    // be regrouped after midnight even without a new message: 23:59 and 00:01 give numbers that
    // differ by one.
    const std::int64_t day =
        QDateTime::fromMSecsSinceEpoch(conversations.now().millisecondsSinceEpoch()).date().toJulianDay();
    if (!changed && contentHash == m_contentHash && day == m_shownDay) {
        return;
    }
    m_contentHash = contentHash;
    m_shownDay = day;
    // The list's lines still hold positions into the former messages until refilter() replaces
    // them, so these two calls belong together.
    m_index.setMessages(conversations.historyMessages());
    refilter();
}

// The filter is stored first because both calls read it: restyle() moves the selected look to the
// new chip, refilter() changes the lines. Before present() both return at once and just the choice
// is kept.
void HistoryScreen::setFilter(HistoryFilter filter) {
    m_filter = filter;
    restyle();
    refilter();
}

void HistoryScreen::restyle() {
    if (!m_media) {
        return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    const AppColorSet& colors = AppColors::colorSet(m_media->effectiveBrightness());
    const QString secondary = QColor::fromRgba(colors.secondaryText).name();
    setStyleSheet(QStringLiteral("QWidget#historyScreen { background: %1; }")
                      .arg(QColor::fromRgba(colors.groupedBackground).name()));
    m_header->setColors(colors);
    m_header->setTitle(qText(texts, TextKey::history));
    m_menuButton->setToolTip(qText(texts, TextKey::more));
    m_search->setPlaceholderText(qText(texts, TextKey::searchFilesOrDevices));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 12px; padding: 0 10px; }")
                                .arg(QColor::fromRgba(colors.surface).name()));
    addSearchGlyph(*m_search, QColor::fromRgba(colors.secondaryText));
    for (std::size_t index = 0; index < kHistoryFilters.size(); ++index) {
        const bool selected = kHistoryFilters[index] == m_filter;
        QPushButton* chip = m_chips[index];
        chip->setText(qText(texts, historyFilterLabel(kHistoryFilters[index])));
        chip->setProperty("selected", selected);
        // The mask drops the accent's own alpha and the OR sets a new one: 0x1F is 31 of 255,
        // about 12 percent, for the fill, and 0x66 is 102 of 255, 40 percent, for the border.
        // HexArgb is needed because the default color name leaves the alpha out.
        chip->setStyleSheet(
            selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 15px;"
                                      " font-size: 13px; font-weight: 600; padding: 5px 14px; min-height: 0; }")
                           .arg(QColor::fromRgba((AppColors::kAccent & 0x00FFFFFF) | 0x1F000000).name(QColor::HexArgb),
                                QColor::fromRgba(AppColors::kAccent).name(),
                                QColor::fromRgba((AppColors::kAccent & 0x00FFFFFF) | 0x66000000).name(QColor::HexArgb))
                     : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                      " border-radius: 15px; font-size: 13px; font-weight: 500; padding: 5px 14px;"
                                      " min-height: 0; }")
                           .arg(secondary, QColor::fromRgba(colors.hairline).name(QColor::HexArgb)));
    }
    m_emptyText->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(secondary));
    // The delegate paints the lines itself, so it gets texts and colors directly rather than
    // through a style sheet; the update then asks for the lines in view to be drawn again.
    m_list->painter().setLook(texts, colors, m_conversations);
    m_list->viewport()->update();
}

void HistoryScreen::refilter() {
    if (!m_media) {
        return;
    }
    // The result holds positions in the index's messages, not copies, so it must be computed anew
    // after each setMessages().
    const std::vector<std::size_t> kept = m_index.filter(m_filter, m_search->text().toStdString());
    m_groups = m_index.group(kept, m_conversations->now());
    if (kept.empty()) {
        const AppLocalizations texts = mediaTexts(*m_media);
        // Tells an empty history from a search or filter without a match: with no messages it says
        // there are no records, with 12 messages and none kept it says none match.
        m_emptyText->setText(
            qText(texts, m_index.messages().empty() ? TextKey::noTransferRecords : TextKey::noMatchingRecords));
        m_body->setCurrentWidget(m_emptyText);
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // Also done when nothing was kept, so the hidden list does not hold on to lines from an
    // earlier result.
    m_list->lines().setGroups(m_groups, isHistoryGridFilter(m_filter));
}

// Builds a new menu at each click, so its labels follow the current language; the menu deletes
// itself when it closes.
void HistoryScreen::openMenu() {
    if (!m_media) {
        return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    auto* menu = new QMenu(this);
    menu->setObjectName("historyMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The helper captures by reference since it is used only inside this function. The inner
    // handler runs after the function has returned and so copies the method pointer.
    const auto add = [&](TextKey label, const char* name, OwnedTask<> (HistoryScreen::*flow)()) {
        QAction* action = menu->addAction(qText(texts, label));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, flow] { m_tasks.start((this->*flow)()); });
    };
    add(TextKey::refresh, "refreshAction", &HistoryScreen::refreshStorage);
    add(TextKey::clearCache, "clearCacheAction", &HistoryScreen::clearCache);
    add(TextKey::clearHistory, "clearHistoryAction", &HistoryScreen::clearHistory);
    add(TextKey::help, "helpAction", &HistoryScreen::showHelp);
    // popup() returns at once, which is why the menu lives on the heap and not on the stack. It
    // opens at the button's lower left corner.
    menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

OwnedTask<> HistoryScreen::refreshStorage() {
    if (!m_media || !m_settings) {
        co_return;
    }
    // Read before the wait, so the notice needs no facade afterwards. clearCache() and openEntry()
    // keep the same order.
    const QString done = qText(mediaTexts(*m_media), TextKey::historyRefreshed);
    co_await m_settings->refreshStorageStats();
    showNotice(this, done);
}

OwnedTask<> HistoryScreen::clearCache() {
    if (!m_media || !m_settings) {
        co_return;
    }
    const QString done = qText(mediaTexts(*m_media), TextKey::cacheCleared);
    co_await m_settings->clearCache();
    showNotice(this, done);
}

OwnedTask<> HistoryScreen::clearHistory() {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    const QString title = qText(texts, TextKey::clearHistory);
    const QString message = qText(texts, TextKey::clearHistoryWarning);
    const QString cancel = qText(texts, TextKey::cancel);
    const QString clear = qText(texts, TextKey::clear);
    const bool confirmed = co_await confirmAction(this, title, message, cancel, clear, false);
    // m_conversations was not tested at the start, so it is tested here, after the wait and right
    // before its use.
    if (!confirmed || !m_conversations) {
        co_return;
    }
    // The index is not touched here; the lines change when present() next finds a different
    // content hash.
    co_await m_conversations->clearHistory();
    showNotice(this, qText(texts, TextKey::historyCleared));
}

OwnedTask<> HistoryScreen::showHelp() {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    auto* dialog = new AppDialog(this, qText(texts, TextKey::history));
    dialog->setObjectName("historyHelp");
    auto* text = new PlainTextLabel(qText(texts, TextKey::historyHelpText), dialog);
    text->setWordWrap(true);
    // With word wrap on, a longer help text grows downward instead of widening the dialog.
    text->setMaximumWidth(420);
    dialog->contentLayout().addWidget(text);
    dialog->addClosingAction(qText(texts, TextKey::ok), QStringLiteral("dialogConfirm"), QDialog::Accepted,
                             AppDialog::ActionRole::primary);
    co_await dialog->run();
}

OwnedTask<> HistoryScreen::openEntry(TransferMessage message) {
    if (!m_media || !m_conversations) {
        co_return;
    }
    const QString failed = qText(mediaTexts(*m_media), TextKey::cannotOpenFile);
    // The message is moved into the call and must not be read after this line. A notice follows
    // only when opening failed.
    const bool opened = co_await m_conversations->openMessageFile(std::move(message));
    if (!opened) {
        showNotice(this, failed);
    }
}

OwnedTask<> HistoryScreen::showEntryMenu(TransferMessage message) {
    if (!m_media) {
        co_return;
    }
    // These two kinds go straight to the text menu, without asking for a media file record.
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        co_await FileActionMenu::showForTextMessage(this, *m_media, std::move(message));
        co_return;
    }
    // The message is passed without a move because the options below still need it. Without a
    // record the flow ends with no menu and no notice.
    std::optional<MediaFileRef> record = co_await m_media->ensureMediaFileFromMessage(message);
    if (!m_media || !record) {
        co_return;
    }
    // Named: GCC 12 may destroy the temporaries of an awaited call twice.
    FileActionMenuOptions options{.sourceMessage = std::move(message)};
    co_await FileActionMenu::show(this, *m_media, FileActionContext::history, std::move(*record), std::move(options));
}

// Asks first, then deletes the copy of the message taken at the long press, so a history that
// changes while the dialog is open does not redirect the deletion to another entry.
OwnedTask<> HistoryScreen::confirmDelete(TransferMessage message) {
    if (!m_media) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(*m_media);
    const QString title = qText(texts, TextKey::delete_);
    const QString question = qText(texts, TextKey::deleteMessageConfirm);
    const QString cancel = qText(texts, TextKey::cancel);
    const QString confirm = qText(texts, TextKey::delete_);
    const bool confirmed = co_await confirmAction(this, title, question, cancel, confirm, true);
    if (!confirmed || !m_conversations) {
        co_return;
    }
    co_await m_conversations->deleteMessage(std::move(message));
    // Tested again after the wait, since the success message needs the facade.
    if (m_media) {
        co_await FileActionMenu::showDeleteLocalRecordSuccess(this, *m_media);
    }
}

} // namespace vantrel
