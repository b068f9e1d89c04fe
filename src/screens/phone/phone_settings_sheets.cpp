/*
 * Runs the settings sheets as coroutines that build a bottom sheet, wait for it to close and then
 * end. The language and appearance pickers share choosePhoneSetting(), which answers with a row
 * index that each caller turns into a setting. The receive-location sheet has no answer: its tiles
 * are refilled from the facade whenever it reports a change. Since the facade may go while a sheet
 * is open, code that runs later reaches it through a QPointer.
 */
#include "screens/phone/phone_settings_sheets.h"

#include <string>

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "screens/desktop/settings/desktop_settings_dialogs.h"
#include "screens/desktop/settings/desktop_settings_receive_location_dialog.h"
#include "screens/phone/phone_bottom_sheet.h"
#include "screens/settings_choices.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSheetSideInset = 20;

QLabel* sheetTitle(const QString& text, Brightness brightness) {
    auto* title = new PlainTextLabel(text);
    title->setObjectName("sheetTitle");
    title->setContentsMargins(kSheetSideInset, 4, kSheetSideInset, 10);
    stylePhoneLabel(*title, phoneColor(AppColors::colorSet(brightness).text), 17, QFont::DemiBold);
    return title;
}

} // namespace

PhoneSheetChoiceRow::PhoneSheetChoiceRow(const SettingsChoice& choice, bool selected, Brightness brightness,
                                         QWidget* parent)
    : PhoneTappableRow(parent), m_selected(selected), m_brightness(brightness) {
    setObjectName(choice.objectName);
    const AppColorSet& colors = AppColors::colorSet(brightness);
    auto* title = new PlainTextLabel(choice.title);
    stylePhoneLabel(*title, phoneColor(colors.text), 17, QFont::Normal);
    auto* texts = new QVBoxLayout(this);
    // The right margin keeps long texts clear of the radio mark: 20 + 36 = 56 pixels, of which the
    // mark and its inset take 24 + 20 = 44, leaving a gap of 12.
    texts->setContentsMargins(kSheetSideInset, 8, kSheetSideInset + 36, 8);
    texts->setSpacing(2);
    texts->addWidget(title);
    // Without a subtitle no label is added, so the title is not pushed up by an empty line and its
    // spacing.
    if (!choice.subtitle.isEmpty()) {
        auto* subtitle = new PlainTextLabel(choice.subtitle);
        stylePhoneLabel(*subtitle, phoneColor(colors.secondaryText), 13, QFont::Normal);
        texts->addWidget(subtitle);
    }
    setMinimumHeight(52);
}

void PhoneSheetChoiceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isPressed()) {
        painter.fillRect(rect(), m_brightness == Brightness::dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12));
    }
    const QColor mark = m_selected ? phoneColor(AppColors::kAccent)
                                   : phoneColor(AppColors::colorSet(m_brightness).secondaryText);
    // Right-aligned and centred vertically: a row 390 wide and 52 high puts the mark at x 346, y
    // 14. Dividing by 2.0 keeps the half pixel of an odd height.
    paintMaterialGlyph(painter, QRectF(width() - kSheetSideInset - 24, (height() - 24) / 2.0, 24, 24),
                       m_selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                       24, mark);
}

// `title` is a reference and may be gone once the coroutine suspends, so it is read only before
// the await; `choices` is taken by value and lives in the frame.
QCoro::Task<std::optional<int>> choosePhoneSetting(QWidget* anchor, Brightness brightness, const QString& title,
                                                   std::vector<SettingsChoice> choices, std::optional<int> selected) {
    auto* sheet = new PhoneBottomSheet(anchor, brightness);
    QVBoxLayout& content = sheet->contentLayout();
    content.addWidget(sheetTitle(title, brightness));
    for (std::size_t index = 0; index < choices.size(); ++index) {
        const int answer = static_cast<int>(index);
        // An empty `selected` equals no index, so then no row is marked.
        auto* row = new PhoneSheetChoiceRow(choices[index], selected == answer, brightness);
        row->setTappable(true);
        QObject::connect(row, &PhoneTappableRow::tapped, sheet, [sheet, answer] { sheet->finish(answer); });
        content.addWidget(row);
    }
    content.addSpacing(12);
    const std::optional<int> chosen = co_await sheet->run();
    co_return chosen;
}

