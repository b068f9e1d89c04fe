#pragma once

#include <array>

#include <QString>

#include <qcoro/qcorotask.h>

#include "localization/text_key.h"
#include "storage/receive_locations.h"

class QWidget;

namespace vantrel {

class AppLocalizations;
class SettingsFacade;

// A receive category with the key of its label.
struct DesktopReceiveLocationItem {
    TextKey label;
    ReceiveSaveCategory category;
};

// Photos, videos, audio, files, folders.
const std::array<DesktopReceiveLocationItem, 5>& desktopReceiveLocationItems();

// The appearance dialog: a chosen mode goes to the settings (saved; the whole interface switches).
QCoro::Task<> showDesktopThemeDialog(QWidget* parent, SettingsFacade& settings);
// The language dialog: the eleven languages in list order; a chosen code goes to the settings.
QCoro::Task<> showDesktopLanguageDialog(QWidget* parent, SettingsFacade& settings);

} // namespace vantrel
