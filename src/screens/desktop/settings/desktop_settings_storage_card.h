#pragma once

#include "screens/presentation/card.h"

class QLabel;

namespace vantrel {

class AppLocalizations;
class CardGlyph;
class DesktopSettingsTextButton;
class DesktopSettingsUsageBar;
struct StorageSnapshot;

// The storage card of the settings page: the used, cache and total figures of the receive folders,
// a usage bar, and the buttons that clear the cache and open the receive-location dialog.
class DesktopSettingsStorageCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsStorageCard)

public:
    explicit DesktopSettingsStorageCard(QWidget* parent = nullptr);

    void present(const StorageSnapshot& snapshot, const AppLocalizations& texts);

Q_SIGNALS:
    void clearCacheClicked();
    void receiveLocationClicked();

protected:
    void applyBrightness() override;

private:
    CardGlyph* m_icon;
    QLabel* m_title;
    DesktopSettingsTextButton* m_clearCache;
    QLabel* m_used;
    QLabel* m_cache;
    QLabel* m_total;
    DesktopSettingsUsageBar* m_bar;
    DesktopSettingsTextButton* m_receiveLocation;
};

} // namespace vantrel