QCoro::Task<> showPhoneLanguagePicker(QWidget* anchor, SettingsFacade& settings) {
    const QPointer<SettingsFacade> hub(&settings);
    const AppLocalizations texts = settings.texts();
    SettingsChoices choices = languageChoices(settings.languageCode());
    QCoro::Task<std::optional<int>> choosing =
        choosePhoneSetting(anchor, settings.effectiveBrightness(), phoneText(texts, TextKey::chooseLanguage),
                           std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    // Closing the sheet without a tap gives no index and leaves the setting alone. `settings`
    // itself must not be used after the await, only `hub`.
    if (chosen && hub) {
        // The index is a position in the language list, so languageChoices() has to keep the order
        // of languageOptions(): a tap on the third row gives 2 and takes the code of entry 2.
        hub->setLanguage(std::string(AppLocalizations::languageOptions()[static_cast<std::size_t>(*chosen)].code));
    }
}

QCoro::Task<> showPhoneThemePicker(QWidget* anchor, SettingsFacade& settings) {
    const QPointer<SettingsFacade> hub(&settings);
    const AppLocalizations texts = settings.texts();
    SettingsChoices choices = themeChoices(texts, settings.themeMode());
    QCoro::Task<std::optional<int>> choosing =
        choosePhoneSetting(anchor, settings.effectiveBrightness(), phoneText(texts, TextKey::chooseAppearance),
                           std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        // The same pairing by position: themeChoices() and kThemeModes must stay in one order.
        hub->setThemeMode(kThemeModes[static_cast<std::size_t>(*chosen)]);
    }
}

QCoro::Task<> showPhoneReceiveLocationSheet(QWidget* anchor, SettingsFacade& settings) {
    const Brightness brightness = settings.effectiveBrightness();
    auto* sheet = new PhoneBottomSheet(anchor, brightness);
    sheet->setObjectName("receiveLocationSheet");
    QVBoxLayout& content = sheet->contentLayout();
    content.addWidget(sheetTitle(phoneText(settings.texts(), TextKey::receiveLocation), brightness));
    auto* tiles = new QWidget;
    auto* tileColumn = new QVBoxLayout(tiles);
    tileColumn->setContentsMargins(8, 0, 8, 0);
    tileColumn->setSpacing(2);
    std::vector<DesktopReceiveLocationTile*> shown;
    // Only the category is used here; label, path and the custom flag come from present() below.
    // The set of tiles is fixed for as long as the sheet is open.
    for (const ReceiveLocationRow& row : receiveLocationRows(settings, settings.texts())) {
        auto* tile = new DesktopReceiveLocationTile(row.category, brightness);
        tileColumn->addWidget(tile);
        shown.push_back(tile);
    }
    content.addWidget(tiles);
    content.addSpacing(12);
    // A picked or reset folder shows at once while the sheet stays open.
    const auto present = [hub = QPointer<SettingsFacade>(&settings), shown] {
        if (!hub) {
            return;
        }
        const std::vector<ReceiveLocationRow> rows = receiveLocationRows(*hub, hub->texts());
        // Rows and tiles are matched by position, and the shorter list ends the loop.
        for (std::size_t index = 0; index < rows.size() && index < shown.size(); ++index) {
            shown[index]->present(*hub, rows[index].label, rows[index].path, rows[index].custom);
        }
    };
    // Fills the tiles before the sheet runs, without waiting for a first change.
    present();
    // With the sheet as context object the connection ends when the sheet is destroyed; the lambda
    // holds plain tile pointers and must not run after that.
    QObject::connect(&settings, &SettingsFacade::changed, sheet, present);
    co_await sheet->run();
}

} // namespace vantrel
