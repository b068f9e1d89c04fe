#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "localization/text_key.h"
#include "screens/presentation/card.h"

namespace vantrel {

class AppLocalizations;
class AssetIcon;
class ClickTracker;
class DesktopProfileCardTitle;

// One link row: a logical icon name (drawn on its tile) or else a glyph, the title and an optional
// subtitle (by key), and the address it stands for, if any.
struct DesktopLinkItem {
    QString objectName;
    QString glyph;
    std::string iconName;
    TextKey title;
    std::optional<TextKey> subtitle;
    std::optional<QString> link;
};

// One tappable link row with a highlight under the pointer; `activated` on a click.
class DesktopLinkTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopLinkTile)

public:
    DesktopLinkTile(const DesktopLinkItem& item, QWidget* parent = nullptr);

    const DesktopLinkItem& item() const { return m_item; }
    QString title() const { return m_heading->title(); }
    QString subtitle() const { return m_heading->subtitle(); }
    void setTexts(const QString& title, const QString& subtitle) { m_heading->setTexts(title, subtitle); }
    void setBrightness(Brightness brightness);

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DesktopLinkItem m_item;
    Brightness m_brightness = Brightness::light;
    SectionHeading* m_heading;
    CardGlyph* m_leadingGlyph = nullptr;
    CardGlyph* m_trailing;
    ClickTracker* m_click;
};

// A card of link rows under an optional title, with dividers between the rows. A row's tap emits
// `itemActivated` with the row's item.
class DesktopProfileLinksCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileLinksCard)

public:
    DesktopProfileLinksCard(std::optional<TextKey> title, const std::vector<DesktopLinkItem>& items,
                            QWidget* parent = nullptr);

    // The texts of the title and the rows in the language of `texts`.
    void setTexts(const AppLocalizations& texts);
    const std::vector<DesktopLinkTile*>& tiles() const { return m_tiles; }

Q_SIGNALS:
    void itemActivated(const vantrel::DesktopLinkItem& item);

protected:
    void applyBrightness() override;

private:
    std::optional<TextKey> m_titleKey;
    DesktopProfileCardTitle* m_title = nullptr;
    std::vector<DesktopLinkTile*> m_tiles;
    std::vector<QWidget*> m_dividers;
};

} // namespace vantrel
