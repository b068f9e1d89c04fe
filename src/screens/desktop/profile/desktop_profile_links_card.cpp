/*
 * Turns a list of link items into a column of clickable rows and reports which item was clicked. A
 * click travels from the row's click tracker to the tile's `activated`, and from there to the
 * card's `itemActivated` along with the item the tile keeps. The constructors set no wording:
 * `setTexts` looks up the keys kept in each tile and can be called again for another language.
 * Brightness goes the same way down, from the card to its title, dividers and tiles.
 */
#include "screens/desktop/profile/desktop_profile_links_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/click_tracker.h"
#include "screens/desktop/profile/desktop_profile_form_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr QMargins kCardInset{28, 28, 28, 28};
constexpr QMargins kTilePadding{4, 14, 4, 14};
constexpr int kIconSize = 28;
constexpr qreal kHighlightRadius = 8;

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace

// The icon name decides both ends of the row: with one, an asset icon leads and a chevron closes;
// without one, the item's own glyph leads and `open_in_new` closes.
DesktopLinkTile::DesktopLinkTile(const DesktopLinkItem& item, QWidget* parent)
    : QWidget(parent), m_item(item), m_heading(new SectionHeading(this)),
      m_trailing(new CardGlyph(item.iconName.empty() ? QStringLiteral("open_in_new") : QStringLiteral("chevron_right"),
                                  22, item.iconName.empty() ? 16 : 18, this)),
      m_click(new ClickTracker(this)) {
    connect(m_click, &ClickTracker::clicked, this, &DesktopLinkTile::activated);
    setObjectName(item.objectName);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the tile when the pointer enters or leaves, which the highlight in
    // `paintEvent` depends on.
    setAttribute(Qt::WA_Hover);
    ElidedText& title = m_heading->titleText();
    ElidedText& subtitle = m_heading->subtitleText();
    title.setObjectName("linkTitle");
    title.setTextStyle(15, QFont::Medium);
    subtitle.setObjectName("linkSubtitle");
    subtitle.setTextStyle(12, QFont::DemiBold);
    // Set once, since `setBrightness` recolours the title and the trailing glyph but not the
    // subtitle.
    subtitle.setColor(QColor::fromRgba(AppColors::kWarningSubtitle));
    subtitle.setVisible(item.subtitle.has_value());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding);
    row->setSpacing(0);
    if (!item.iconName.empty()) {
        AssetIconStyle style;
        style.size = kIconSize;
        style.tile = true;
        row->addWidget(new AssetIcon(item.iconName, style, this), 0, Qt::AlignVCenter);
    } else {
        // `m_leadingGlyph` stays null in rows that have an asset icon.
        m_leadingGlyph = new CardGlyph(item.glyph, kIconSize, 22, this);
        row->addWidget(m_leadingGlyph, 0, Qt::AlignVCenter);
    }
    row->addSpacing(14);
    row->addWidget(m_heading, 1);
    row->addSpacing(8);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    setBrightness(Brightness::light);
}

void DesktopLinkTile::setBrightness(Brightness brightness) {
    m_brightness = brightness;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_heading->titleText().setColor(QColor::fromRgba(colors.text));
    m_trailing->setColor(QColor::fromRgba(colors.secondaryText));
    update();
}

void DesktopLinkTile::paintEvent(QPaintEvent*) {
    // Child widgets are painted after their parent, so the highlight lies behind the icon and the
    // texts.
    paintHighlight(*this, m_click->highlight(0.06F, 0.12F), kHighlightRadius);
}

DesktopProfileLinksCard::DesktopProfileLinksCard(std::optional<TextKey> title, const std::vector<DesktopLinkItem>& items,
                                                 QWidget* parent)
    : Card(kCardInset, parent), m_titleKey(title) {
    // Without a title key `m_title` stays null and the gap below it is left out as well.
    if (title) {
        m_title = new DesktopProfileCardTitle(QStringLiteral("groups"), this);
        body().addWidget(m_title);
        body().addSpacing(4);
    }
    for (const DesktopLinkItem& item : items) {
        // A divider goes before each row but the first, so three items get two dividers and a
        // single item none.
        if (!m_tiles.empty()) {
            auto* line = new QFrame(this);
            line->setFixedHeight(1);
            m_dividers.push_back(line);
            body().addWidget(line);
        }
        auto* tile = new DesktopLinkTile(item, this);
        // The item is read from the tile's own copy at the time of the click, so the caller's
        // vector need not outlive this constructor.
        connect(tile, &DesktopLinkTile::activated, this, [this, tile] { Q_EMIT itemActivated(tile->item()); });
        m_tiles.push_back(tile);
        body().addWidget(tile);
    }
    // Has to come after the loop, because it reaches only the tiles and dividers already recorded
    // in the vectors.
    DesktopProfileLinksCard::applyBrightness();
}

void DesktopProfileLinksCard::setTexts(const AppLocalizations& texts) {
    if (m_title != nullptr && m_titleKey) {
        m_title->setTitle(textOf(texts, *m_titleKey));
    }
    for (DesktopLinkTile* tile : m_tiles) {
        const DesktopLinkItem& item = tile->item();
        // A row without a subtitle key gets an empty string.
        tile->setTexts(textOf(texts, item.title), item.subtitle ? textOf(texts, *item.subtitle) : QString());
    }
}

void DesktopProfileLinksCard::applyBrightness() {
    if (m_title != nullptr) {
        m_title->setBrightness(brightness());
    }
    const QString divider = QStringLiteral("background: %1;")
                                .arg(cssColor(QColor::fromRgba(AppColors::colorSet(brightness()).divider)));
    for (QWidget* line : m_dividers) {
        line->setStyleSheet(divider);
    }
    for (DesktopLinkTile* tile : m_tiles) {
        tile->setBrightness(brightness());
    }
}

} // namespace vantrel
