/*
 * Lets the user choose or reset the folder for received files, once for the common location and
 * once per category. receiveLocationRows turns the settings into display rows, and the dialog
 * hands them by position to tiles it built in the same order. A tile passes clicks on to the
 * settings facade as tasks and does not change its own texts; new values reach it when present is
 * called again. Until the first present a tile has no facade, and its actions do nothing.
 */
#include "screens/desktop/settings/desktop_settings_receive_location_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/click_tracker.h"
#include "screens/desktop/settings/desktop_settings_dialogs.h"
#include "platform/host_call_error.h"
#include "app/facades/settings_facade.h"
#include "storage/receive_locations.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

constexpr QMargins kTilePadding{12, 10, 8, 10};
constexpr qreal kHighlightRadius = 10;

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// Builds the object name that tells the tiles apart; no category means the common location.
QString tileName(std::optional<ReceiveSaveCategory> category) {
    if (!category) {
        return QStringLiteral("receiveLocation_common");
    }
    const std::string_view name = enumName(*category);
    // The length is passed along because a string_view need not end in a null character.
    return QStringLiteral("receiveLocation_") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

// Colours are taken once from the given brightness; present later changes only the texts, the
// tooltip and whether the reset button shows.
DesktopReceiveLocationTile::DesktopReceiveLocationTile(std::optional<ReceiveSaveCategory> category,
                                                       Brightness brightness, QWidget* parent)
    : QWidget(parent), m_category(category), m_label(new ElidedText(1, this)),
      m_path(new ElidedText(2, this)), m_click(new ClickTracker(this)) {
    // m_tasks holds the running coroutine, since the click handler returns before the folder
    // choice ends.
    connect(m_click, &ClickTracker::clicked, this, [this] { m_tasks.start(choose()); });
    setObjectName(tileName(category));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_label->setObjectName("locationLabel");
    m_label->setTextStyle(15, QFont::DemiBold);
    m_label->setColor(QColor::fromRgba(colors.text));
    m_path->setObjectName("locationPath");
    m_path->setTextStyle(12, QFont::Normal);
    m_path->setColor(QColor::fromRgba(colors.secondaryText));

    auto* resetButton = new QPushButton(this);
    resetButton->setObjectName("resetLocationButton");
    resetButton->setFixedSize(34, 34);
    // Without this, a push button inside a dialog becomes an auto-default button and could be
    // triggered by Enter.
    resetButton->setAutoDefault(false);
    resetButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 17px;"
                                              " padding: 0px; min-height: 34px; max-height: 34px; }"
                                              "QPushButton:hover { background: %1; }")
                                   .arg(cssColor(accentTint(brightness))));
    auto* resetGlyph = new CardGlyph(QStringLiteral("restart_alt"), 34, 20, resetButton);
    resetGlyph->setColor(QColor::fromRgba(colors.secondaryText));
    connect(resetButton, &QPushButton::clicked, this, &DesktopReceiveLocationTile::reset);
    m_reset = resetButton;
    // Stays hidden until present reports a custom folder; a hidden widget takes no room in the
    // row, so the texts get its space.
    m_reset->hide();

    auto* folder = new CardGlyph(QStringLiteral("folder"), 36, 22, this);
    folder->setTile(accentTint(brightness), 9);
    auto* chevron = new CardGlyph(QStringLiteral("chevron_right"), 24, 22, this);
    chevron->setColor(QColor::fromRgba(colors.chevron));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_label);
    texts->addWidget(m_path);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding);
    row->setSpacing(12);
    row->addWidget(folder, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

QString DesktopReceiveLocationTile::label() const {
    return m_label->text();
}

QString DesktopReceiveLocationTile::path() const {
    return m_path->text();
}

// Stores the facade for later clicks as well as showing the values. The pointer is a QPointer, so
// it turns null if the facade is destroyed before the tile.
void DesktopReceiveLocationTile::present(SettingsFacade& settings, const QString& label, const QString& path,
                                         bool custom) {
    m_settings = &settings;
    m_label->setText(label);
    m_path->setText(path);
    m_custom = custom;
    m_reset->setVisible(custom);
    m_reset->setToolTip(textOf(settings.texts(), TextKey::resetReceiveLocation));
}

// Waits for the settings facade to ask for a folder. The result true ends silently, false shows
// the canceled notice, and a HostCallError ends without one.
QCoro::Task<> DesktopReceiveLocationTile::choose() {
    if (!m_settings) {
        co_return;
    }
    // The tile and the facade may both be destroyed while the coroutine waits. These local guarded
    // pointers live in the coroutine frame, so they can still be checked afterwards, when reading
    // a member might not be possible.
    const QPointer<DesktopReceiveLocationTile> self(this);
    const QPointer<SettingsFacade> settings = m_settings;
    bool chosen = false;
    try {
        chosen = co_await settings->chooseReceiveLocation(m_category);
    } catch (const HostCallError&) {
        // The folder dialog itself failed: the location stays and nothing is said.
        co_return;
    }
    // Both pointers are tested after the wait: the notice needs the tile as its anchor and the
    // facade for its text.
    if (!chosen && self && settings) {
        showNotice(self, textOf(settings->texts(), TextKey::chooseFolderCanceled));
    }
}

// Starts the reset for this tile's category, where no category resets the common location. The
// button and path stay as they are until the next present.
void DesktopReceiveLocationTile::reset() {
    if (!m_settings) {
        return;
    }
    m_tasks.start(m_settings->resetReceiveLocation(m_category));
}

void DesktopReceiveLocationTile::paintEvent(QPaintEvent*) {
    paintHighlight(*this, m_click->highlight(0.06F, 0.12F), kHighlightRadius);
}

DesktopReceiveLocationDialog::DesktopReceiveLocationDialog(QWidget* parent, SettingsFacade& settings)
    : AppDialog(parent, textOf(settings.texts(), TextKey::receiveLocation)) {
    setObjectName("desktopReceiveLocationDialog");
    const Brightness brightness = settings.effectiveBrightness();
    auto* list = new QWidget(this);
    list->setFixedWidth(kListWidth);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // The common tile comes first and the categories follow in item order. receiveLocationRows
    // must keep the same order, because present matches rows and tiles by index alone.
    m_tiles.push_back(new DesktopReceiveLocationTile(std::nullopt, brightness, list));
    for (const DesktopReceiveLocationItem& item : desktopReceiveLocationItems()) {
        m_tiles.push_back(new DesktopReceiveLocationTile(item.category, brightness, list));
    }
    for (DesktopReceiveLocationTile* tile : m_tiles) {
        rows->addWidget(tile);
    }
    contentLayout().addWidget(list);
    addClosingAction(textOf(settings.texts(), TextKey::done), QStringLiteral("doneButton"), QDialog::Accepted);
    // Fills the tiles before the dialog is shown and gives them the facade their clicks need.
    present(settings);
}

void DesktopReceiveLocationDialog::present(SettingsFacade& settings) {
    const std::vector<ReceiveLocationRow> rows = receiveLocationRows(settings, settings.texts());
    // Stops at the shorter of the two lists, so a difference in length cannot index past either
    // end.
    for (std::size_t index = 0; index < rows.size() && index < m_tiles.size(); ++index) {
        m_tiles[index]->present(settings, rows[index].label, rows[index].path, rows[index].custom);
    }
}

// Reads the current settings into fresh rows without keeping state. An empty path counts as no
// choice, both for the folder shown and for the custom flag.
std::vector<ReceiveLocationRow> receiveLocationRows(const SettingsFacade& settings, const AppLocalizations& texts) {
    const ReceiveSaveLocations& chosen = settings.receiveSaveLocations();
    const QString defaultFolder = QString::fromStdString(settings.defaultReceivedFilesDirectory());
    std::vector<ReceiveLocationRow> rows;
    rows.push_back({std::nullopt, textOf(texts, TextKey::receiveLocationCommon),
                    QString::fromStdString(settings.receivedFilesLocationLabel()),
                    chosen.commonPath.has_value() && !chosen.commonPath->empty()});
    for (const DesktopReceiveLocationItem& item : desktopReceiveLocationItems()) {
        // The path shown and the custom flag come from different sources: pathFor gives the folder
        // to show, while only a non-empty entry in categoryPaths marks it as custom. A category
        // without such an entry therefore offers no reset, whatever pathFor returns.
        const std::optional<std::string> path = chosen.pathFor(item.category);
        bool custom = false;
        for (const auto& [entry, folder] : chosen.categoryPaths) {
            // Once a matching entry sets the flag, later entries cannot clear it.
            custom = custom || (entry == item.category && !folder.empty());
        }
        rows.push_back({item.category, textOf(texts, item.label),
                        path && !path->empty() ? QString::fromStdString(*path) : defaultFolder, custom});
    }
    return rows;
}


// Returns while the dialog is still open, so the caller can keep presenting new settings to it
// through the returned pointer.
DesktopReceiveLocationDialog* openDesktopReceiveLocationDialog(QWidget* parent, SettingsFacade& settings) {
    auto* dialog = new DesktopReceiveLocationDialog(parent, settings);
    dialog->open();
    return dialog;
}

} // namespace vantrel
