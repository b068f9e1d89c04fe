/*
 * Shows storage figures, a usage bar and two buttons in a card. The constructor builds the fixed
 * layout without any wording, present fills in texts and numbers from a snapshot, and
 * applyBrightness sets the colours. The card neither measures storage nor acts on the buttons: it
 * forwards their clicks as signals for its owner to handle.
 */
#include "screens/desktop/settings/desktop_settings_storage_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/format.h"
#include "screens/desktop/settings/desktop_settings_text_button.h"
#include "screens/desktop/settings/desktop_settings_usage_bar.h"
#include "storage/storage_meter.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr QMargins kInset{28, 28, 28, 28};

// Sets the size through the font and leaves the colour to applyBrightness, which can then replace
// the style sheet without losing the size.
QLabel* figureLabel(const char* objectName, QWidget* parent) {
    auto* label = new PlainTextLabel(parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    return label;
}

// Joins the localized word and the formatted byte count with one space, so the word always comes
// first.
QString figure(const AppLocalizations& texts, TextKey key, std::int64_t bytes) {
    return QString::fromStdString(texts.text(key)) + QLatin1Char(' ') + formatBytes(bytes);
}

} // namespace

DesktopSettingsStorageCard::DesktopSettingsStorageCard(QWidget* parent)
    : Card(kInset, parent), m_icon(new CardGlyph(QStringLiteral("storage"), 26, 24, this)),
      m_title(new PlainTextLabel(this)),
      m_clearCache(new DesktopSettingsTextButton(QStringLiteral("cleaning_services"), this)),
      m_used(figureLabel("storageUsedLabel", this)), m_cache(figureLabel("cacheLabel", this)),
      m_total(figureLabel("storageTotalLabel", this)), m_bar(new DesktopSettingsUsageBar(this)),
      m_receiveLocation(new DesktopSettingsTextButton(QStringLiteral("folder"), this)) {
    setObjectName("storageCard");
    m_title->setObjectName("storageTitle");
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_clearCache->setObjectName("clearCacheButton");
    m_receiveLocation->setObjectName("storageReceiveLocationButton");
    m_bar->setObjectName("storageUsageBar");
    // Signal-to-signal connections: the card emits its own signal on a click and does nothing
    // else.
    connect(m_clearCache, &QPushButton::clicked, this, &DesktopSettingsStorageCard::clearCacheClicked);
    connect(m_receiveLocation, &QPushButton::clicked, this, &DesktopSettingsStorageCard::receiveLocationClicked);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(m_icon);
    titleRow->addWidget(m_title);
    // The stretch takes the spare width, which pushes the clear button to the right edge.
    titleRow->addStretch();
    titleRow->addWidget(m_clearCache);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(0);
    figures->addWidget(m_used);
    figures->addSpacing(18);
    figures->addWidget(m_cache);
    // Used and cache stay together at the left, 18 pixels apart, while this stretch moves the
    // total to the right.
    figures->addStretch();
    figures->addWidget(m_total);
    auto* locationRow = new QHBoxLayout;
    locationRow->addStretch();
    locationRow->addWidget(m_receiveLocation);
    body().addLayout(titleRow);
    body().addSpacing(16);
    body().addLayout(figures);
    body().addSpacing(12);
    body().addWidget(m_bar);
    body().addSpacing(14);
    body().addLayout(locationRow);
    // Needs the labels and the bar, so it comes after they are built; from here on the card has
    // colours even before the first present.
    DesktopSettingsStorageCard::applyBrightness();
}

// Sets every text again on each call, so a change of language shows at the next present along with
// new figures. Nothing from the snapshot is kept apart from the displayed values.
void DesktopSettingsStorageCard::present(const StorageSnapshot& snapshot, const AppLocalizations& texts) {
    m_title->setText(QString::fromStdString(texts.text(TextKey::storageAndCache)));
    m_clearCache->setLabel(QString::fromStdString(texts.text(TextKey::clearCache)));
    m_receiveLocation->setLabel(QString::fromStdString(texts.text(TextKey::receiveLocation)));
    m_used->setText(figure(texts, TextKey::storageUsed, snapshot.usedBytes));
    m_cache->setText(figure(texts, TextKey::cache, snapshot.cacheBytes));
    m_total->setText(figure(texts, TextKey::total, snapshot.totalBytes));
    // The bar limits the ratio to 0 to 1 itself, so it can be passed on unchecked.
    m_bar->setRatio(snapshot.usageRatio());
}

// Only the labels and the bar are recoloured here. The text buttons use the accent colour, which
// they set themselves and which does not depend on the brightness.
void DesktopSettingsStorageCard::applyBrightness() {
    const AppColorSet& colors = AppColors::colorSet(brightness());
    const QString text = QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(colors.text)));
    m_title->setStyleSheet(text);
    m_used->setStyleSheet(text);
    m_total->setStyleSheet(text);
    // The cache figure alone gets the secondary colour, which sets it back from the used and total
    // figures.
    m_cache->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(colors.secondaryText))));
    m_bar->setBrightness(brightness());
}

} // namespace vantrel
