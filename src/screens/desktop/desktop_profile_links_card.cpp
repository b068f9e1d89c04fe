/*
 * Builds a card of tappable link rows from a list of items, with an optional title on top and thin
 * dividers between the rows. A left click that starts and ends on a row emits activated(), which
 * the card turns into the item's own action or a call of openLink. Titles and subtitles are filled
 * in by setTexts() after construction; colours are set at once and flow from the card to its
 * title, dividers and rows.
 */
#include "screens/desktop/desktop_profile_links_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/desktop_card_parts.h"
#include "screens/desktop/desktop_profile_form_parts.h"
#include "theme/app_colors.h"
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

// An item without an icon name gets a glyph in front and the open_in_new mark at the end; one with
// an icon name gets the asset icon and a chevron.
DesktopLinkTile::DesktopLinkTile(const DesktopLinkItem& item, QWidget* parent)
    : QWidget(parent), m_item(item), m_title(new DesktopElidedText(1, this)), m_subtitle(new DesktopElidedText(1, this)),
      m_trailing(new DesktopGlyph(item.iconName.empty() ? QStringLiteral("open_in_new") : QStringLiteral("chevron_right"),
                                  22, item.iconName.empty() ? 16 : 18, this)) {
    setObjectName(item.objectName);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_title->setObjectName("linkTitle");
    m_title->setTextStyle(15, QFont::Medium);
    m_subtitle->setObjectName("linkSubtitle");
    m_subtitle->setTextStyle(12, QFont::DemiBold);
    // setBrightness() leaves this colour alone, so the subtitle is the same in both looks.
    m_subtitle->setColor(QColor::fromRgba(AppColors::kWarningSubtitle));
    // Decided once from the item; setTexts() does not change it. A hidden subtitle takes no room,
    // so the title alone is centred by the stretches around it.
    m_subtitle->setVisible(item.subtitle.has_value());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding);
    row->setSpacing(0);
    if (!item.iconName.empty()) {
        AssetIconStyle style;
        style.size = kIconSize;
        style.tile = true;
        row->addWidget(new AssetIcon(item.iconName, style, this), 0, Qt::AlignVCenter);
    } else {
        m_leadingGlyph = new DesktopGlyph(item.glyph, kIconSize, 22, this);
        row->addWidget(m_leadingGlyph, 0, Qt::AlignVCenter);
    }
    row->addSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    setBrightness(Brightness::light);
}

QString DesktopLinkTile::title() const {
    return m_title->text();
}

QString DesktopLinkTile::subtitle() const {
    return m_subtitle->text();
}

void DesktopLinkTile::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void DesktopLinkTile::setBrightness(Brightness brightness) {
    m_brightness = brightness;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_title->setColor(QColor::fromRgba(colors.text));
    m_trailing->setColor(QColor::fromRgba(colors.secondaryText));
    update();
}

void DesktopLinkTile::paintEvent(QPaintEvent*) {
    // At rest the row draws nothing and the card shows through; WA_Hover brings the repaint when
    // the pointer enters or leaves.
    if (!underMouse() && !m_pressed) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor highlight = QColor::fromRgba(AppColors::kAccent);
    highlight.setAlphaF(m_pressed ? 0.12F : 0.06F);
    painter.setBrush(highlight);
    painter.drawRoundedRect(QRectF(rect()), kHighlightRadius, kHighlightRadius);
}

void DesktopLinkTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void DesktopLinkTile::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the pressed state is cleared; pressing here, dragging off the row and
    // releasing there is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (click) {
        // Comes last, so a handler runs with the row already back at rest.
        Q_EMIT activated();
    }
}

DesktopProfileLinksCard::DesktopProfileLinksCard(std::optional<TextKey> title, const std::vector<DesktopLinkItem>& items,
                                                 std::function<void(const QString& link)> openLink, QWidget* parent)
    : DesktopCard(kCardInset, parent), m_titleKey(title) {
    if (title) {
        m_title = new DesktopProfileCardTitle(QStringLiteral("groups"), this);
        body().addWidget(m_title);
        body().addSpacing(4);
    }
    for (const DesktopLinkItem& item : items) {
        // A divider goes before each row but the first, so three items get two lines.
        if (!m_tiles.empty()) {
            auto* line = new QFrame(this);
            line->setFixedHeight(1);
            m_dividers.push_back(line);
            body().addWidget(line);
        }
        auto* tile = new DesktopLinkTile(item, this);
        // The item's own action wins over its link, and an item with neither does nothing. An
        // empty openLink is tested for because calling it would throw.
        connect(tile, &DesktopLinkTile::activated, this, [tile, openLink] {
            const DesktopLinkItem& tapped = tile->item();
            if (tapped.onTap) {
                tapped.onTap();
            } else if (tapped.link && openLink) {
                openLink(*tapped.link);
            }
        });
        m_tiles.push_back(tile);
        body().addWidget(tile);
    }
    // Needed here because setBrightness() returns early for the light look a new card starts with.
    DesktopProfileLinksCard::applyBrightness();
}

void DesktopProfileLinksCard::setTexts(const AppLocalizations& texts) {
    if (m_title != nullptr && m_titleKey) {
        m_title->setTitle(textOf(texts, *m_titleKey));
    }
    for (DesktopLinkTile* tile : m_tiles) {
        const DesktopLinkItem& item = tile->item();
        tile->setTexts(textOf(texts, item.title), item.subtitle ? textOf(texts, *item.subtitle) : QString());
    }
}

void DesktopProfileLinksCard::applyBrightness() {
    if (m_title != nullptr) {
        m_title->setBrightness(brightness());
    }
    // The lines have no frame style, so this background over their 1 pixel height is what shows.
    const QString divider = QStringLiteral("background: %1;")
                                .arg(desktopCssColor(QColor::fromRgba(AppColors::colorSet(brightness()).divider)));
    for (QWidget* line : m_dividers) {
        line->setStyleSheet(divider);
    }
    for (DesktopLinkTile* tile : m_tiles) {
        tile->setBrightness(brightness());
    }
}

} // namespace vantrel
