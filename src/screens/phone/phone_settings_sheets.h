#pragma once

#include <optional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/settings_choices.h"

class QWidget;

namespace vantrel {

class SettingsFacade;

// A radio row of a picker sheet: the title over the subtitle and the radio mark at the right.
class PhoneSheetChoiceRow final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneSheetChoiceRow)

public:
    PhoneSheetChoiceRow(const SettingsChoice& choice, bool selected, Brightness brightness, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    Brightness m_brightness;
};

// A bottom sheet titled `title` (17-pixel semibold) listing `choices` as radio rows, `selected`
// marked; completes with the index of the row tapped, or none when the sheet was closed otherwise.
QCoro::Task<std::optional<int>> choosePhoneSetting(QWidget* anchor, Brightness brightness, const QString& title,
                                                   std::vector<SettingsChoice> choices, std::optional<int> selected);

// The language sheet (the eleven languages in list order): a chosen code goes to the settings.
QCoro::Task<> showPhoneLanguagePicker(QWidget* anchor, SettingsFacade& settings);
// The appearance sheet (system, light, dark): a chosen mode goes to the settings.
QCoro::Task<> showPhoneThemePicker(QWidget* anchor, SettingsFacade& settings);
// The receive-location sheet: the common location and one per category, following the state while
// it is open; a tile picks or resets its folder. Completes when the sheet has closed.
QCoro::Task<> showPhoneReceiveLocationSheet(QWidget* anchor, SettingsFacade& settings);

} // namespace vantrel
